/*
 * Draws a rounded search field and passes its text to onQuery_ on every change. Typing and clear()
 * take the same path: the entry's changed signal calls restyle and then the callback. The icon's
 * colour and the clear button follow the entry's state through restyle, while on_draw paints the
 * bar beneath the children.
 */
#include "ui/virtual_display/mac_apps_search_bar.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <algorithm>

#include "l10n/gen/app_localizations.h"
#include "state/kit/kit_paint.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/icon_button.h"
#include "ui/kit/icon_glyph.h"
#include "ui/kit/label_attributes.h"

namespace vessa::ui {
namespace {

constexpr int kMaxWidth = 360;
constexpr int kMinWidth = 160;
constexpr int kHeight = 44;
// Used for the icon at one end and the clear button at the other, so the centred text sits in the
// middle of the bar.
constexpr int kSlot = 40;
constexpr double kIconSize = 20;

}  // namespace

MacAppsSearchBar::MacAppsSearchBar(const AppLocalizations& texts, std::function<AppTheme()> theme,
                                   std::function<void(const std::string&)> onQuery)
    : theme_(std::move(theme)), onQuery_(std::move(onQuery)) {
  set_name("mac-apps-search-bar");
  set_visible_window(false);
  set_app_paintable(true);
  set_halign(Gtk::ALIGN_CENTER);
  setIconGlyph(icon_, KitIcon::search);
  icon_.set_size_request(kSlot, kSlot);
  // The bar paints the field's background; the entry's own would show as a
  // box inside the rounded bar.
  static const auto bare = [] {
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data("entry { background: none; border: none; box-shadow: none; outline: none; }");
    return provider;
  }();
  entry_.get_style_context()->add_provider(bare, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  entry_.set_has_frame(false);
  entry_.set_alignment(0.5);
  const std::string hint(texts.appsSearchApps());
  entry_.set_placeholder_text(hint);
  entry_.set_input_purpose(Gtk::INPUT_PURPOSE_FREE_FORM);
  // A small request, so that the entry's usual width does not exceed the minimum the bar reports
  // for itself.
  entry_.set_width_chars(1);
  entry_.set_hexpand(true);
  entry_.set_name("mac-apps-search-field");
  setAccessibleId(entry_, "mac-apps-search-field");
  entry_.get_accessible()->set_name(hint);
  clear_ = Gtk::make_managed<IconButton>(std::string(texts.appsClearAppSearch()), KitIcon::close, theme_,
                                         [this] { clear(); });
  clear_->set_name("mac-apps-search-clear");
  setAccessibleId(*clear_, "mac-apps-search-clear");
  // Keeps show_all below from showing the button; restyle alone decides. Its slot keeps 40 pixels
  // either way, so the text does not shift when the button comes and goes.
  clear_->set_no_show_all(true);
  clearSlot_.set_size_request(kSlot, kSlot);
  clearSlot_.pack_start(*clear_, Gtk::PACK_EXPAND_WIDGET);
  row_.pack_start(icon_, Gtk::PACK_SHRINK);
  row_.pack_start(entry_, Gtk::PACK_EXPAND_WIDGET);
  row_.pack_start(clearSlot_, Gtk::PACK_SHRINK);
  row_.set_valign(Gtk::ALIGN_CENTER);
  add(row_);
  // A press anywhere on the bar is a press in the field.
  signal_button_press_event().connect([this](GdkEventButton*) {
    entry_.grab_focus();
    return false;
  });
  entry_.signal_changed().connect([this] {
    restyle();
    if (onQuery_) onQuery_(entry_.get_text());
  });
  // Returning false from the focus handlers lets the entry's own focus handling run as well.
  entry_.signal_focus_in_event().connect([this](GdkEventFocus*) {
    restyle();
    return false;
  });
  entry_.signal_focus_out_event().connect([this](GdkEventFocus*) {
    restyle();
    return false;
  });
  show_all();
  restyle();
}

// Emptying the text fires the changed signal, so onQuery_ gets an empty string without a call
// here. Focus goes back to the entry because restyle hides the button that was pressed.
void MacAppsSearchBar::clear() {
  if (!entry_.get_text().empty()) entry_.set_text("");
  entry_.grab_focus();
}

void MacAppsSearchBar::restyle() {
  const auto& scheme = theme_().colorScheme;
  const bool idle = idleLook();
  setLabelAttributes(icon_, KitTextStyle{.family = std::string(kitIconFontFamily), .size = kIconSize},
                     idle ? scheme.onSurfaceVariant : scheme.primary);
  clear_->set_visible(!entry_.get_text().empty());
  clear_->setForeground(entry_.has_focus() ? scheme.primary : scheme.onSurfaceVariant);
  // on_draw picks its look from idleLook too, so the bar is repainted along with the icon.
  queue_draw();
}

// Fixed figures instead of the children's sizes: the bar may shrink to 160 pixels and, being
// centred, stays at 360 in a wider parent.
void MacAppsSearchBar::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = kMinWidth;
  natural = kMaxWidth;
}

void MacAppsSearchBar::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = kHeight;
}

bool MacAppsSearchBar::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const auto& scheme = theme_().colorScheme;
  const double width = std::min(get_allocated_width(), kMaxWidth);
  const double height = get_allocated_height();
  const KitRect rect{0.5, 0.5, width - 1, height - 1};
  const double radius = height / 2;
  auto* c = cr->cobj();
  if (idleLook()) {
    strokeRoundedBorder(c, rect, radius, withOpacity(scheme.outlineVariant, 0.6), 1);
  } else {
    roundedRectangle(c, rect, radius);
    setSourceArgb(c, scheme.surfaceContainerHighest);
    cairo_fill(c);
    strokeRoundedBorder(c, rect, radius, scheme.primary, 1.5);
  }
  // Comes last, so that the icon, entry and button are drawn over the background.
  return Gtk::EventBox::on_draw(cr);
}

}  // namespace vessa::ui
