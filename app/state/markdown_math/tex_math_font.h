#pragma once

#include <cairo.h>
#include <hb-ot.h>
#include <hb.h>

#include <optional>
#include <vector>

#include "state/markdown_math/harfbuzz_owned.h"

namespace vessa {

// One glyph as the typesetter measures it, in pixels at some size: its
// advance, its ink above and below the baseline, and its italic correction.
struct TexGlyphMetrics {
  double advance = 0;
  double ascent = 0;
  double descent = 0;
  double italic = 0;
};

// A piece of a stretched delimiter: a glyph whose ink bottom sits `offset`
// pixels above the bottom of the whole.
struct TexGlyphPiece {
  hb_codepoint_t glyph = 0;
  double offset = 0;
};

// The OpenType math font the typesetter draws with ("DejaVu Math TeX Gyre"),
// loaded once and read from any thread. Sizes are in pixels per em.
class TexMathFont {
 public:
  // None when the font file is missing or has no MATH table.
  static const TexMathFont* shared();

  std::optional<hb_codepoint_t> glyph(char32_t codepoint) const;
  TexGlyphMetrics metrics(hb_codepoint_t glyph, double size) const;
  // A math constant in pixels (or a percentage, for the percent constants).
  double constant(hb_ot_math_constant_t which, double size) const;
  double percent(hb_ot_math_constant_t which) const;
  // Where an accent above the glyph attaches, from its left edge.
  double topAccentAttachment(hb_codepoint_t glyph, double size) const;
  // The first vertical variant of `glyph` at least `height` tall (ink top to
  // bottom), else the pieces of its assembly built to that height, else the
  // largest variant. Each piece is a glyph; one piece means a variant.
  std::vector<TexGlyphPiece> verticalVariant(hb_codepoint_t glyph, double height, double size) const;
  // The first vertical variant of `glyph` at least `height` tall, else its
  // largest: large operators come in sizes, not assemblies.
  hb_codepoint_t largerVariant(hb_codepoint_t glyph, double height, double size) const;
  // Adds the glyph's outline at (x, baseline y) to the current path.
  void appendOutline(cairo_t* cr, hb_codepoint_t glyph, double x, double y, double size) const;

  TexMathFont(const TexMathFont&) = delete;
  TexMathFont& operator=(const TexMathFont&) = delete;

 private:
  TexMathFont(HbFacePtr face, HbFontPtr font);
  double toPixels(hb_position_t units, double size) const { return static_cast<double>(units) * size / upem_; }

  HbFacePtr face_;
  HbFontPtr font_;
  double upem_;
};

}  // namespace vessa
