/*
 * Draws the building blocks of the mission screens: a scrolled column on a painted surface, a
 * large icon and labels in four text styles. The two widgets ask their theme function on each
 * draw, so a repaint picks up a changed theme. Labels get their colours from the theme passed to
 * setMissionText, so a theme change needs another call for each label.
 */
#include "ui/host_mission_pane/mission_view_parts.h"

#include "state/kit/kit_paint.h"
#include "state/kit/pulse/pulse_painter.h"
#include "ui/setup_assistant/setup_step_parts.h"

namespace vessa::ui {

MissionSurface::MissionSurface(std::function<AppTheme()> theme) : theme_(std::move(theme)) {
  set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  set_app_paintable(true);
  column_.set_border_width(24);
  add(column_);
}

bool MissionSurface::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // The colour goes down first, because the base class then draws the scrolled content over it.
  setSourceArgb(cr->cobj(), theme_().colorScheme.surface);
  cr->paint();
  return Gtk::ScrolledWindow::on_draw(cr);
}

MissionIcon::MissionIcon(KitIcon icon, double size, std::function<AppTheme()> theme)
    : icon_(icon), size_(size), theme_(std::move(theme)) {
  set_size_request(static_cast<int>(size), static_cast<int>(size));
  set_halign(Gtk::ALIGN_START);
}

bool MissionIcon::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  paintBreathingIcon(cr->cobj(), icon_, size_, theme_().colorScheme.primary, 1, 1);
  return true;
}

void setMissionText(Gtk::Label& label, const std::string& text, MissionText kind, const AppTheme& theme) {
  const auto& colors = theme.colorScheme;
  switch (kind) {
    case MissionText::title:
      setUpSetupText(label, text, setupHeadlineStyle(theme), colors.onSurface);
      break;
    case MissionText::body:
      setUpSetupText(label, text, setupBodyStyle(theme), withOpacity(colors.onSurface, 0.7));
      break;
    case MissionText::caption:
      setUpSetupText(label, text, setupSmallStyle(theme), colors.onSurfaceVariant);
      // The two-line limit works only on a label that wraps and ellipsizes, so it goes together
      // with the next call.
      label.set_lines(2);
      label.set_ellipsize(Pango::ELLIPSIZE_END);
      break;
    case MissionText::error:
      setUpSetupText(label, text, setupBodyStyle(theme), colors.error);
      break;
  }
}

Gtk::Label* missionLabel(const std::string& text, MissionText kind, const AppTheme& theme) {
  auto* label = Gtk::make_managed<Gtk::Label>();
  setMissionText(*label, text, kind, theme);
  return label;
}

}  // namespace vessa::ui
