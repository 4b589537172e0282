#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/providers/provider_container.h"
#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "l10n/l10n_context.h"
#include "state/devices/hidden_reveal_flow.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class UnifiedOverlay;

// The three ways of proving it is the user, drawn from the flow; rebuilt on
// every change of it.
class HiddenRevealSheetContent : public Gtk::Box {
 public:
  HiddenRevealSheetContent(ProviderContainer& container, const L10nContext& context,
                           std::function<void(bool)> closed);
  ~HiddenRevealSheetContent() override;

  HiddenRevealFlow& flow() { return *flow_; }

 private:
  void rebuild();
  Gtk::Widget* optionRow(const char* name, const char* icon, const std::string& title, const std::string& hint,
                         std::function<void()> pressed);

  ProviderContainer& container_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::shared_ptr<HiddenRevealFlow> flow_;
  ProviderSubscription peers_;
  std::vector<HiddenRevealPeer> peerList_;
  WeakRefFactory<HiddenRevealSheetContent> weak_{this};
};

// True once a way approved; false when the sheet closed otherwise.
Task<bool> showHiddenRevealVerification(UnifiedOverlay& overlay, ProviderContainer& container,
                                        const L10nContext& context);

}  // namespace vessa::ui
