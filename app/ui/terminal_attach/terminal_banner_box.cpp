/*
 * Draws a button as a coloured text box and works out its size itself. Measuring the height and
 * painting lay the text out through the same helper, so the height asked for matches the lines
 * painted. Layout runs in unscaled units: pixel widths are divided by the UI scale on the way in,
 * and the results are multiplied by it on the way out.
 */
#include "ui/terminal_attach/terminal_banner_box.h"

#include <algorithm>
#include <cmath>

#include "state/kit/kit_paint.h"
#include "ui/ui_scale/ui_scale_scope.h"

namespace vessa::ui {
namespace {

// Material's orange, shade 900: white text on it stays readable on either
// brightness of the surface.
constexpr Argb kBannerOrange = 0xFFE65100;
constexpr Argb kBannerText = 0xFFFFFFFF;
constexpr double kBannerPadding = 4;
constexpr double kBannerTextSize = 12;
constexpr int kBannerMaxLines = 2;

KitText bannerText(cairo_t* cr, const std::string& text, const std::string& family, double width) {
  KitText laid(cr, text, {family, kBannerTextSize, 400});
  // Padding counts on both sides: a width of 300 leaves 292 for the text. A width of 6 would leave
  // -2, so 1 is used.
  laid.setWidth(std::max(1.0, width - 2 * kBannerPadding), kBannerMaxLines);
  return laid;
}

}  // namespace

TerminalBannerBox::TerminalBannerBox(std::function<AppTheme()> theme) : theme_(std::move(theme)) {
  set_relief(Gtk::RELIEF_NONE);
  set_hexpand(true);
  setText({}, false);
}

void TerminalBannerBox::setText(std::string text, bool actionable) {
  // Compared before the move below takes the argument's content. A change of `actionable` alone
  // leaves the size as it is, so a redraw is enough.
  const bool resized = text != text_;
  text_ = std::move(text);
  actionable_ = actionable;
  set_can_focus(actionable_);
  auto accessible = get_accessible();
  accessible->set_name(text_);
  accessible->set_role(actionable_ ? Atk::ROLE_PUSH_BUTTON : Atk::ROLE_LABEL);
  if (resized) {
    queue_resize();
  } else {
    queue_draw();
  }
}

int TerminalBannerBox::heightFor(int width) const {
  const double scale = UiScaleScope::factorOf(*this);
  const ScratchContext scratch;
  const auto laid = bannerText(scratch.cr, text_, theme_().fontFamily, width / scale);
  // Rounded up so the last line is not cut: a text 15 high at scale 1.25 gives (15 + 8) * 1.25 =
  // 28.75, so 29 pixels.
  return static_cast<int>(std::ceil((laid.height() + 2 * kBannerPadding) * scale));
}

Gtk::SizeRequestMode TerminalBannerBox::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

void TerminalBannerBox::get_preferred_width_vfunc(int& minimum, int& natural) const {
  // As wide as its place: the text wraps into whatever width it gets.
  minimum = UiScaleScope::pixelsOf(*this, 2 * kBannerPadding + kBannerTextSize);
  const ScratchContext scratch;
  const KitText line(scratch.cr, text_, {theme_().fontFamily, kBannerTextSize, 400});
  natural = std::max(minimum, UiScaleScope::pixelsOf(*this, line.width() + 2 * kBannerPadding));
}

void TerminalBannerBox::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
  get_preferred_width_vfunc(minimum, natural);
}

void TerminalBannerBox::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  minimum = natural = heightFor(width);
}

void TerminalBannerBox::get_preferred_height_vfunc(int& minimum, int& natural) const {
  int narrowest = 0, widest = 0;
  get_preferred_width_vfunc(narrowest, widest);
  minimum = natural = heightFor(widest);
}

bool TerminalBannerBox::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double scale = UiScaleScope::factorOf(*this);
  // Back to unscaled units, as scale() below multiplies again: 600 pixels at scale 2 become 300
  // units.
  const double width = get_allocated_width() / scale;
  const double height = get_allocated_height() / scale;
  cr->save();
  cr->scale(scale, scale);
  setSourceArgb(cr->cobj(), kBannerOrange);
  cr->rectangle(0, 0, width, height);
  cr->fill();
  bannerText(cr->cobj(), text_, theme_().fontFamily, width)
      .paint(cr->cobj(), kBannerPadding, kBannerPadding, kBannerText);
  // The base button's drawing is not called, so keyboard focus has to be shown here.
  if (has_visible_focus()) {
    strokeRoundedBorder(cr->cobj(), KitRect{0, 0, width, height}, 0, kBannerText, 1.5);
  }
  cr->restore();
  return true;
}

}  // namespace vessa::ui
