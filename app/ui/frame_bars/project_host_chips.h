#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/togglebutton.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "domain/hosts/host_config.h"
#include "theme/app_theme.h"

namespace vessa {
class AppLocalizations;
}  // namespace vessa

namespace vessa::ui {

class PlainFlowBox;

// A pill-shaped choice without a check mark: filled and outlined in the
// secondary container colour when selected, a faint outline otherwise.
class ProjectHostChip : public Gtk::ToggleButton {
 public:
  // `changed` gets the state the user asked for.
  ProjectHostChip(const std::string& label, bool selected, std::function<AppTheme()> theme,
                  std::function<void(bool)> changed);

  void setSelected(bool selected);
  bool selected() const { return selected_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_toggled() override;

 private:
  void applyTextColor();

  std::function<AppTheme()> theme_;
  std::function<void(bool)> changed_;
  Gtk::Label label_;
  bool selected_;
  // Set while the chip itself moves the toggle, which is no user choice.
  bool syncing_ = false;
};

// One chip per host in list order, wrapping 8 apart with 6 between rows.
// Choosing a chip calls `select` with its host; un-choosing does nothing.
class ProjectHostChips : public Gtk::Box {
 public:
  ProjectHostChips(const AppLocalizations& texts, std::vector<HostConfig> hosts,
                   std::optional<std::string> selectedHostId, std::function<AppTheme()> theme,
                   std::function<void(const std::string&)> select);

  void setSelectedHostId(std::optional<std::string> selectedHostId);
  const std::vector<ProjectHostChip*>& chips() const { return chips_; }

 private:
  std::vector<HostConfig> hosts_;
  std::vector<ProjectHostChip*> chips_;
  PlainFlowBox* flow_ = nullptr;
};

// A label at the start, at least 56 wide and 40 high, then the host chips.
class ProjectInlineRow : public Gtk::Box {
 public:
  // `chips` is managed.
  ProjectInlineRow(const std::string& label, ProjectHostChips& chips, std::function<AppTheme()> theme);

 private:
  Gtk::Label label_;
};

}  // namespace vessa::ui
