/*
 * Drives the new session prompt through real GTK widgets, from the open dialog to the tab it
 * leaves behind. A test starts the prompt as a task, waits until the overlay holds one route, and
 * finds the entry and buttons in the top panel. It then types or closes, and waits for the task to
 * complete. The result is read from the tab list: one tab for an accepted name, none for a blank
 * name or a cancelled prompt.
 */
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <gtest/gtest.h>

#include "state/kit/overlays/snack_bars.h"
#include "state/terminal/open_tabs.h"
#include "state/terminal/terminal_session_controller.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/gtk_test.h"
#include "ui/session_list/session_opening.h"
#include "../../state/connection/connection_fixture.h"

namespace vessa {
namespace {

template <class W>
W* findWidget(Gtk::Widget& root, const std::function<bool(W&)>& matches = {}) {
  // The search is depth first and tests the root before its children, so the outermost match in
  // the earliest branch wins. An empty matches accepts the first widget of type W.
  if (auto* found = dynamic_cast<W*>(&root); found != nullptr && (!matches || matches(*found))) return found;
  if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
    for (auto* child : container->get_children()) {
      if (auto* found = findWidget<W>(*child, matches)) return found;
    }
  }
  return nullptr;
}

// The dialog over a window, with the tab list and a host whose connection
// the test's connector makes at once.
class NewSessionDialogTest : public test::ConnectionFixture {
 protected:
  void SetUp() override {
    // Skipping here leaves container_ and overlay_ unset, yet gtest still calls TearDown, which is
    // why TearDown tests both before using them.
    if (!test::GtkTest::displayReady()) GTEST_SKIP() << "no display";
    ConnectionFixture::SetUp();
    users_.add(AuthUser{"user-1"});
    saveHost(manualHost("box", "192.168.1.20"), "secret");
    overlay_ = std::make_unique<ui::UnifiedOverlay>(*container_->read(snackBarSlotProvider), theme_, "OK");
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(600, 500);
    window_->add(*overlay_);
    window_->show_all();
    context_.emplace(ui::FrameContext{*container_, L10nContext{}, theme_, *overlay_, [] { return true; }});
  }
  void TearDown() override {
    if (overlay_) overlay_->closeAll();
    if (container_) {
      for (const auto& tab : container_->read(tabsProvider)->tabs) tab->controller->dispose();
    }
    // The context was built from the overlay and the container, so it goes before either of them.
    context_.reset();
    window_.reset();
    overlay_.reset();
    if (container_) ConnectionFixture::TearDown();
  }
  bool pumpUntil(const std::function<bool()>& done) {
    // The GTK pump is also given the test loop to run, since a dialog's progress depends on work
    // in both.
    return test::pumpGtkUntil(done, [this] { runUntilIdle(); });
  }

  std::function<AppTheme()> theme_ = [] { return AppTheme::light(0xFF4682B4); };
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  std::unique_ptr<Gtk::Window> window_;
  std::optional<ui::FrameContext> context_;
};

TEST_F(NewSessionDialogTest, refuses_a_name_tmux_would_alter_and_starts_the_trimmed_name_in_the_project_folder) {
  const ProjectEntry entry{.project = {.id = "p", .name = "app", .hostId = "box", .path = "/w/app"}};
  auto done = ui::promptNewSession(*context_, entry).start();
  ASSERT_TRUE(pumpUntil([&] { return overlay_->routeCount() == 1; }));
  auto& panel = *overlay_->topPanel();
  auto* field = findWidget<Gtk::Entry>(panel);
  auto* create = findWidget<Gtk::Button>(panel, [](Gtk::Button& button) {
    return button.get_accessible()->get_name() == "Create";
  });
  // The search ignores visibility, so the label is found by its text while it is still hidden.
  auto* reason = findWidget<Gtk::Label>(panel, [](Gtk::Label& label) { return label.get_text().find("cannot contain") != Glib::ustring::npos; });
  ASSERT_NE(field, nullptr);
  ASSERT_NE(create, nullptr);
  ASSERT_NE(reason, nullptr);
  EXPECT_EQ(field->get_placeholder_text(), "Session name");
  EXPECT_FALSE(reason->get_visible());

  field->set_text("a.b");
  EXPECT_FALSE(create->get_sensitive());
  EXPECT_TRUE(reason->get_visible());
  // Activating the entry does not pass through the disabled button, so submitting has to refuse
  // the name by itself.
  field->activate();
  runUntilIdle();
  EXPECT_EQ(overlay_->routeCount(), 1) << "Enter does not submit a refused name";

  // The spaces are trimmed before the name is used: "  build " on host box gives the tab id
  // box/build.
  field->set_text("  build ");
  EXPECT_TRUE(create->get_sensitive());
  EXPECT_FALSE(reason->get_visible());
  field->activate();
  ASSERT_TRUE(pumpUntil([&] { return done.isCompleted(); }));
  EXPECT_FALSE(done.hasError());
  const auto tabs = container_->read(tabsProvider)->tabs;
  ASSERT_EQ(tabs.size(), 1u);
  EXPECT_EQ(tabs[0]->id, "box/build");
  EXPECT_EQ(tabs[0]->path, "/w/app");
}

TEST_F(NewSessionDialogTest, a_blank_name_or_cancel_starts_nothing) {
  const ProjectEntry entry{.project = {.id = "p", .name = "app", .hostId = "box", .path = "/w/app"}};
  auto blank = ui::promptNewSession(*context_, entry).start();
  ASSERT_TRUE(pumpUntil([&] { return overlay_->routeCount() == 1; }));
  auto* field = findWidget<Gtk::Entry>(*overlay_->topPanel());
  ASSERT_NE(field, nullptr);
  // Three spaces trim to nothing, so the prompt completes without starting a session.
  field->set_text("   ");
  field->activate();
  ASSERT_TRUE(pumpUntil([&] { return blank.isCompleted(); }));

  auto cancelled = ui::promptNewSession(*context_, entry).start();
  ASSERT_TRUE(pumpUntil([&] { return overlay_->routeCount() == 1; }));
  overlay_->closeTop();
  ASSERT_TRUE(pumpUntil([&] { return cancelled.isCompleted(); }));
  EXPECT_TRUE(container_->read(tabsProvider)->tabs.empty());
}

}  // namespace
}  // namespace vessa
