#pragma once

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/providers/listenable.h"
#include "core/providers/provider_container.h"
#include "core/memory/weak_ref.h"
#include "l10n/l10n_context.h"
#include "state/frame/detail_pane_model.h"
#include "theme/app_theme.h"

namespace vessa {
struct OpenTab;
}  // namespace vessa

namespace vessa::ui {

class TerminalScreen;

class ChatScreen;
class NewSessionLauncherPane;
class NoTmuxPlaceholder;
class RestoringSessionPane;
class TerminalConnBanner;
class UnifiedOverlay;

// The detail side of the frame for the current tab: the launcher of a new
// session, the restoring placeholder, or the tab's terminal with its chat
// over it. The terminal stays behind the chat so switching views does not
// reconnect; it is attached once per tab and tmux session, a frame later.
class DetailPane : public Gtk::Overlay {
 public:
  // Without `overlay` the chat shows no composer.
  DetailPane(ProviderContainer& container, const L10nContext& l10n, std::function<AppTheme()> theme,
             bool terminalAutofocus = false, UnifiedOverlay* overlay = nullptr);
  ~DetailPane() override;

  const DetailPaneChoice& content() const { return content_; }
  // The terminal's place: the tab's connection banner above its terminal,
  // or above the placeholder of an agent tab with nothing to attach to.
  const Gtk::Box& terminalArea() const { return terminal_; }
  TerminalScreen& terminalScreen() const { return *screen_; }
  // None without a tab.
  TerminalConnBanner* banner() const { return banner_.get(); }
  // None unless the tab is an agent's without an attach command.
  NoTmuxPlaceholder* placeholder() const { return placeholder_.get(); }
  // The launcher's place; empty until the launcher comes.
  const Gtk::Box& launcherArea() const { return launcher_; }
  // None unless the launcher shows.
  NewSessionLauncherPane* launcher() const { return launcherPane_.get(); }
  // Shown while the selected session has no tab yet; none otherwise.
  const RestoringSessionPane* restoring() const { return restoring_; }
  // None while the terminal is shown.
  const ChatScreen* chat() const { return chat_.get(); }
  // Over the chat's top edge, taking no pointer events; hidden without a chat.
  const Gtk::DrawingArea& chatFade() const { return fade_; }
  const std::optional<std::string>& attachKey() const { return attach_.key(); }

 private:
  void follow(std::optional<std::shared_ptr<const OpenTab>> tab);
  void show();
  // `shown`: the terminal view is on screen.
  void showTerminal(bool shown);
  void scheduleAttach(const std::string& key);
  void showChat(bool shown);
  void showLauncher();

  ProviderContainer& container_;
  L10nContext l10n_;
  std::function<AppTheme()> theme_;
  bool terminalAutofocus_;
  UnifiedOverlay* overlay_;
  std::shared_ptr<const OpenTab> tab_;
  DetailPaneChoice content_;
  DetailPaneAttach attach_;
  ProviderSubscription current_;
  ProviderSubscription navigation_;
  ProviderSubscription project_;
  ProviderSubscription resolution_;
  ListenerRegistration attachCommandChanged_;
  Gtk::Box stack_;
  Gtk::DrawingArea fade_;
  Gtk::Box launcher_;
  Gtk::Box terminal_;
  // One per tab's session, rebuilt with it.
  std::unique_ptr<TerminalConnBanner> banner_;
  std::unique_ptr<TerminalScreen> screen_;
  // One per agent session, kept off stage with the terminal while the chat shows.
  std::unique_ptr<NoTmuxPlaceholder> placeholder_;
  std::optional<DetailViewTabKey> placeholderKey_;
  RestoringSessionPane* restoring_ = nullptr;
  std::optional<std::string> restoringId_;
  std::unique_ptr<ChatScreen> chat_;
  std::unique_ptr<NewSessionLauncherPane> launcherPane_;
  std::shared_ptr<const OpenTab> chatTab_;
  // The hosted chat route the chat screen was built for.
  std::optional<bool> chatRoute_;
  ProviderSubscription chatRouteChanged_;
  WeakRefFactory<DetailPane> weak_{this};
};

}  // namespace vessa::ui
