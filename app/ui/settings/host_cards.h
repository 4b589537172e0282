#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <optional>

#include "core/base/instant.h"
#include "core/text/json.h"
#include "domain/hosts/host_config.h"
#include "l10n/l10n_context.h"
#include "theme/app_theme.h"
#include "ui/settings/settings_card.h"

namespace vessa::ui {

// One saved host of "Manual SSH hosts": its glyph, name, how it is reached
// and a chevron; the whole card starts editing it.
class HostCard : public SettingsCard {
 public:
  HostCard(const AppLocalizations& texts, const AppTheme& theme, const HostConfig& host, std::function<void()> onTap);

  const HostConfig& host() const { return host_; }
  const Gtk::Label& detail() const { return detail_; }

 private:
  HostConfig host_;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label icon_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label title_;
  Gtk::Label detail_;
  Gtk::Label chevron_;
};

// The invitation to install the application on a computer, shown while the
// account has no device that can host; only its help button reacts.
class AddComputerCard : public SettingsCard {
 public:
  AddComputerCard(const AppLocalizations& texts, std::function<AppTheme()> theme, std::function<void()> onHelp);

 private:
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label title_;
  Gtk::Label body_;
};

// The checks a host published about its setup, as a heading over a row of
// yes/no chips; nothing at all when it published none of them.
class HostSetupSummary : public Gtk::Box {
 public:
  HostSetupSummary(const AppLocalizations& texts, const AppTheme& theme, const Json& setupState, Instant now);
  bool empty() const { return empty_; }

 private:
  bool empty_ = true;
};

}  // namespace vessa::ui
