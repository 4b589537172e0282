#pragma once

#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "l10n/l10n_context.h"
#include "state/settings_pane/profile_pane_model.h"
#include "theme/app_theme.h"
#include "ui/settings/retired_hosts_source.h"

namespace vessa::ui {

class SectionCard;

// The list side of the settings area: one card per section, the current one
// highlighted, rebuilt from the navigation, the signed-in user and the
// account's devices. A tap ends a host edit unless it is on the devices
// card, records the section and then tells `onSectionSelected`.
class ProfilePane : public Gtk::Box {
 public:
  ProfilePane(ProviderContainer& container, const L10nContext& l10n, std::function<AppTheme()> theme,
              RetiredHostsSource retired, std::function<void(const std::string&)> onSectionSelected = {});
  ~ProfilePane() override;

  std::vector<SectionCard*> cards() const;
  SectionCard* card(const std::string& sectionId) const;

 private:
  void refresh();
  void tap(const std::string& sectionId);

  ProviderContainer& container_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::function<AppTheme()> theme_;
  RetiredHostsSource retired_;
  std::function<void(const std::string&)> onSectionSelected_;
  std::vector<ProviderSubscription> watches_;
  std::vector<SectionCardModel> shown_;
  Gtk::ScrolledWindow scroller_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
  std::vector<std::unique_ptr<SectionCard>> cards_;
};

// What ProfilePane shows for the current state, read from the container.
ProfilePaneInputs profilePaneInputs(ProviderContainer& container, const RetiredHostsSource& retired);

}  // namespace vessa::ui
