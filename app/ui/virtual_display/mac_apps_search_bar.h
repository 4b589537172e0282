#pragma once

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

#include <functional>
#include <string>

#include "theme/app_theme.h"

namespace vessa {
class AppLocalizations;
}  // namespace vessa

namespace vessa::ui {

class IconButton;

// The sheet's search: a rounded bar at most 360 wide and 44 high with the
// search icon, the field and, while it holds text, the button that clears
// it. Idle (no fill, a faint outline) while it has neither focus nor text.
class MacAppsSearchBar : public Gtk::EventBox {
 public:
  MacAppsSearchBar(const AppLocalizations& texts, std::function<AppTheme()> theme,
                   std::function<void(const std::string&)> onQuery);

  Gtk::Entry& entry() { return entry_; }
  IconButton& clearButton() const { return *clear_; }
  std::string query() const { return entry_.get_text(); }
  bool idleLook() const { return !entry_.has_focus() && entry_.get_text().empty(); }
  // Empties the field and the query and puts the focus in the field.
  void clear();

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;

 private:
  void restyle();

  std::function<AppTheme()> theme_;
  std::function<void(const std::string&)> onQuery_;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label icon_;
  Gtk::Entry entry_;
  Gtk::Box clearSlot_{Gtk::ORIENTATION_HORIZONTAL};
  IconButton* clear_ = nullptr;
};

}  // namespace vessa::ui
