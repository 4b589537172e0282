/*
 * Calls the rail's project and profile handlers and checks the stored navigation together with the
 * page that the narrow strip moves to. A handler returns before its writes are done, so the tests
 * wait for the navigation with settled() and for the slide with animateUntil(). When a project is
 * chosen, the strip's page and the project it waits for change within the call itself and are read
 * straight after it. The layout, the strip and the profile state reach the handlers as functions
 * over the fixture's own state.
 */
#include "ui/frame/frame_nav_handlers.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "state/discovery/project_discovery.h"
#include "state/navigation/shell_nav.h"
#include "pane_strip_fixture.h"

namespace vessa {
namespace {

// The rail's handlers over the real navigation and a real narrow strip (or
// none, wide), told of the frame's state as the frame would.
class FrameNavHandlersTest : public test::PaneStripFixture {
 protected:
  void SetUp() override {
    PaneStripFixture::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be checked again here
    // before the container is used.
    if (IsSkipped()) return;
    watched(shellNavProvider);
    watched(discoveryFocusProjectProvider);
  }

  ProjectConfig project(const std::string& id, const std::string& profile) {
    return run(database().upsertProject({id, "App " + id, "local", "/w/" + id, std::nullopt, std::nullopt},
                                        profile, false));
  }
  // The functions read the fixture when they are called, so wide_ may be set at any time before a
  // handler runs. A wide layout gives no strip at all, and a test for it needs no openStrip.
  ui::ProjectNavCallbacks callbacks() {
    return ui::frameNavCallbacks(ui::FrameNavDeps{
        .context = *context_,
        .wide = [this] { return wide_; },
        .accountSurface = [this] { return container_->read(shellNavProvider)->profileOpen(); },
        .strip = [this]() -> ui::StripMover* { return wide_ ? nullptr : strip_.get(); },
        .mounted = {}});
  }
  // Returns a copy, a snapshot that does not follow later changes; settled() takes a new one on
  // each try.
  ShellNavState nav() { return *container_->read(shellNavProvider); }
  // Waits for the spawned handler's writes to come back through the
  // stored navigation.
  bool settled(const std::function<bool(const ShellNavState&)>& done) {
    return pumpUntil([&] { return done(nav()); });
  }

  bool wide_ = false;
};

TEST_F(FrameNavHandlersTest, choosing_a_project_in_the_narrow_layout_shows_its_list_and_folds_the_rail) {
  const auto app = project("p1", "local");
  openStrip(false);
  // An offset of 0 shows the list and kWidth shows the detail page.
  ASSERT_EQ(strip_->offset(), kWidth) << "signed out, on the detail";

  callbacks().select(app);
  EXPECT_EQ(*container_->read(discoveryFocusProjectProvider), "p1");
  EXPECT_EQ(strip_->page(), ui::StripPage::list);
  // Both conditions are needed: the project is written first and the rail folds last, so the
  // project alone would not show that the handler is done.
  ASSERT_TRUE(settled([](const ShellNavState& state) { return state.activeProjectId == "p1" && !state.railExpanded; }));
  EXPECT_EQ(nav().activeNavItemKind, "project");
  ASSERT_TRUE(animateUntil([&] { return strip_->offset() == 0; })) << strip_->offset();
}

TEST_F(FrameNavHandlersTest, the_strip_waits_for_a_project_only_when_it_is_not_the_one_shown) {
  const auto app = project("p1", "local");
  const auto other = project("p2", "local");
  openStrip(false);
  run(container_->read(shellNavProvider.notifier())->selectProject("p1"));
  ASSERT_TRUE(settled([](const ShellNavState& state) { return state.activeProjectId == "p1"; }));

  callbacks().select(app);
  EXPECT_EQ(strip_->pendingProjectFollow(), std::nullopt) << "already shown: its session stays";
  EXPECT_EQ(strip_->page(), ui::StripPage::list);
  // Waiting for the fold keeps the first handler's writes from mixing with the profile opened
  // next.
  ASSERT_TRUE(settled([](const ShellNavState& state) { return !state.railExpanded; })) << "the handler's last step";

  run(container_->read(shellNavProvider.notifier())->openProfile());
  ASSERT_TRUE(settled([](const ShellNavState& state) { return state.profileOpen(); }));
  // p1 is still the active project, but the profile covers it, so the strip treats it as one that
  // is not shown.
  callbacks().select(app);
  EXPECT_EQ(strip_->pendingProjectFollow(), "p1") << "chosen from behind the profile";
  ASSERT_TRUE(settled([](const ShellNavState& state) { return !state.profileOpen(); }));

  callbacks().select(other);
  EXPECT_EQ(strip_->pendingProjectFollow(), "p2");
  ASSERT_TRUE(settled([](const ShellNavState& state) { return state.activeProjectId == "p2"; }));
}

TEST_F(FrameNavHandlersTest, the_wide_layout_leaves_the_rail_as_it_is) {
  const auto app = project("p1", "local");
  wide_ = true;
  callbacks().select(app);
  ASSERT_TRUE(settled([](const ShellNavState& state) { return state.activeProjectId == "p1"; }));
  callbacks().profile();
  ASSERT_TRUE(settled([](const ShellNavState& state) { return state.profileOpen(); }));
  // A fold could still follow the write that opened the profile. Running until idle gives it time
  // to happen, so an expanded rail here means that none was asked for.
  runUntilIdle();
  EXPECT_TRUE(nav().railExpanded);
}

TEST_F(FrameNavHandlersTest, the_profile_opens_on_the_page_that_holds_it_and_closes_again) {
  struct Case {
    bool signedIn;
    ui::StripPage page;
    double offset;
  };
  // Signed out the profile is on the detail page, at kWidth; signed in it is on the list page, at
  // 0.
  for (auto c : {Case{false, ui::StripPage::detail, kWidth}, Case{true, ui::StripPage::list, 0}}) {
    SCOPED_TRACE(c.signedIn ? "signed in" : "signed out");
    if (c.signedIn) {
      // The second round needs a strip of its own, and the window goes before the strip that it
      // shows.
      window_.reset();
      strip_.reset();
    }
    openStrip(c.signedIn);
    project("p1", c.signedIn ? "user-1" : "local");
    run(container_->read(shellNavProvider.notifier())->selectProject("p1"));
    ASSERT_TRUE(settled([](const ShellNavState& state) { return state.activeProjectId == "p1"; }));
    // The condition is never true, so this simply runs for 400 milliseconds. It lets the strip
    // finish its own answer to the selection, which could otherwise undo the move below.
    animateUntil([] { return false; }, std::chrono::milliseconds(400));
    // Away from the page the profile will need.
    strip_->moveStrip(c.signedIn ? ui::StripPage::detail : ui::StripPage::list, false);
    // The opposite end from the expected one: kWidth - kWidth = 0 signed out, and kWidth - 0 =
    // kWidth signed in. Without this start the strip might already be where the profile needs it.
    ASSERT_TRUE(animateUntil([&] { return strip_->offset() == kWidth - c.offset; }));

    callbacks().profile();
    ASSERT_TRUE(settled([](const ShellNavState& state) { return state.profileOpen() && !state.railExpanded; }));
    ASSERT_TRUE(animateUntil([&] { return strip_->offset() == c.offset; })) << strip_->offset();
    EXPECT_EQ(strip_->page(), c.page);

    // The same handler closes an open profile, and the project chosen before it is still active.
    callbacks().profile();
    ASSERT_TRUE(settled([](const ShellNavState& state) { return !state.profileOpen(); }));
    EXPECT_EQ(nav().activeProjectId, "p1");
  }
}

}  // namespace
}  // namespace vessa
