/*
 * Makes a wrapping label whose font and text colour are fixed at construction, and paints a tinted
 * fill behind it on each draw.
 */
#include "ui/file_preview/truncated_banner.h"

#include "state/kit/kit_paint.h"
#include "ui/kit/label_attributes.h"

namespace vessa::ui {
namespace {

constexpr double kSmallBodySize = 12;
constexpr int kInset = 12;

}  // namespace

TruncatedBanner::TruncatedBanner(std::function<AppTheme()> theme, const std::string& text)
    : Gtk::Label(text), theme_(std::move(theme)) {
  set_name("preview-truncated-banner");
  set_xalign(0);
  set_line_wrap(true);
  set_margin_start(kInset);
  set_margin_end(kInset);
  set_margin_top(6);
  set_margin_bottom(6);
  const AppTheme shown = theme_();
  setLabelAttributes(*this, {.family = shown.fontFamily, .size = kSmallBodySize}, shown.colorScheme.onSurface);
  // Connected with false, so the fill is painted before the label's own text; returning false then
  // lets that text be drawn. The theme is asked again here each time.
  signal_draw().connect(
      [this](const Cairo::RefPtr<Cairo::Context>& cr) {
        setSourceArgb(cr->cobj(), theme_().colorScheme.secondaryContainer, 0.5);
        cr->paint();
        return false;
      },
      false);
}

}  // namespace vessa::ui
