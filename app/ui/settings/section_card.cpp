/*
 * Paints a settings section as a flat button with its own background, in place of the one GTK
 * would draw. `setModel` copies the model and updates the name, accessibility texts, icon and
 * labels, while `on_draw` picks the background from the model's selection, the pointer and the
 * keyboard focus. The model is also what a click reports, so a card can be given another section
 * without being rebuilt.
 */
#include "ui/settings/section_card.h"

#include <gtkmm/cssprovider.h>

#include "ui/kit/accessible_id.h"
#include "ui/settings/settings_text.h"

namespace vessa::ui {

namespace {

constexpr double kSelectedRadius = 20;
constexpr double kRadius = 12;
constexpr double kShadowBlur = 6;

// The button's own frame and padding would sit around the painted card.
void dropButtonChrome(Gtk::Widget& widget) {
  auto css = Gtk::CssProvider::create();
  css->load_from_data("button { padding: 0; margin: 0; border: none; box-shadow: none; background: none; min-height: 0; }");
  // A provider added to one widget's style context applies to that widget alone, so other buttons
  // keep their frame.
  widget.get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

SectionCard::SectionCard(std::function<AppTheme()> theme, std::function<void(const std::string&)> onTap)
    : theme_(std::move(theme)), onTap_(std::move(onTap)) {
  set_relief(Gtk::RELIEF_NONE);
  dropButtonChrome(*this);
  // Half the blur, 3, is the margin left for the shadow, and 14 is the padding inside the painted
  // card: 17 in all. It has to follow the inset in `on_draw`.
  row_.set_border_width(static_cast<guint>(14 + kShadowBlur / 2));
  row_.set_spacing(8);
  icon_.set_valign(Gtk::ALIGN_START);
  icon_.set_margin_top(2);
  column_.set_spacing(4);
  title_.set_xalign(0);
  subtitle_.set_xalign(0);
  subtitle_.set_ellipsize(Pango::ELLIPSIZE_END);
  subtitle_.set_single_line_mode(true);
  column_.pack_start(title_, Gtk::PACK_SHRINK);
  column_.pack_start(subtitle_, Gtk::PACK_SHRINK);
  row_.pack_start(icon_, Gtk::PACK_SHRINK);
  row_.pack_start(column_, Gtk::PACK_EXPAND_WIDGET);
  add(row_);
  row_.show_all();
}

void SectionCard::setModel(const SectionCardModel& model) {
  model_ = model;
  set_name("profile-section-" + model.section.id);
  setAccessibleId(*this, "profile-section-" + model.section.id);
  get_accessible()->set_name(model.section.title);
  get_accessible()->set_description(model.section.subtitle);
  const auto theme = theme_();
  const auto& scheme = theme.colorScheme;
  styleGlyph(icon_, model.section.icon, 18, model.selected ? scheme.onPrimaryContainer : scheme.onSurfaceVariant);
  title_.set_text(model.section.title);
  styleLabel(title_, theme, SettingsText::title, scheme.onSurface);
  subtitle_.set_text(model.section.subtitle);
  styleLabel(subtitle_, theme, SettingsText::small, withOpacity(scheme.onSurface, 0.6));
  // Selection changes the painted background, which a change of the label texts alone would not
  // cover.
  queue_draw();
}

bool SectionCard::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const auto& scheme = theme_().colorScheme;
  // Inset by half the blur, so the shadow is drawn inside the allocation.
  const double inset = kShadowBlur / 2;
  // With a blur of 6 the inset is 3, so an allocation of 200 by 60 gives a card of 194 by 54 at
  // (3, 3).
  const KitRect card{inset, inset, get_allocated_width() - 2 * inset, get_allocated_height() - 2 * inset};
  auto* context = cr->cobj();
  if (model_.selected) {
    // A soft shadow: rings of the primary colour fading outwards.
    for (int ring = int(kShadowBlur); ring >= 1; --ring) {
      // Runs from 3 for the outermost ring down to 0.5, and the corner radius grows with it, so
      // the rings stay parallel to the card.
      const double grow = ring / 2.0;
      roundedRectangle(context, {card.x - grow, card.y - grow + 1, card.width + 2 * grow, card.height + 2 * grow},
                       kSelectedRadius + grow);
      // The rings are filled shapes laid over each other at 0.02 each. Six overlap next to the
      // card and only one reaches the outer edge, which makes the fade.
      setSourceArgb(context, scheme.primary, 0.12 / kShadowBlur);
      cairo_fill(context);
    }
    roundedRectangle(context, card, kSelectedRadius);
    setSourceArgb(context, scheme.primaryContainer);
    cairo_fill(context);
  } else if (hovered_ || has_visible_focus()) {
    roundedRectangle(context, card, kRadius);
    // A faint tint for an unselected card; a selected one looks the same with or without the
    // pointer.
    setSourceArgb(context, scheme.onSurface, 0.06);
    cairo_fill(context);
  }
  // The base class's drawing is not called, so the content has to be drawn here, and last, to lie
  // above the background.
  propagate_draw(row_, cr);
  return true;
}

void SectionCard::on_clicked() {
  if (onTap_) onTap_(model_.section.id);
}

bool SectionCard::on_enter_notify_event(GdkEventCrossing* event) {
  hovered_ = true;
  queue_draw();
  // The base handler still runs, since the button keeps its own track of the pointer.
  return Gtk::Button::on_enter_notify_event(event);
}

bool SectionCard::on_leave_notify_event(GdkEventCrossing* event) {
  hovered_ = false;
  queue_draw();
  return Gtk::Button::on_leave_notify_event(event);
}

}  // namespace vessa::ui
