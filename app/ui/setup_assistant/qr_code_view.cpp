/*
 * Encodes a text into a grid of modules when the text is set, and paints that grid on each draw.
 * The side length in modules ties the two together: it gives the size the widget asks for, and at
 * zero only the white square is painted. Redraws and resizes reuse the grid without encoding
 * again.
 */
#include "ui/setup_assistant/qr_code_view.h"

#include <qrencode.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/memory/c_handle.h"
#include "state/kit/kit_paint.h"

namespace vessa::ui {

namespace {

constexpr double kMargin = 6;
constexpr double kRadius = 8;

}  // namespace

QrCodeView::QrCodeView(int modulePixels) : modulePixels_(modulePixels) {
  set_name("setup-qr-code");
  get_accessible()->set_role(Atk::ROLE_IMAGE);
}

void QrCodeView::setText(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  // Cleared before encoding, so a text that cannot be encoded leaves no code rather than the
  // previous one.
  width_ = 0;
  modules_.clear();
  const std::unique_ptr<QRcode, ReleaseWith<QRcode_free>> code(QRcode_encodeString8bit(text_.c_str(), 0, QR_ECLEVEL_M));
  if (code != nullptr) {
    width_ = code->width;
    modules_.resize(static_cast<std::size_t>(width_ * width_));
    // Bit 0 of each byte is the module's colour; the others say what kind it is.
    for (std::size_t index = 0; index < modules_.size(); ++index) modules_[index] = (code->data[index] & 1) != 0;
  }
  queue_resize();
}

void QrCodeView::get_preferred_width_vfunc(int& minimum, int& natural) const {
  // A code of 25 modules at 4 pixels asks for 25 * 4 + 12 = 112 pixels.
  minimum = natural = width_ * modulePixels_ + static_cast<int>(2 * kMargin);
}

void QrCodeView::get_preferred_height_vfunc(int& minimum, int& natural) const {
  get_preferred_width_vfunc(minimum, natural);
}

bool QrCodeView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  cairo_t* context = cr->cobj();
  const double side = std::min(get_allocated_width(), get_allocated_height());
  const double left = (get_allocated_width() - side) / 2;
  const double top = (get_allocated_height() - side) / 2;
  roundedRectangle(context, {left, top, side, side}, kRadius);
  cairo_set_source_rgb(context, 1, 1, 1);
  cairo_fill(context);
  if (width_ == 0) return true;
  // Whole pixels per module keep the edges sharp; what is left is centred.
  const double module = std::max(1.0, std::floor((side - 2 * kMargin) / width_));
  // In a side of 120, 25 modules get floor(108 / 25) = 4 pixels each, and the inset is (120 - 100)
  // / 2 = 10.
  const double inset = (side - module * width_) / 2;
  cairo_set_source_rgb(context, 0, 0, 0);
  for (int row = 0; row < width_; ++row) {
    for (int column = 0; column < width_; ++column) {
      if (!isDark(column, row)) continue;
      cairo_rectangle(context, std::round(left + inset) + column * module, std::round(top + inset) + row * module,
                      module, module);
    }
  }
  cairo_fill(context);
  return true;
}

}  // namespace vessa::ui
