#include "ui/frame_bars/vessa_app_bar_logo.h"

#include <cmath>

#include "state/frame_bars/vessa_logo_glyph.h"
#include "state/kit/bars/app_bar_logo_painter.h"
#include "ui/ui_scale/ui_scale_scope.h"

namespace vessa::ui {

namespace {

// The kit's gap between the mark and the title.
constexpr double kGap = 6;

}  // namespace

VessaAppBarLogo::VessaAppBarLogo(std::function<AppTheme()> theme, double size, double offset,
                                 std::filesystem::path assets)
    : theme_(std::move(theme)), size_(size), offset_(offset), assets_(std::move(assets)) {
  set_name("vessa-app-bar-logo");
  set_valign(Gtk::ALIGN_CENTER);
}

void VessaAppBarLogo::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = natural = UiScaleScope::pixelsOf(*this, size_ + kGap);
}

void VessaAppBarLogo::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = UiScaleScope::pixelsOf(*this, size_ + 2 * offset_);
}

bool VessaAppBarLogo::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double scale = UiScaleScope::factorOf(*this);
  cr->scale(scale, scale);
  cr->translate(0, offset_);
  const auto color = theme_().colorScheme.onSurface;
  if (auto* glyph = vessaLogoGlyph(assets_)) {
    paintVessaLogoGlyph(cr->cobj(), glyph, size_, color);
  } else {
    // Without the picture the bar keeps the painted product mark.
    paintVessaAppBarLogo(cr->cobj(), size_, color);
  }
  return true;
}

}  // namespace vessa::ui
