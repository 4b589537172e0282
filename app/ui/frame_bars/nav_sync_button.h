#pragma once

#include <memory>

#include "core/providers/provider_container.h"
#include "core/memory/weak_ref.h"
#include "l10n/l10n_context.h"
#include "ui/kit/action_button.h"

namespace vessa::ui {

// Switches cross-device navigation on and off, and says what that means for
// the session on screen.
class NavSyncButton : public AppActionButton {
 public:
  NavSyncButton(ProviderContainer& container, const L10nContext& l10n, std::function<AppTheme()> theme);
  ~NavSyncButton() override;

 private:
  void show(bool enabled);

  ProviderContainer& container_;
  L10nContext l10n_;
  ProviderSubscription enabled_;
  WeakRefFactory<NavSyncButton> weak_{this};
};

}  // namespace vessa::ui
