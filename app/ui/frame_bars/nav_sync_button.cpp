/*
 * A button whose look follows the navSyncEnabled preference and whose click flips it. The click
 * does not touch the look itself: the task changes the setting, and the subscription calls show
 * with the new value.
 */
#include "ui/frame_bars/nav_sync_button.h"

#include "core/async/task.h"
#include "l10n/gen/app_localizations.h"
#include "state/frame_bars/nav_sync_toggle.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/settings/device_preferences.h"

namespace vessa::ui {
namespace {

// The texts are taken by value and the button weakly, since the button may be destroyed while the
// change is awaited; the container must outlive the task.
Task<void> toggle(ProviderContainer& container, L10nContext l10n, bool enable, WeakRef<NavSyncButton> button) {
  const std::string said = co_await setNavigationSync(container, enable, *l10n.l10n());
  // By now the change has been awaited, so a button that has gone loses only the message.
  if (!button) co_return;
  AppSnackBars::showInfo(*container.read(snackBarSlotProvider), said);
}

}  // namespace

NavSyncButton::NavSyncButton(ProviderContainer& container, const L10nContext& l10n, std::function<AppTheme()> theme)
    : AppActionButton(std::string(l10n.l10n()->shellSyncNavigation()), ActionStyle::bare, std::move(theme),
                      KitIcon::sync, true),
      container_(container),
      l10n_(l10n) {
  set_name("nav-sync-button");
  auto enabled = devicePreferencesProvider.select([](const auto& prefs) { return prefs->navSyncEnabled; });
  enabled_ = container_.listen(enabled, std::function<void(const std::optional<bool>&, const bool&)>(
                                            [this](const auto&, const bool& now) { show(now); }));
  show(container_.read(enabled));
  signal_clicked().connect([this] {
    // Read at the click and not remembered from the last show, so the request is the opposite of
    // the stored value.
    const bool enable = !container_.read(devicePreferencesProvider)->navSyncEnabled;
    spawn(toggle(container_, l10n_, enable, weak_.weakRef()), "navigation sync switch");
  });
}

NavSyncButton::~NavSyncButton() = default;

void NavSyncButton::show(bool enabled) {
  const auto look = navSyncButtonLook(enabled, *l10n_.l10n());
  setLabel(look.label);
  setTooltip(look.tooltip);
  setIcon(look.icon);
  get_accessible()->set_name(look.tooltip);
}

}  // namespace vessa::ui
