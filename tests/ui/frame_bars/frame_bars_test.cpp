/*
 * Checks the app bar's title and height and the operation bar's buttons while sign-in, navigation,
 * window height and tabs change. A test calls open() first, then changes providers, the database
 * or the window and waits for the bars to follow. Buttons are looked up by widget name and count
 * only while mapped, so the same lookup proves that one is present or absent.
 */
#include <gtkmm/window.h>

#include <string>

#include "database/app_database.h"
#include "state/discovery/project_discovery.h"
#include "state/navigation/shell_nav.h"
#include "state/sign_in/auth_form.h"
#include "state/terminal/open_tabs.h"
#include "ui/frame_bars/app_bar_presenter.h"
#include "ui/frame/app_shell_fixture.h"
#include "ui/frame_bars/op_bar_content.h"
#include "ui/frame_bars/profile_op_bar.h"
#include "ui/kit/action_button.h"
#include "ui/kit/bars/flow3_app_bar.h"
#include "ui/kit/bars/operation_bar.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa {
namespace {

// The path is fixed and matches the project row that the breadcrumb test stores.
ProjectEntry discovered(std::string id, std::string name, std::string hostId) {
  return {ProjectConfig{std::move(id), std::move(name), std::move(hostId), "/w/general", std::nullopt, std::nullopt},
          {},
          {}};
}

// The frame's app bar and operation bar in the real root view.
class FrameBarsTest : public test::AppShellTest {
 protected:
  // The operation bar's button of that name while it is on screen.
  ui::AppActionButton* shownButton(const std::string& name) {
    // Null means either that no such button exists or that it exists but isn't mapped.
    return findWidget<ui::AppActionButton>(
        shell().opBar(), [&](ui::AppActionButton& button) { return button.get_name() == name && button.get_mapped(); });
  }
  std::string title() { return shell().appBar().title(); }
  // Tab from the start of the window until `target` has the focus.
  bool tabReaches(Gtk::Widget& target) {
    // Checks the focus before each of up to 80 Tabs and once more after the last, so a target
    // reached by the final key still counts. A target that already has the focus needs no key at
    // all.
    giveKeyboardFocus(*window_);
    for (int step = 0; step < 80; ++step) {
      if (window_->get_focus() == &target) return true;
      sendKey(*window_, GDK_KEY_Tab);
      runUntilIdle();
    }
    return window_->get_focus() == &target;
  }
};

TEST_F(FrameBarsTest, signed_out_the_bars_show_the_account_section_and_the_sign_in_step) {
  open(false, 1000);
  ASSERT_TRUE(pumpUntil([&] { return title() == "Vessa Link > Profile > Account"; })) << title();
  EXPECT_TRUE(shell().opBarContent().showsProfile());
  auto* send = shownButton("profile-send-code");
  ASSERT_NE(send, nullptr);
  EXPECT_FALSE(send->get_sensitive()) << "no address to send to";
  EXPECT_EQ(send->get_accessible()->get_name(), "Send code");
  EXPECT_EQ(shownButton("device-menu"), nullptr) << "no device button signed out";
  EXPECT_EQ(shownButton("razu-focus-button"), nullptr);

  // The address goes into the form's state instead of being typed, so the button must follow the
  // provider.
  container_->read(authFormProvider.notifier())->updateEmail("me@example.com");
  ASSERT_TRUE(pumpUntil([&] { return send->get_sensitive(); }));
  EXPECT_EQ(shownButton("profile-send-code"), send) << "the same button, so a focus on it stays";
  EXPECT_TRUE(tabReaches(*send));
}

TEST_F(FrameBarsTest, signed_in_the_profile_bar_offers_the_device_menu_and_goes_back_to_the_agents) {
  open(true, 1000);
  ASSERT_TRUE(pumpUntil([&] { return title() == "Vessa Link"; })) << title();
  EXPECT_FALSE(shell().opBarContent().showsProfile());
  EXPECT_NE(shownButton("razu-focus-button"), nullptr);

  run(container_->read(databaseProvider)->seedNavigationProfile("user-1"));
  run(container_->read(shellNavProvider.notifier())->openProfile());
  ASSERT_TRUE(pumpUntil([&] { return title() == "Vessa Link > Profile > Devices"; })) << title();
  auto* device = shownButton("device-menu");
  auto* back = shownButton("profile-back-to-agents");
  // Both pointers are used below, so a missing button has to end the test here.
  ASSERT_TRUE(device && back);
  EXPECT_EQ(device->get_accessible()->get_name(), "Open device actions") << "its tooltip";
  EXPECT_EQ(device->get_tooltip_text(), "Open device actions");
  EXPECT_EQ(back->get_accessible()->get_name(), "Back to Agents");
  EXPECT_TRUE(tabReaches(*device));

  // Without an expanded device the menu offers only the key rotation.
  auto& overlay = root_->overlay();
  device->clicked();
  // Waits for the panel as well as the route, as `offered` dereferences topPanel().
  ASSERT_TRUE(pumpUntil([&] { return overlay.routeCount() == 1 && overlay.topPanel() != nullptr; }));
  // Looks at whichever panel is on top when called, so it may be used only while the menu is open.
  auto offered = [&](const std::string& name) {
    return findWidget<Gtk::Button>(*overlay.topPanel(), [&](Gtk::Button& button) {
             return std::string(button.get_accessible()->get_name()) == name;
           }) != nullptr;
  };
  EXPECT_TRUE(offered("Rotate semantic key"));
  EXPECT_FALSE(offered("Sign out"));
  overlay.closeTop();
  // The route can outlast the call to closeTop(), so the menu has to be gone before the next
  // button is pressed.
  ASSERT_TRUE(pumpUntil([&] { return overlay.routeCount() == 0; }));

  back->clicked();
  // The navigation state changes first and the bar follows it; with separate waits a failure tells
  // which of the two didn't happen.
  ASSERT_TRUE(pumpUntil([&] { return !container_->read(shellNavProvider)->profileOpen(); }));
  ASSERT_TRUE(pumpUntil([&] { return !shell().opBarContent().showsProfile(); }));
  EXPECT_EQ(title(), "Vessa Link");
}

TEST_F(FrameBarsTest, a_window_under_500_high_shows_the_8_high_strip_and_no_breadcrumb) {
  // 499 is one pixel below the limit. The later resize to 500 shows that the limit itself counts
  // as tall, with the same window going from the 8 high strip to the 60 high bar.
  open(true, 1000, {}, 499);
  ASSERT_TRUE(pumpUntil([&] { return shell().appBar().get_allocated_height() == 8; }))
      << shell().appBar().get_allocated_height();
  // Only mapped labels match, so a breadcrumb that is kept but hidden passes too.
  EXPECT_EQ(findWidget<Gtk::Label>(shell().appBar(), [](Gtk::Label& label) { return label.get_mapped(); }), nullptr);
  ASSERT_TRUE(resizeTo(1000, 500));
  ASSERT_TRUE(pumpUntil([&] { return shell().appBar().get_allocated_height() == 60; }))
      << shell().appBar().get_allocated_height();
  EXPECT_NE(findWidget<Gtk::Label>(shell().appBar(), [](Gtk::Label& label) { return label.get_mapped(); }), nullptr);
}

TEST_F(FrameBarsTest, a_local_project_is_tagged_host_and_an_opened_tab_collapses_the_breadcrumb_3_s_later) {
  // Discovery is replaced by a stream of one list with one project. Its host id "local" is what
  // appears as [Host] in the title.
  open(true, 1000, {discoveryProvider.overrideWith([](Ref) {
         return Stream<std::vector<ProjectEntry>>::fromValues({{discovered("p1", "General", "local")}});
       })});
  // The stored row has the same id, name, host and path as the discovered entry, so both describe
  // one project.
  run(container_->read(databaseProvider)
          ->upsertProject({"p1", "General", "local", "/w/general", std::nullopt, std::nullopt}, "user-1", false));
  run(container_->read(shellNavProvider.notifier())->selectProject("p1"));
  ASSERT_TRUE(pumpUntil([&] { return title() == "Vessa Link > General [Host]"; })) << title();
  // No weight is set while the title ends at the project; once a tab is open the model asks for
  // 400.
  EXPECT_EQ(shell().appBarPresenter().model().fontWeight, std::nullopt);

  auto& tabs = *container_->read(tabsProvider.notifier());
  tabs.openOrSelect(std::string("tmux new -A -s build"), nullptr, "local", "p1", "build", "build");
  ASSERT_TRUE(pumpUntil([&] { return title() == "Vessa Link > General [Host] > build"; })) << title();
  EXPECT_EQ(shell().appBarPresenter().model().fontWeight, 400);
  // 2900 ms is just short of the delay, and the 100 ms further down complete the 3000. The title
  // must be unchanged at the first stop.
  advance(milliseconds(2900));
  ASSERT_TRUE(pumpUntil([&] { return true; }));
  EXPECT_EQ(title(), "Vessa Link > General [Host] > build");
  advance(milliseconds(100));
  // Collapsed, the title loses the app's name and the [Host] tag but keeps the project and the
  // tab.
  ASSERT_TRUE(pumpUntil([&] { return title() == "> General > build"; })) << title();
}

}  // namespace
}  // namespace vessa
