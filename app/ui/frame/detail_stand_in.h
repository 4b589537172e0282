#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <memory>
#include <optional>

#include "core/listenable.h"
#include "core/provider_container.h"
#include "l10n/l10n_context.h"
#include "theme/app_theme.h"

namespace vessa {
struct OpenTab;
}  // namespace vessa

namespace vessa::ui {

class InterimChatView;
class RestoringSessionPane;

// The detail pane until the chat and terminal views take it: the current
// tab's title, its terminal's status and error, and Retry once the attach
// failed or ended; an agent tab also shows its chat's prompts and replies.
// Empty without a current tab. It never attaches; the tab's controller does.
class DetailStandIn : public Gtk::Box {
 public:
  DetailStandIn(ProviderContainer& container, const L10nContext& l10n, std::function<AppTheme()> theme);
  ~DetailStandIn() override;

  const Gtk::Label& title() const { return title_; }
  const Gtk::Label& status() const { return status_; }
  const Gtk::Label& error() const { return error_; }
  Gtk::Button& retry() { return retry_; }
  // Shown while the selected session has no tab yet; none otherwise.
  const RestoringSessionPane* restoring() const { return restoring_; }

 private:
  void follow(std::optional<std::shared_ptr<const OpenTab>> tab);
  void show();

  ProviderContainer& container_;
  L10nContext l10n_;
  std::shared_ptr<const OpenTab> tab_;
  ProviderSubscription current_;
  ProviderSubscription navigation_;
  std::function<AppTheme()> theme_;
  RestoringSessionPane* restoring_ = nullptr;
  std::optional<std::string> restoringId_;
  ListenerRegistration statusChanged_;
  ListenerRegistration errorChanged_;
  Gtk::Label title_;
  Gtk::Label status_;
  Gtk::Label error_;
  Gtk::Button retry_;
  InterimChatView* chat_ = nullptr;
};

}  // namespace vessa::ui
