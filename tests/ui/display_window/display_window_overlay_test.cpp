#include "ui/display_window/display_window_overlay.h"

#include <gtkmm/window.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "database/app_database.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/hosts/account_hosts_provider.h"
#include "state/navigation/shell_nav.h"
#include "state/settings/device_preferences.h"
#include "state/virtual_display/display_app_launch.h"
#include "state/virtual_display/display_source.h"
#include "support/host_setup_at_rest.h"
#include "support/temp_paths.h"
#include "ui/app/vessa_link_app.h"
#include "ui/frame/app_shell.h"
#include "ui/frame_bars/terminal_op_bar.h"
#include "ui/kit/action_button.h"
#include "ui/frame/root_view_test.h"
#include "ui/virtual_display/virtual_display_screen.h"

namespace vessa {
namespace {

Gtk::Widget* findNamed(Gtk::Widget& root, const std::string& name) {
  if (root.get_name() == name) return &root;
  if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
    for (auto* child : container->get_children()) {
      if (auto* found = findNamed(*child, name)) return found;
    }
  }
  return nullptr;
}

// An event box without a visible window takes the pointer through an input
// window of its own under its parent's.
GdkWindow* inputWindowOf(Gtk::Widget& handle) {
  for (auto& child : handle.get_window()->get_children()) {
    gpointer owner = nullptr;
    gdk_window_get_user_data(child->gobj(), &owner);
    if (owner == handle.gobj()) return child->gobj();
  }
  return nullptr;
}

class DisplayWindowOverlayTest : public test::RootViewTest {
 protected:
  void open() {
    std::vector<ProviderOverride> overrides{
        engineOverride(), test::hostSetupAtRestOverride(), test::listenerAtRestOverride(), test::pathsInsideOverride(directory_), test::databaseInsideOverride(directory_),
        authUserProvider.overrideWith(
            [](Ref) { return Stream<std::optional<AuthUser>>::fromValues({AuthUser{"user-1"}}); }),
        authSignOutObservedProvider.overrideWith([](Ref) { return Stream<bool>::fromValues({false}); }),
        authRestoreSucceededProvider.overrideWith([](Ref) { return Stream<bool>::fromValues({true}); }),
        authRestoreFailedProvider.overrideWith([](Ref) { return Stream<bool>::fromValues({false}); }),
        accountHostsProvider.overrideWith([](Ref) { return Stream<std::vector<AccountHost>>::fromValues({{}}); })};
    container_ = std::make_unique<ProviderContainer>(std::move(overrides));
    keepPreferences_ = container_->listen(devicePreferencesProvider, [](const auto&, const auto&) {});
    keepSource_ = container_->listen(virtualDisplayPreferenceProvider("local"), [](const auto&, const auto&) {});
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(1000, 700);
    root_ = Gtk::make_managed<ui::VessaLinkApp>(*container_, *window_);
    window_->add(*root_);
    window_->show_all();
    ASSERT_TRUE(pumpUntil([&] { return shell().get_allocated_width() == 1000; }));
  }
  void TearDown() override {
    keepPreferences_.close();
    keepSource_.close();
    if (container_) {
      auto registry = container_->read(displayAppLaunchHandlerProvider);
      window_.reset();
      EXPECT_EQ(registry->handler(), nullptr) << "a frame that is gone opens nothing";
    }
    RootViewTest::TearDown();
  }
  ui::AppShell& shell() { return root_->shell(); }
  ui::DisplayWindowOverlay& overlay() { return shell().displayOverlay(); }

  void openDisplay() {
    spawn(shell().displayWindow().openForHost("local"), "open the display");
    ASSERT_TRUE(pumpUntil([&] { return overlay().window() != nullptr && overlay().window()->get_mapped(); },
                          std::chrono::seconds(10)));
    // The frame reports where its detail pane is once it has laid it out,
    // which under load can come after the window is mapped.
    ASSERT_TRUE(pumpUntil([&] {
      return overlay().area().detailArea.has_value() && shown().get_y() == std::lround(layout().window.top) - 8;
    }));
  }
  DisplayWindowLayout layout() { return layoutDisplayWindow(shell().displayWindow().state(), overlay().area()); }
  // Where the window's outermost part is in the overlay: the overlay gives
  // it a window of its own, which its allocation is relative to.
  Gdk::Rectangle shown() {
    auto* window = overlay().window();
    int x = 0;
    int y = 0;
    window->translate_coordinates(overlay(), 0, 0, x, y);
    return {x, y, window->get_allocated_width(), window->get_allocated_height()};
  }

  // Drags the handle named `name` by (dx, dy) in steps, as a pointer held
  // still on the screen would arrive at a handle that moves under it. The
  // handle and its input window are looked up for every event: under load
  // the window may still be rebuilding its parts when the drag begins.
  void dragBy(const std::string& name, double dx, double dy, bool release = true) {
    auto handle = [&]() -> Gtk::Widget& {
      auto* found = findNamed(*overlay().window(), name);
      EXPECT_NE(found, nullptr) << name;
      return *found;
    };
    auto settled = [&] {
      auto* found = overlay().window() ? findNamed(*overlay().window(), name) : nullptr;
      return found != nullptr && found->get_mapped() && inputWindowOf(*found) != nullptr &&
             shown().get_y() == std::lround(layout().window.top) - 8;
    };
    ASSERT_TRUE(pumpUntil(settled, std::chrono::seconds(5)));
    int startX = 0;
    int startY = 0;
    handle().translate_coordinates(overlay(), 2, 2, startX, startY);
    auto sendAt = [&](GdkEventType type, double x, double y) {
      // A step measured from a place the window has not reached yet would
      // drag too far.
      pumpUntil(settled, std::chrono::seconds(2));
      int handleX = 0;
      int handleY = 0;
      handle().translate_coordinates(overlay(), 0, 0, handleX, handleY);
      sendPointer(inputWindowOf(handle()), type, x - handleX, y - handleY);
      pumpUntil([] { return false; }, std::chrono::milliseconds(30));
    };
    constexpr int kSteps = 5;
    // A press that reaches an input window the handle has just replaced is
    // lost; the first step tells, and the press is sent again.
    for (int attempt = 0; attempt < 3 && !shell().displayWindow().state().dragging; ++attempt) {
      sendAt(GDK_BUTTON_PRESS, startX, startY);
      sendAt(GDK_MOTION_NOTIFY, startX + dx / kSteps, startY + dy / kSteps);
    }
    for (int step = 2; step <= kSteps; ++step) {
      sendAt(GDK_MOTION_NOTIFY, startX + dx * step / kSteps, startY + dy * step / kSteps);
    }
    if (release) sendAt(GDK_BUTTON_RELEASE, startX + dx, startY + dy);
  }

  ui::VessaLinkApp* root_ = nullptr;
  ProviderSubscription keepPreferences_;
  ProviderSubscription keepSource_;
};

TEST_F(DisplayWindowOverlayTest, the_window_floats_over_the_detail_area_with_its_named_parts) {
  open();
  openDisplay();
  const auto placed = layout();
  const auto detail = overlay().area().detailArea;
  ASSERT_TRUE(detail.has_value());
  EXPECT_EQ(placed.window.left, detail->left) << "a window never placed starts over the detail pane";
  EXPECT_EQ(shown().get_x(), std::lround(placed.window.left) - 8) << "with room for its shadow";
  for (const char* name :
       {"display-frame-shadow", "display-frosted-frame", "display-move-top", "display-move-left",
        "display-move-right", "display-resize-top-left", "display-resize-top-right", "display-resize-bottom-left",
        "display-resize-bottom-right", "display-dismiss-opacity", "virtual-display-screen"}) {
    SCOPED_TRACE(name);
    auto* part = findNamed(*overlay().window(), name);
    ASSERT_NE(part, nullptr);
    EXPECT_TRUE(part->get_mapped());
  }
  auto* corner = findNamed(*overlay().window(), "display-resize-bottom-right");
  EXPECT_EQ(corner->get_allocated_width(), 16);
  EXPECT_EQ(corner->get_allocated_height(), 36);

  // App lists open an application's window through the frame.
  const auto launch = container_->read(displayAppLaunchHandlerProvider)->handler();
  ASSERT_NE(launch, nullptr);
  EXPECT_TRUE(launch->floatingDisplayOpen());
  launch->openApp("local", "org.editor");
  EXPECT_TRUE(pumpUntil([&] {
    const auto* source = container_->read(virtualDisplayPreferenceProvider("local")).valueOrNull();
    return source != nullptr && source->mode == "app" && source->bundleId == "org.editor";
  }));
  EXPECT_TRUE(shell().displayWindow().state().open());

  // Full screen covers the frame without its frame or handles.
  shell().displayWindow().toggleFullScreen();
  ASSERT_TRUE(pumpUntil([&] { return shown().get_width() == 1000; }));
  EXPECT_EQ(shown().get_x(), 0);
  EXPECT_FALSE(findNamed(*overlay().window(), "display-move-top")->get_visible());
  EXPECT_EQ(overlay().screen()->get_allocated_width(), 1000);

  // The operation bar knows the display is open and closes it, once a
  // project gives it a host.
  run(container_->read(databaseProvider)
          ->upsertProject({"p1", "App", "local", "/w/app", std::nullopt, std::nullopt}, "user-1", false));
  run(container_->read(shellNavProvider.notifier())->selectProject("p1"));
  auto* entry = findWidget<ui::AppActionButton>(
      shell().opBarButtons(), [](ui::AppActionButton& button) { return button.get_name() == "virtual-display-entry"; });
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return entry->get_tooltip_text().find("Display is open") == 0; }))
      << entry->get_tooltip_text();
  entry->clicked();
  EXPECT_TRUE(pumpUntil([&] { return !shell().displayWindow().state().open(); }));
}

TEST_F(DisplayWindowOverlayTest, a_window_dragged_100_out_fades_and_closes_on_release_and_one_released_earlier_snaps_back) {
  open();
  openDisplay();
  // 50 above the frame, then let go: back inside the bounds.
  const double startTop = layout().window.top;
  dragBy("display-move-top", 0, -(startTop + 50));
  EXPECT_TRUE(pumpUntil([&] { return !shell().displayWindow().state().dragging; }));
  EXPECT_DOUBLE_EQ(layout().window.top, 6);
  EXPECT_TRUE(pumpUntil([&] { return shown().get_y() == 6 - 8; }));
  EXPECT_DOUBLE_EQ(overlay().window()->get_opacity(), 1);

  // 120 out: 35 % while held, closed on release.
  dragBy("display-move-top", 0, -(6 + 120), false);
  EXPECT_TRUE(shell().displayWindow().state().dismissArmed);
  EXPECT_NEAR(overlay().window()->get_opacity(), 0.35, 0.01);
  sendPointer(inputWindowOf(*findNamed(*overlay().window(), "display-move-top")), GDK_BUTTON_RELEASE, 2, 2);
  EXPECT_TRUE(pumpUntil([&] { return overlay().window() == nullptr; }));
  EXPECT_TRUE(pumpUntil([&] {
    const auto stored = container_->read(devicePreferencesProvider)->displayWindow;
    return stored && !stored->openHostId;
  }));
}

}  // namespace
}  // namespace vessa
