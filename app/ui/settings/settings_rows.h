#pragma once

// The rows the settings sections are made of: headings, notes, rows that
// open something, and rows with a switch.

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/switch.h>

#include <functional>
#include <optional>
#include <string>

#include "state/kit/kit_icon.h"
#include "theme/app_theme.h"

namespace vessa::ui {

// A section heading: label-sized primary text, 20 above and 4 below.
Gtk::Label* settingsHeading(const AppTheme& theme, const std::string& text);
// Small explanatory text under a heading.
Gtk::Label* settingsNote(const AppTheme& theme, const std::string& text);

// A whole row that is one button: an icon, a title, an optional subtitle and
// optionally the mark of a page that opens outside the application. Its
// accessible name is the title.
class SettingsTapRow : public Gtk::Button {
 public:
  struct Content {
    KitIcon icon = KitIcon::info;
    std::string title;
    std::optional<std::string> subtitle;
    bool opensExternally = false;
  };
  SettingsTapRow(std::function<AppTheme()> theme, Content content);

  void setSubtitle(const std::string& subtitle);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_enter_notify_event(GdkEventCrossing* event) override;
  bool on_leave_notify_event(GdkEventCrossing* event) override;

 private:
  std::function<AppTheme()> theme_;
  bool hovered_ = false;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 16};
  Gtk::Label icon_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 2};
  Gtk::Label title_;
  Gtk::Label subtitle_;
  Gtk::Label trailing_;
};

// A title and subtitle with a switch at the end. A click on the text moves
// the switch too. setState() sets what it shows without counting as a change;
// only the user's moves reach `onChanged`.
class SettingsSwitchRow : public Gtk::Box {
 public:
  struct Layout {
    // Less room above and below, for a row inside a card.
    bool dense = false;
    // 16 on either side; none for a row placed in padded content.
    bool padded = true;
  };
  SettingsSwitchRow(const AppTheme& theme, const std::string& title, const std::string& subtitle, Layout layout,
                    std::function<void(bool)> onChanged);

  void setState(bool value, bool enabled);
  // Also what a screen reader reads with the switch.
  void setSubtitle(const std::string& subtitle);
  Gtk::Switch& toggle() { return switch_; }
  Gtk::Label& subtitleLabel() { return subtitle_; }

 private:
  std::function<void(bool)> onChanged_;
  Gtk::EventBox text_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 2};
  Gtk::Label title_;
  Gtk::Label subtitle_;
  Gtk::Switch switch_;
  bool showing_ = false;
};

}  // namespace vessa::ui
