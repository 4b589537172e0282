#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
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
class RestoringSessionPane;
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
  // The terminal's place: the tab's title, status, error and Retry until the
  // terminal view takes it.
  const Gtk::Box& terminalArea() const { return terminal_; }
  TerminalScreen& terminalScreen() const { return *screen_; }
  const Gtk::Label& title() const { return title_; }
  const Gtk::Label& status() const { return status_; }
  const Gtk::Label& error() const { return error_; }
  Gtk::Button& retry() { return retry_; }
  // The launcher's place; empty until the launcher comes.
  const Gtk::Box& launcherArea() const { return launcher_; }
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
  void showTerminalStatus();
  void scheduleAttach(const std::string& key);
  void showChat(bool shown);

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
  ListenerRegistration statusChanged_;
  ListenerRegistration errorChanged_;
  Gtk::Box stack_;
  Gtk::DrawingArea fade_;
  Gtk::Box launcher_;
  Gtk::Box terminal_;
  // The tab's state while it is not attached, above its terminal.
  Gtk::Box banner_{Gtk::ORIENTATION_VERTICAL, 8};
  std::unique_ptr<TerminalScreen> screen_;
  Gtk::Label title_;
  Gtk::Label status_;
  Gtk::Label error_;
  Gtk::Button retry_;
  RestoringSessionPane* restoring_ = nullptr;
  std::optional<std::string> restoringId_;
  std::unique_ptr<ChatScreen> chat_;
  std::shared_ptr<const OpenTab> chatTab_;
  // The hosted chat route the chat screen was built for.
  std::optional<bool> chatRoute_;
  ProviderSubscription chatRouteChanged_;
  WeakRefFactory<DetailPane> weak_{this};
};

}  // namespace vessa::ui
