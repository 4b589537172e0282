#pragma once

// What both halves of the mission are drawn with: the surface, the large
// icon and the text styles of the setup assistant they continue.

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <string>

#include "state/kit/kit_icon.h"
#include "theme/app_theme.h"

namespace vessa::ui {

// A scrolled column on the window's surface colour, 24 around.
class MissionSurface : public Gtk::ScrolledWindow {
 public:
  explicit MissionSurface(std::function<AppTheme()> theme);
  Gtk::Box& column() { return column_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  std::function<AppTheme()> theme_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 12};
};

class MissionIcon : public Gtk::DrawingArea {
 public:
  MissionIcon(KitIcon icon, double size, std::function<AppTheme()> theme);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  KitIcon icon_;
  double size_;
  std::function<AppTheme()> theme_;
};

enum class MissionText { title, body, caption, error };
// A left-aligned wrapping label of `kind`; captions are kept to two lines.
Gtk::Label* missionLabel(const std::string& text, MissionText kind, const AppTheme& theme);
void setMissionText(Gtk::Label& label, const std::string& text, MissionText kind, const AppTheme& theme);

}  // namespace vessa::ui
