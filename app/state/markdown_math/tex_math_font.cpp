/*
 * Loads one OpenType math font through HarfBuzz and answers a typesetter's questions about it in
 * pixels: glyph lookup, ink extents, MATH table constants and taller forms of a glyph. Callers get
 * the process-wide instance from shared(), which may be null, and pass an em size in pixels to
 * each call that returns a measurement. For stretched glyphs, verticalVariant picks a glyph or
 * stacks pieces, and appendOutline then adds each chosen glyph to a cairo path. The HarfBuzz font
 * and the table of drawing callbacks are made immutable before they are first handed out.
 */
#include "state/markdown_math/tex_math_font.h"

#include <algorithm>
#include <array>

namespace vessa {
namespace {

// Where fonts-dejavu-extra installs it; the typesetter needs this one font's
// MATH table, not whatever fontconfig would substitute.
constexpr const char* mathFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuMathTeXGyre.ttf";
// A delimiter taller than this many pieces is drawn no taller.
constexpr unsigned maxAssemblyPieces = 400;

// Maps font units to cairo coordinates for the callbacks below. Font y grows upwards and cairo y
// downwards, so py subtracts where px adds.
struct OutlineTarget {
  cairo_t* cr;
  double x, y, scale;
  double px(float fx) const { return x + fx * scale; }
  double py(float fy) const { return y - fy * scale; }
};

void moveTo(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
  auto* t = static_cast<OutlineTarget*>(data);
  cairo_move_to(t->cr, t->px(x), t->py(y));
}
void lineTo(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
  auto* t = static_cast<OutlineTarget*>(data);
  cairo_line_to(t->cr, t->px(x), t->py(y));
}
// Cairo has only cubic curves, so the quadratic is raised a degree: each cubic control point lies
// two thirds of the way from an end point to the quadratic's control point. With start 0, control
// 3 and end 6, the cubic controls are 2 and 4. The start point comes from the draw state, still in
// font units, so it is mapped like the rest.
void quadraticTo(hb_draw_funcs_t*, void* data, hb_draw_state_t* state, float cx, float cy, float x, float y, void*) {
  auto* t = static_cast<OutlineTarget*>(data);
  const float x0 = state->current_x, y0 = state->current_y;
  cairo_curve_to(t->cr, t->px(x0 + 2.0f / 3 * (cx - x0)), t->py(y0 + 2.0f / 3 * (cy - y0)),
                 t->px(x + 2.0f / 3 * (cx - x)), t->py(y + 2.0f / 3 * (cy - y)), t->px(x), t->py(y));
}
void cubicTo(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y, float x,
             float y, void*) {
  auto* t = static_cast<OutlineTarget*>(data);
  cairo_curve_to(t->cr, t->px(c1x), t->py(c1y), t->px(c2x), t->py(c2y), t->px(x), t->py(y));
}
void closePath(hb_draw_funcs_t*, void* data, hb_draw_state_t*, void*) {
  cairo_close_path(static_cast<OutlineTarget*>(data)->cr);
}

hb_draw_funcs_t* outlineFuncs() {
  static hb_draw_funcs_t* funcs = [] {
    hb_draw_funcs_t* f = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(f, moveTo, nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(f, lineTo, nullptr, nullptr);
    hb_draw_funcs_set_quadratic_to_func(f, quadraticTo, nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(f, cubicTo, nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(f, closePath, nullptr, nullptr);
    hb_draw_funcs_make_immutable(f);
    return f;
  }();
  return funcs;
}

}  // namespace

// upem_ reads face_, not the parameter, which has been moved from by then; face_ must therefore
// stay declared before upem_ in the class.
TexMathFont::TexMathFont(HbFacePtr face, HbFontPtr font)
    : face_(std::move(face)), font_(std::move(font)), upem_(static_cast<double>(hb_face_get_upem(face_.get()))) {}

// The lambda runs once, so a failure is remembered too: if the font file is absent or has no MATH
// table, every later call returns null until the process restarts. The face holds its own
// reference to the blob, so the local handle may be dropped.
const TexMathFont* TexMathFont::shared() {
  static const TexMathFont* font = []() -> const TexMathFont* {
    const HbBlobPtr blob(hb_blob_create_from_file_or_fail(mathFontPath));
    if (!blob) return nullptr;
    HbFacePtr face(hb_face_create(blob.get(), 0));
    if (!hb_ot_math_has_data(face.get())) return nullptr;
    HbFontPtr hbFont(hb_font_create(face.get()));
    hb_font_make_immutable(hbFont.get());
    // Lives as long as the process: glyph outlines are read while painting.
    return new TexMathFont(std::move(face), std::move(hbFont));
  }();
  return font;
}

// Glyph 0 is the font's missing-glyph box, so it counts as not found.
std::optional<hb_codepoint_t> TexMathFont::glyph(char32_t codepoint) const {
  hb_codepoint_t id = 0;
  if (!hb_font_get_nominal_glyph(font_.get(), codepoint, &id) || id == 0) return std::nullopt;
  return id;
}

TexGlyphMetrics TexMathFont::metrics(hb_codepoint_t glyph, double size) const {
  TexGlyphMetrics m;
  m.advance = toPixels(hb_font_get_glyph_h_advance(font_.get(), glyph), size);
  hb_glyph_extents_t extents{};
  // HarfBuzz gives the top edge and a height that is negative going down. A top of 700 and a
  // height of -900 put the bottom at -200, a descent of 200. A glyph wholly above the baseline
  // gets a negative descent, and ascent plus descent is still its ink height.
  if (hb_font_get_glyph_extents(font_.get(), glyph, &extents)) {
    m.ascent = toPixels(extents.y_bearing, size);
    m.descent = -toPixels(extents.y_bearing + extents.height, size);
  }
  m.italic = toPixels(hb_ot_math_get_glyph_italics_correction(font_.get(), glyph), size);
  return m;
}

double TexMathFont::constant(hb_ot_math_constant_t which, double size) const {
  return toPixels(hb_ot_math_get_constant(font_.get(), which), size);
}

// Percentage constants are plain ratios, so they must not be scaled by the em size.
double TexMathFont::percent(hb_ot_math_constant_t which) const {
  return static_cast<double>(hb_ot_math_get_constant(font_.get(), which));
}

double TexMathFont::topAccentAttachment(hb_codepoint_t glyph, double size) const {
  return toPixels(hb_ot_math_get_glyph_top_accent_attachment(font_.get(), glyph), size);
}

// Pieces come back bottom to top, each with the offset of its bottom from the start of the stack.
// The glyph itself is tried first, then the font's variants in order, then an assembly; without an
// assembly the last variant is returned even if it falls short of the height.
std::vector<TexGlyphPiece> TexMathFont::verticalVariant(hb_codepoint_t glyph, double height, double size) const {
  const auto inkHeight = [&](hb_codepoint_t g) {
    const TexGlyphMetrics m = metrics(g, size);
    return m.ascent + m.descent;
  };
  std::array<hb_ot_math_glyph_variant_t, 32> variants{};
  unsigned count = variants.size();
  hb_ot_math_get_glyph_variants(font_.get(), glyph, HB_DIRECTION_BTT, 0, &count, variants.data());
  hb_codepoint_t best = glyph;
  if (inkHeight(glyph) >= height) return {{glyph, 0}};
  for (unsigned i = 0; i < count; ++i) {
    best = variants[i].glyph;
    if (inkHeight(best) >= height) return {{best, 0}};
  }

  std::array<hb_ot_math_glyph_part_t, 16> parts{};
  unsigned partCount = parts.size();
  hb_ot_math_get_glyph_assembly(font_.get(), glyph, HB_DIRECTION_BTT, 0, &partCount, parts.data(), nullptr);
  if (partCount == 0 || partCount > parts.size()) return {{best, 0}};
  const double overlap = toPixels(hb_ot_math_get_min_connector_overlap(font_.get(), HB_DIRECTION_BTT), size);
  double fixed = 0, extender = 0;
  unsigned fixedCount = 0, extenderCount = 0;
  for (unsigned i = 0; i < partCount; ++i) {
    const double advance = toPixels(parts[i].full_advance, size);
    if (parts[i].flags & HB_OT_MATH_GLYPH_PART_FLAG_EXTENDER) {
      extender += advance;
      ++extenderCount;
    } else {
      fixed += advance;
      ++fixedCount;
    }
  }
  // Repeats of the extenders: the fewest that reach the height with the
  // connectors overlapping by the least the font allows.
  unsigned repeats = 0;
  // n pieces have n - 1 joints; the zero test keeps the unsigned subtraction from wrapping. With
  // two fixed parts of 10, one extender of 10 and an overlap of 2, the total is 18, 26, then 34,
  // so a height of 28 takes two repeats.
  const auto total = [&](unsigned r) {
    const unsigned pieces = fixedCount + r * extenderCount;
    return fixed + r * extender - (pieces > 0 ? (pieces - 1) * overlap : 0);
  };
  // Without an extender, repeating changes neither the total nor the piece count, and the loop
  // would never end.
  if (extenderCount > 0) {
    while (total(repeats) < height && fixedCount + (repeats + 1) * extenderCount <= maxAssemblyPieces) ++repeats;
  }
  const unsigned pieces = fixedCount + repeats * extenderCount;
  // Spread what overshoots over the joints, never past a connector's length.
  double joint = overlap;
  if (pieces > 1 && total(repeats) > height) {
    // Becomes the shortest connector at either end of any part, since one joint value serves the
    // whole stack. In the example above, the overshoot of 6 over three joints raises the overlap
    // from 2 to 4 and gives exactly 28, provided the connectors are at least 4 long.
    double longest = 1e9;
    for (unsigned i = 0; i < partCount; ++i) {
      longest = std::min({longest, toPixels(parts[i].start_connector_length, size),
                          toPixels(parts[i].end_connector_length, size)});
    }
    joint = std::clamp(overlap + (total(repeats) - height) / (pieces - 1), overlap, std::max(overlap, longest));
  }
  std::vector<TexGlyphPiece> result;
  result.reserve(pieces);
  double offset = 0;
  for (unsigned i = 0; i < partCount; ++i) {
    const bool isExtender = (parts[i].flags & HB_OT_MATH_GLYPH_PART_FLAG_EXTENDER) != 0;
    // Extenders repeat in their own place in the part order, and vanish when the fixed parts
    // already reach the height.
    const unsigned times = isExtender ? repeats : 1;
    for (unsigned k = 0; k < times; ++k) {
      // The part's advance runs from its ink bottom.
      result.push_back({parts[i].glyph, offset});
      offset += toPixels(parts[i].full_advance, size) - joint;
    }
  }
  return result;
}

// Always yields a single glyph, never an assembly: the first variant that reaches the height, else
// the last one listed, or the glyph itself if it has no variants.
hb_codepoint_t TexMathFont::largerVariant(hb_codepoint_t glyph, double height, double size) const {
  std::array<hb_ot_math_glyph_variant_t, 32> variants{};
  unsigned count = variants.size();
  hb_ot_math_get_glyph_variants(font_.get(), glyph, HB_DIRECTION_BTT, 0, &count, variants.data());
  hb_codepoint_t best = glyph;
  for (unsigned i = 0; i < count; ++i) {
    best = variants[i].glyph;
    // The font's size of a variant is its advance, not its ink.
    if (toPixels(variants[i].advance, size) >= height) break;
  }
  return best;
}

// Only adds to cairo's current path, with (x, y) as the glyph's origin on the baseline; filling
// and colour are left to the caller.
void TexMathFont::appendOutline(cairo_t* cr, hb_codepoint_t glyph, double x, double y, double size) const {
  OutlineTarget target{cr, x, y, size / upem_};
  hb_font_get_glyph_shape(font_.get(), glyph, outlineFuncs(), &target);
}

}  // namespace vessa
