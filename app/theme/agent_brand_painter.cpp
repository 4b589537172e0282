/*
 * Chooses an agent's icon, loads the PNG pictures it may need and paints it with Cairo.
 * brandIconChoice settles on a mark or a round picture; paintAgentBrandIcon follows that choice,
 * passing marks on to paintBrandMark and clipping pictures to a circle itself. Pictures of either
 * sort end in paintPicture, which skips a null surface, so a file that failed to load leaves a gap
 * rather than an error. BrandPictures owns the surfaces and must outlive the pointers it lends
 * out.
 */
#include "theme/agent_brand_painter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "core/base/log.h"
#include "theme/cairo_owned.h"

namespace vessa {

namespace {

// In the order of BrandPicture, whose values index the loaded surfaces; a new picture needs the
// same position in both.
constexpr std::array<const char*, 7> pictureFiles{"claude.png", "codex.png", "grok.png", "pi.png",
                                                  "omp.png",    "zai.png",   "deepseek.png"};

// Rows for red, green and blue; no offsets, alpha kept. Each row sums to
// one, so it applies to premultiplied pixels as it stands.
constexpr double codexTint[3][3] = {
    {0.72441, 0.25032, 0.02527},
    {0.07441, 0.90032, 0.02527},
    {0.07441, 0.25032, 0.67527},
};

// Draws the source into a fresh ARGB32 image and recolours that copy, so the pixel loop knows its
// format and the original picture stays as loaded.
CairoSurfacePtr tinted(cairo_surface_t* source) {
  const int width = cairo_image_surface_get_width(source);
  const int height = cairo_image_surface_get_height(source);
  CairoSurfacePtr out(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  {
    // Done drawing before the pixels are read below.
    const CairoPtr cr(cairo_create(out.get()));
    cairo_set_source_surface(cr.get(), source, 0, 0);
    cairo_paint(cr.get());
  }
  // Cairo may hold back drawing; direct access to the pixels needs a flush before it and a
  // mark_dirty after it.
  cairo_surface_flush(out.get());
  unsigned char* data = cairo_image_surface_get_data(out.get());
  const int stride = cairo_image_surface_get_stride(out.get());
  for (int y = 0; y < height; ++y) {
    // The stride is in bytes and may include padding, so rows are found through it and not through
    // the width.
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t pixel = row[x];
      const double alpha = pixel >> 24;
      const double in[3] = {static_cast<double>(pixel >> 16 & 0xFF), static_cast<double>(pixel >> 8 & 0xFF),
                            static_cast<double>(pixel & 0xFF)};
      std::uint32_t mixed = pixel & 0xFF000000u;
      for (int channel = 0; channel < 3; ++channel) {
        double value = codexTint[channel][0] * in[0] + codexTint[channel][1] * in[1] + codexTint[channel][2] * in[2];
        // A premultiplied channel may not exceed its alpha, hence the upper bound. Opaque pure red
        // (255, 0, 0) gives 184.7, 19.0 and 19.0, stored as 0xFFB91313; the shift runs 16, 8, 0
        // for red, green and blue.
        mixed |= static_cast<std::uint32_t>(std::clamp(std::lround(value), 0L, static_cast<long>(alpha)))
                 << (16 - 8 * channel);
      }
      row[x] = mixed;
    }
  }
  cairo_surface_mark_dirty(out.get());
  return out;
}

// Four quarter arcs, clockwise on screen from the top right corner. cairo_arc draws the straight
// edges itself by joining each arc to the previous point; the new sub-path keeps the first arc
// from being joined to an older point.
void roundedSquare(cairo_t* cr, double size, double radius) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, size - radius, radius, radius, -std::numbers::pi / 2, 0);
  cairo_arc(cr, size - radius, size - radius, radius, 0, std::numbers::pi / 2);
  cairo_arc(cr, radius, size - radius, radius, std::numbers::pi / 2, std::numbers::pi);
  cairo_arc(cr, radius, radius, radius, std::numbers::pi, 3 * std::numbers::pi / 2);
  cairo_close_path(cr);
}

enum class Fit { cover, contain };

// The picture fitted into the square and scaled around its centre, inside
// whatever clip is set.
void paintPicture(cairo_t* cr, cairo_surface_t* picture, double size, Fit fit, double scale) {
  if (picture == nullptr) return;
  const double width = cairo_image_surface_get_width(picture);
  const double height = cairo_image_surface_get_height(picture);
  if (width <= 0 || height <= 0) return;
  // A 200 by 100 picture in a square of 50 is scaled by 0.5 for cover, to 100 by 50 with its sides
  // outside the square, and by 0.25 for contain, to 50 by 25 with bands left free.
  const double fitted = fit == Fit::cover ? std::max(size / width, size / height) : std::min(size / width, size / height);
  const double factor = fitted * scale;
  cairo_save(cr);
  // The origin moves to the centre before scaling, so the picture grows evenly on all sides. The
  // source offset below is therefore in picture pixels, not in those of the square.
  cairo_translate(cr, size / 2, size / 2);
  cairo_scale(cr, factor, factor);
  cairo_set_source_surface(cr, picture, -width / 2, -height / 2);
  // The filter belongs to the current source pattern, so it is set after the source; a new source
  // would start with the default one.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
}

// Strokes an upside-down V with a left-to-right gradient. All lengths are fractions of the size;
// with half the line width, 0.09, added around the points, the stroke spans 0.08 to 0.92 across
// and 0.06 to 0.96 down, inside the square.
void paintAntigravity(cairo_t* cr, double size) {
  const double d = size;
  const CairoPatternPtr gradient(cairo_pattern_create_linear(0, 0, size, 0));
  cairo_pattern_add_color_stop_rgb(gradient.get(), 0.0, 0x42 / 255.0, 0x85 / 255.0, 0xF4 / 255.0);
  cairo_pattern_add_color_stop_rgb(gradient.get(), 0.5, 0xEA / 255.0, 0x43 / 255.0, 0x35 / 255.0);
  cairo_pattern_add_color_stop_rgb(gradient.get(), 1.0, 0x34 / 255.0, 0xA8 / 255.0, 0x53 / 255.0);
  cairo_move_to(cr, 0.17 * d, 0.87 * d);
  cairo_line_to(cr, 0.5 * d, 0.15 * d);
  cairo_line_to(cr, 0.83 * d, 0.87 * d);
  cairo_set_line_width(cr, 0.18 * d);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_source(cr, gradient.get());
  cairo_stroke(cr);
}

}  // namespace

// The brand is looked at first. Claude, Codex and Grok have no mark, so for them the agent kind
// picks the picture: agent claude with brand grok still shows the Claude picture.
BrandIconChoice brandIconChoice(AgentKind agent, std::optional<AgentBrand> brand,
                                std::optional<std::string_view> model, std::optional<PiFlavor> piFlavor) {
  switch (brand.value_or(agentBrandOf(agent, model, piFlavor))) {
    case AgentBrand::zai: return {BrandMark::zai};
    case AgentBrand::deepseek: return {BrandMark::deepseek};
    case AgentBrand::pi: return {BrandMark::pi};
    case AgentBrand::omp: return {BrandMark::omp};
    case AgentBrand::antigravity: return {BrandMark::antigravity};
    case AgentBrand::claude:
    case AgentBrand::codex:
    case AgentBrand::grok: break;
  }
  switch (agent) {
    // At scale 1.2 the circle shows the middle 1/1.2, about 83 %, of a square picture's width.
    case AgentKind::claude: return {std::nullopt, BrandPicture::claude, 1.2};
    case AgentKind::codex: return {std::nullopt, BrandPicture::codex, 1.0, true};
    case AgentKind::grok: return {std::nullopt, BrandPicture::grok};
    case AgentKind::pi:
      // An absent flavour compares unequal to omp and so gets the pi picture.
      return {std::nullopt, piFlavor == PiFlavor::omp ? BrandPicture::omp : BrandPicture::pi};
    // No picture is defined for this pair; callers never pass it.
    case AgentKind::antigravity: return {BrandMark::antigravity};
  }
  return {BrandMark::antigravity};
}

// Defined here so that the header needs no Cairo include; a null entry is a picture that could not
// be read.
struct BrandPictures::Surfaces {
  std::array<CairoSurfacePtr, pictureFiles.size()> pictures;
  mutable CairoSurfacePtr tintedCodex;
};

BrandPictures::BrandPictures(const std::filesystem::path& folder) : surfaces_(std::make_unique<Surfaces>()) {
  for (std::size_t i = 0; i < pictureFiles.size(); ++i) {
    const auto path = folder / pictureFiles[i];
    CairoSurfacePtr surface(cairo_image_surface_create_from_png(path.c_str()));
    // On failure Cairo returns an error surface, not null, so the status has to be asked. Skipping
    // the assignment leaves the slot null, which is what the painters test for.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
      logFailure("brand icons", "cannot read " + path.string(), cairo_status_to_string(cairo_surface_status(surface.get())));
      continue;
    }
    surfaces_->pictures[i] = std::move(surface);
  }
}

// Has to stand where Surfaces is complete, since the unique_ptr deletes it.
BrandPictures::~BrandPictures() = default;

cairo_surface_t* BrandPictures::picture(BrandPicture which) const {
  return surfaces_->pictures[static_cast<std::size_t>(which)].get();
}

// Without a Codex picture nothing is cached and the result is null, as it is from picture().
cairo_surface_t* BrandPictures::tintedCodex() const {
  if (!surfaces_->tintedCodex) {
    if (cairo_surface_t* codex = picture(BrandPicture::codex)) surfaces_->tintedCodex = tinted(codex);
  }
  return surfaces_->tintedCodex.get();
}

void paintBrandMark(cairo_t* cr, BrandMark mark, double size, const BrandPictures& pictures) {
  cairo_save(cr);
  // A path the caller left open would otherwise become part of the clip.
  cairo_new_path(cr);
  const double radius = 0.25 * size;
  switch (mark) {
    case BrandMark::zai:
    case BrandMark::deepseek:
      roundedSquare(cr, size, radius);
      cairo_clip(cr);
      paintPicture(cr, pictures.picture(mark == BrandMark::zai ? BrandPicture::zai : BrandPicture::deepseek), size,
                   Fit::contain, 1.0);
      break;
    case BrandMark::omp:
      roundedSquare(cr, size, radius);
      cairo_clip(cr);
      paintPicture(cr, pictures.picture(BrandPicture::omp), size, Fit::cover, 1.0);
      break;
    case BrandMark::pi:
      roundedSquare(cr, size, radius);
      cairo_clip(cr);
      // White goes down first, so it shows through the transparent parts of the picture and in any
      // space around it.
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_paint(cr);
      paintPicture(cr, pictures.picture(BrandPicture::pi), size, Fit::contain, 1.3);
      break;
    case BrandMark::antigravity:
      paintAntigravity(cr, size);
      break;
  }
  cairo_restore(cr);
}

void paintAgentBrandIcon(cairo_t* cr, const BrandIconChoice& choice, double size, const BrandPictures& pictures) {
  if (choice.mark) {
    paintBrandMark(cr, *choice.mark, size, pictures);
    return;
  }
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_arc(cr, size / 2, size / 2, size / 2, 0, 2 * std::numbers::pi);
  cairo_clip(cr);
  // With tinted set, choice.picture is not consulted: the tint exists for the Codex picture alone.
  paintPicture(cr, choice.tinted ? pictures.tintedCodex() : pictures.picture(choice.picture), size, Fit::cover,
               choice.pictureScale);
  cairo_restore(cr);
}

}  // namespace vessa
