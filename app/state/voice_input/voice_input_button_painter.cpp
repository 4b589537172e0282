/*
 * Paints the voice button as a filled circle with one of three marks on it, chosen by the phase:
 * the equaliser glyph, the pulsing bars or the close icon. The pulse phase matters only while
 * recording; elsewhere it is ignored. Cairo's state is saved first and restored last, so the
 * caller's source colour survives.
 */
#include "state/voice_input/voice_input_button_painter.h"

#include <cairo.h>

#include <cmath>
#include <numbers>

#include "state/kit/kit_paint.h"

namespace vessa {

namespace {

// The icon font's "graphic_eq", the equaliser bars; only this button draws it.
constexpr std::string_view kEqualiserGlyph = "\uE1B8";

void paintGlyph(cairo_t* cr, KitText glyph, Argb color, double opacity) {
  glyph.paint(cr, (kVoiceInputButtonSize - glyph.width()) / 2, (kVoiceInputButtonSize - glyph.height()) / 2, color,
              opacity);
}

KitText equaliser(cairo_t* cr) {
  return KitText(cr, kEqualiserGlyph, KitTextStyle{std::string(kitIconFontFamily), kVoiceInputGlyphSize, 400, 0});
}

void paintPulseBars(cairo_t* cr, double phase, Argb color) {
  const double square = kVoiceInputGlyphSize;
  const double left = (kVoiceInputButtonSize - square) / 2;
  const double top = (kVoiceInputButtonSize - square) / 2;
  const double width = square / 7;
  setSourceArgb(cr, color);
  // Four bars and the three gaps between them, each a seventh of the square, fill it exactly: from
  // 9 to 31 across the 40-pixel button.
  for (int i = 0; i < 4; ++i) {
    const double height = voicePulseBarHeight(i, phase) * square;
    const KitRect bar{left + 2 * i * square / 7, top + (square - height) / 2, width, height};
    roundedRectangle(cr, bar, width / 2);
    cairo_fill(cr);
  }
}

}  // namespace

// The sine is scaled to run from 0 to 1, so a bar stays between 0.28 and 0.98 of the square: bar 0
// has 0.63 at phase 0 and 0.98 at 0.25. Phases 0 and 1 give equal heights, so the cycle repeats
// without a jump.
double voicePulseBarHeight(int index, double phase) {
  return 0.28 + 0.70 * (0.5 + 0.5 * std::sin(2 * std::numbers::pi * (phase + 0.6 * index)));
}

void paintVoiceInputButton(cairo_t* cr, VoiceInputPhase phase, double pulsePhase, const ColorScheme& colors) {
  cairo_save(cr);
  const double radius = kVoiceInputButtonSize / 2;
  setSourceArgb(cr, colors.secondaryContainer);
  cairo_arc(cr, radius, radius, radius, 0, 2 * std::numbers::pi);
  cairo_fill(cr);
  const Argb foreground = colors.onSecondaryContainer;
  switch (phase) {
    case VoiceInputPhase::idle:
    case VoiceInputPhase::stopping:
      paintGlyph(cr, equaliser(cr), foreground, 1);
      break;
    case VoiceInputPhase::starting:
      paintGlyph(cr, equaliser(cr), foreground, 0.45);
      break;
    case VoiceInputPhase::recording:
      paintPulseBars(cr, pulsePhase, foreground);
      break;
    case VoiceInputPhase::cancelArmed:
      paintGlyph(cr, KitText::icon(cr, KitIcon::close, kVoiceInputGlyphSize), colors.error, 1);
      break;
  }
  cairo_restore(cr);
}

}  // namespace vessa
