#pragma once

#include <gtkmm/window.h>

#include <memory>
#include <vector>

#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/hosts/account_hosts_provider.h"
#include "state/settings/device_preferences.h"
#include "support/host_setup_at_rest.h"
#include "support/temp_paths.h"
#include "ui/app/vessa_link_app.h"
#include "ui/frame/app_shell.h"
#include "ui/frame/root_view_test.h"

namespace vessa::test {

inline bool inside(const Gtk::Widget& widget, const Gtk::Widget& ancestor) {
  for (auto* parent = widget.get_parent(); parent != nullptr; parent = parent->get_parent()) {
    if (parent == &ancestor) return true;
  }
  return false;
}

// The whole root view in a window, over the real providers and database,
// signed in as "user-1" or signed out.
class AppShellTest : public RootViewTest {
 protected:
  void open(bool signedIn, int width, std::vector<ProviderOverride> more = {}, int height = 700) {
    std::vector<ProviderOverride> overrides{
        engineOverride(), hostSetupAtRestOverride(), listenerAtRestOverride(), pathsInsideOverride(directory_), databaseInsideOverride(directory_),
        authUserProvider.overrideWith([signedIn](Ref) {
          return Stream<std::optional<AuthUser>>::fromValues(
              {signedIn ? std::optional(AuthUser{"user-1"}) : std::nullopt});
        }),
        authSignOutObservedProvider.overrideWith([](Ref) { return Stream<bool>::fromValues({false}); }),
        authRestoreSucceededProvider.overrideWith([](Ref) { return Stream<bool>::fromValues({true}); }),
        authRestoreFailedProvider.overrideWith([](Ref) { return Stream<bool>::fromValues({false}); }),
        accountHostsProvider.overrideWith([](Ref) { return Stream<std::vector<AccountHost>>::fromValues({{}}); })};
    for (auto& each : more) overrides.push_back(std::move(each));
    container_ = std::make_unique<ProviderContainer>(std::move(overrides));
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(width, height);
    root_ = Gtk::make_managed<ui::VessaLinkApp>(*container_, *window_);
    window_->add(*root_);
    window_->show_all();
    ASSERT_TRUE(pumpUntil([&] { return shell().get_allocated_width() == width; }));
  }
  ui::AppShell& shell() { return root_->shell(); }
  bool resizeTo(int width, int height = 700) {
    window_->resize(width, height);
    return pumpUntil(
        [&] { return shell().get_allocated_width() == width && shell().get_allocated_height() == height; });
  }

  // Drags `grip` sideways by `dx` from its middle, as the window system
  // delivers the pointer to the window it takes events through.
  void dragBy(Gtk::Widget& grip, double dx) {
    GdkWindow* window = grip.get_window()->gobj();
    if (!grip.get_has_window()) {
      for (auto& child : grip.get_window()->get_children()) {
        gpointer owner = nullptr;
        gdk_window_get_user_data(child->gobj(), &owner);
        if (owner == grip.gobj()) window = child->gobj();
      }
    }
    const double x = grip.get_allocated_width() / 2.0;
    const double y = 200;
    sendPointer(window, GDK_BUTTON_PRESS, x, y);
    constexpr int kSteps = 6;
    for (int step = 1; step <= kSteps; ++step) {
      sendPointer(window, GDK_MOTION_NOTIFY, x + dx * step / kSteps, y);
      runUntilIdle();
    }
    sendPointer(window, GDK_BUTTON_RELEASE, x + dx, y);
  }
  DevicePrefs preferences() { return *container_->read(devicePreferencesProvider); }

  ui::VessaLinkApp* root_ = nullptr;
};

}  // namespace vessa::test
