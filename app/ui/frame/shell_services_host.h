#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "state/devices/hidden_reveal_auth.h"
#include "ui/kit/frame_context.h"

namespace vessa {
struct WebLinkPresenter;
}

namespace vessa::ui {

// What the app shortcuts open; the frame's docks and display window do it.
// An unset action does nothing.
struct AppShortcutActions {
  std::function<void(const std::string& projectId)> openFiles;
  std::function<void()> openBrowser;
  std::function<void()> showLastScreen;
};

// Stacked invisibly beneath the frame's content for the frame's whole life:
// it keeps the application's long-lived services watched, so they start
// with the first frame and keep running, answers reveal requests from the
// user's other devices and runs app shortcuts.
class ShellServicesHost : public Gtk::Box {
 public:
  ShellServicesHost(FrameContext& context, AppShortcutActions shortcuts);
  ~ShellServicesHost() override;

  // The number of approval dialogs opened so far.
  int revealPrompts() const { return revealPrompts_; }

 private:
  template <class P>
  void keep(const P& provider);
  void onRevealRequest(const std::optional<HiddenRevealIncoming>& previous,
                       const std::optional<HiddenRevealIncoming>& next);
  void runShortcut();
  void watchAndroidScreenRequests();

  FrameContext& context_;
  AppShortcutActions shortcuts_;
  std::vector<ProviderSubscription> watched_;
  std::optional<std::string> lastPromptedRequest_;
  // How links and the browser open while this window lives.
  std::shared_ptr<WebLinkPresenter> webLinks_;
  int revealPrompts_ = 0;
  WeakRefFactory<ShellServicesHost> weak_{this};
};

// The approval dialog for one incoming reveal request: approving verifies
// the user on this device and says how it went; anything else declines.
// `mounted` is false once the frame is gone.
Task<void> promptHiddenRevealApproval(FrameContext& context, HiddenRevealIncoming request,
                                      std::function<bool()> mounted);

}  // namespace vessa::ui
