#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "core/providers/provider_container.h"
#include "l10n/l10n_context.h"
#include "state/terminal_attach/no_tmux_placeholder.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class AppActionButton;
class PulseSpinner;
class UnifiedOverlay;
class UnifiedOverlayContext;

// In place of the terminal of an agent tab that has nothing to attach to:
// a spinner while the host is asked whether the agent runs in tmux, then
// where its live terminal went or why there is none, with the ways on from
// there as buttons one above the other. One per agent session: a new
// session gets a new placeholder and a new grace period.
class NoTmuxPlaceholder : public Gtk::Box {
 public:
  // Without `overlay` nothing can ask the user, so resuming is offered but
  // cannot be chosen.
  NoTmuxPlaceholder(ProviderContainer& container, const L10nContext& l10n, std::function<AppTheme()> theme,
                    UnifiedOverlay* overlay, std::shared_ptr<const OpenTab> tab);
  ~NoTmuxPlaceholder() override;

  // The same session's tab as republished, with what it knows now of the
  // live terminal.
  void setTab(std::shared_ptr<const OpenTab> tab);

  const NoTmuxPlaceholderView& view() const { return view_; }
  const Gtk::Label& message() const { return message_; }
  // Shown while checking; none otherwise.
  const PulseSpinner* spinner() const { return spinner_.get(); }
  // Shown when not checking.
  const Gtk::Label& terminalIcon() const { return icon_; }
  // The shown buttons, top to bottom.
  std::vector<AppActionButton*> buttons() const;
  // The shown button of that key, or none.
  AppActionButton* button(std::string_view key) const;

 private:
  void rebuild();
  void present();
  void run(NoTmuxAction action);
  void resume();
  void resumeSettled();
  static Task<void> resumeThenSettle(std::shared_ptr<UnifiedOverlayContext> dialogs, ProviderContainer& container,
                                     std::shared_ptr<const AppLocalizations> texts,
                                     std::shared_ptr<const OpenTab> tab, WeakRef<NoTmuxPlaceholder> placeholder);

  ProviderContainer& container_;
  L10nContext l10n_;
  std::function<AppTheme()> theme_;
  std::shared_ptr<UnifiedOverlayContext> dialogs_;
  std::shared_ptr<const OpenTab> tab_;
  NoTmuxPlaceholderView view_;
  bool presented_ = false;
  // A resume asks the host and maybe the user; a second tap waits for it.
  bool resuming_ = false;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
  std::unique_ptr<PulseSpinner> spinner_;
  Gtk::Label icon_;
  Gtk::Label message_;
  Gtk::Box buttonColumn_{Gtk::ORIENTATION_VERTICAL, 10};
  std::vector<std::unique_ptr<AppActionButton>> buttons_;
  std::unique_ptr<NoTmuxPlaceholderModel> model_;
  ProviderSubscription resolution_;
  WeakRefFactory<NoTmuxPlaceholder> weak_{this};
};

}  // namespace vessa::ui
