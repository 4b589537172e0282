#include "ui/settings/settings_rows.h"

#include <gtkmm/cssprovider.h>

#include "state/kit/kit_paint.h"
#include "ui/settings/settings_text.h"

namespace vessa::ui {

namespace {

constexpr double kHoverRadius = 12;

// The button's own frame and padding would sit around the painted row.
void dropButtonChrome(Gtk::Widget& widget) {
  auto css = Gtk::CssProvider::create();
  css->load_from_data(
      "button { padding: 0; margin: 0; border: none; box-shadow: none; background: none; min-height: 0; }");
  widget.get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void styleRowText(Gtk::Label& title, Gtk::Label& subtitle, const AppTheme& theme) {
  const auto& scheme = theme.colorScheme;
  styleLabel(title, theme, SettingsText::title, scheme.onSurface);
  title.set_xalign(0);
  title.set_line_wrap(true);
  styleLabel(subtitle, theme, SettingsText::body, scheme.onSurfaceVariant);
  subtitle.set_xalign(0);
  subtitle.set_line_wrap(true);
}

}  // namespace

Gtk::Label* settingsHeading(const AppTheme& theme, const std::string& text) {
  auto* heading = Gtk::make_managed<Gtk::Label>(text);
  styleLabel(*heading, theme, SettingsText::label, theme.colorScheme.primary);
  heading->set_xalign(0);
  heading->set_margin_start(16);
  heading->set_margin_end(16);
  heading->set_margin_top(20);
  heading->set_margin_bottom(4);
  return heading;
}

Gtk::Label* settingsNote(const AppTheme& theme, const std::string& text) {
  auto* note = Gtk::make_managed<Gtk::Label>(text);
  styleLabel(*note, theme, SettingsText::small, theme.colorScheme.onSurfaceVariant);
  note->set_xalign(0);
  note->set_line_wrap(true);
  note->set_margin_start(16);
  note->set_margin_end(16);
  note->set_margin_top(4);
  note->set_margin_bottom(4);
  return note;
}

SettingsTapRow::SettingsTapRow(std::function<AppTheme()> theme, Content content) : theme_(std::move(theme)) {
  set_relief(Gtk::RELIEF_NONE);
  dropButtonChrome(*this);
  const auto shown = theme_();
  const auto& scheme = shown.colorScheme;
  row_.set_margin_start(16);
  row_.set_margin_end(16);
  row_.set_margin_top(12);
  row_.set_margin_bottom(12);
  styleGlyph(icon_, content.icon, 22, scheme.onSurfaceVariant);
  icon_.set_valign(Gtk::ALIGN_CENTER);
  title_.set_text(content.title);
  styleRowText(title_, subtitle_, shown);
  column_.set_valign(Gtk::ALIGN_CENTER);
  column_.pack_start(title_, Gtk::PACK_SHRINK);
  column_.pack_start(subtitle_, Gtk::PACK_SHRINK);
  row_.pack_start(icon_, Gtk::PACK_SHRINK);
  row_.pack_start(column_, Gtk::PACK_EXPAND_WIDGET);
  if (content.opensExternally) {
    styleGlyph(trailing_, KitIcon::openInNew, 18, scheme.onSurfaceVariant);
    trailing_.set_valign(Gtk::ALIGN_CENTER);
    row_.pack_start(trailing_, Gtk::PACK_SHRINK);
  }
  add(row_);
  row_.show_all();
  subtitle_.set_no_show_all(true);
  setSubtitle(content.subtitle.value_or(""));
  get_accessible()->set_name(content.title);
}

void SettingsTapRow::setSubtitle(const std::string& subtitle) {
  subtitle_.set_text(subtitle);
  subtitle_.set_visible(!subtitle.empty());
  get_accessible()->set_description(subtitle);
}

bool SettingsTapRow::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (hovered_ || has_visible_focus()) {
    auto* context = cr->cobj();
    roundedRectangle(context, {0, 0, double(get_allocated_width()), double(get_allocated_height())}, kHoverRadius);
    setSourceArgb(context, theme_().colorScheme.onSurface, 0.06);
    cairo_fill(context);
  }
  propagate_draw(row_, cr);
  return true;
}

bool SettingsTapRow::on_enter_notify_event(GdkEventCrossing* event) {
  hovered_ = true;
  queue_draw();
  return Gtk::Button::on_enter_notify_event(event);
}

bool SettingsTapRow::on_leave_notify_event(GdkEventCrossing* event) {
  hovered_ = false;
  queue_draw();
  return Gtk::Button::on_leave_notify_event(event);
}

SettingsSwitchRow::SettingsSwitchRow(const AppTheme& theme, const std::string& title, const std::string& subtitle,
                                     Layout layout, std::function<void(bool)> onChanged)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12), onChanged_(std::move(onChanged)) {
  const int across = layout.padded ? 16 : 0;
  const int along = layout.dense ? 4 : 8;
  set_margin_start(across);
  set_margin_end(across);
  set_margin_top(along);
  set_margin_bottom(along);
  title_.set_text(title);
  subtitle_.set_text(subtitle);
  styleRowText(title_, subtitle_, theme);
  column_.set_valign(Gtk::ALIGN_CENTER);
  column_.pack_start(title_, Gtk::PACK_SHRINK);
  column_.pack_start(subtitle_, Gtk::PACK_SHRINK);
  text_.add(column_);
  text_.signal_button_release_event().connect([this](GdkEventButton* event) {
    if (event->button != 1 || !switch_.is_sensitive()) return false;
    switch_.set_active(!switch_.get_active());
    return true;
  });
  switch_.set_valign(Gtk::ALIGN_CENTER);
  switch_.get_accessible()->set_name(title);
  switch_.get_accessible()->set_description(subtitle);
  pack_start(text_, Gtk::PACK_EXPAND_WIDGET);
  pack_start(switch_, Gtk::PACK_SHRINK);
  show_all_children();
  switch_.property_active().signal_changed().connect([this] {
    if (showing_ || !onChanged_) return;
    onChanged_(switch_.get_active());
  });
}

void SettingsSwitchRow::setSubtitle(const std::string& subtitle) {
  subtitle_.set_text(subtitle);
  switch_.get_accessible()->set_description(subtitle);
}

void SettingsSwitchRow::setState(bool value, bool enabled) {
  showing_ = true;
  switch_.set_active(value);
  showing_ = false;
  switch_.set_sensitive(enabled);
}

}  // namespace vessa::ui
