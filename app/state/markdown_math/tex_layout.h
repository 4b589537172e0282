#pragma once

#include <cairo.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/markdown_math/tex_parser.h"
#include "theme/cam16.h"

typedef struct _PangoLayout PangoLayout;

namespace vessa {

// Inline math is set in text style (limits beside operators, small
// fractions); display math in display style.
enum class TexMathStyle { display, text };

struct TexPlacedBox;

// A typeset piece: a glyph of the math font, a filled rule, a run of text
// (\text), or a list of placed pieces. Extents are in pixels from the
// baseline; a child's y grows downwards from its parent's baseline.
struct TexBox {
  enum class Kind { list, glyph, rule, text };
  Kind kind = Kind::list;
  double width = 0, ascent = 0, descent = 0;
  unsigned glyph = 0;
  double size = 0;
  std::shared_ptr<PangoLayout> text;
  std::vector<TexPlacedBox> children;
  double height() const { return ascent + descent; }
};

struct TexPlacedBox {
  double x = 0, y = 0;
  TexBox box;
};

struct TexTypesetOptions {
  TexMathStyle style = TexMathStyle::text;
  // Pixels per em of the surrounding text.
  double size = 16;
  // The family \text is set in, as the surrounding text's.
  std::string textFamily = "Serif";
};

struct TexTypesetResult;

// A formula laid out once, measured and painted any number of times.
class TexFormula {
 public:
  // The source typeset, or an error: outside the subset, past the bounds,
  // a character the math font lacks, or the font not installed.
  static TexTypesetResult typeset(std::string_view tex, const TexTypesetOptions& options);

  double width() const { return box_.width; }
  double ascent() const { return box_.ascent; }
  double descent() const { return box_.descent; }
  double height() const { return box_.height(); }
  const TexBox& box() const { return box_; }
  // Paints with the baseline's left end at (x, baseline).
  void paint(cairo_t* cr, double x, double baseline, Argb color) const;

 private:
  explicit TexFormula(TexBox box) : box_(std::move(box)) {}
  TexBox box_;
};

struct TexTypesetResult {
  std::optional<TexFormula> formula;
  TexError error;
};

}  // namespace vessa
