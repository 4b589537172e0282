#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "domain/agent_cli/agent_brand.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace vessa {

// The pictures under assets/icons/, one per file name.
enum class BrandPicture { claude, codex, grok, pi, omp, zai, deepseek };
// The brands drawn as rounded-square marks rather than round pictures.
enum class BrandMark { zai, deepseek, pi, omp, antigravity };

// What an agent's brand icon shows: the brand's mark, or else a round
// picture chosen by the agent kind.
struct BrandIconChoice {
  std::optional<BrandMark> mark;
  BrandPicture picture = BrandPicture::claude;
  // Around the centre, before the circle clips it.
  double pictureScale = 1.0;
  // Through the fixed colour matrix of the Codex picture.
  bool tinted = false;
  bool operator==(const BrandIconChoice&) const = default;
};

// An absent brand is derived from the agent, the model and the flavour.
BrandIconChoice brandIconChoice(AgentKind agent, std::optional<AgentBrand> brand = std::nullopt,
                                std::optional<std::string_view> model = std::nullopt,
                                std::optional<PiFlavor> piFlavor = std::nullopt);

// The brand pictures, read once from a folder of PNG files. A missing or
// unreadable file is logged and leaves its picture out; painters then draw
// nothing in its place. Used on one thread, as Cairo surfaces are.
class BrandPictures {
 public:
  explicit BrandPictures(const std::filesystem::path& folder);
  ~BrandPictures();
  BrandPictures(const BrandPictures&) = delete;
  BrandPictures& operator=(const BrandPictures&) = delete;

  cairo_surface_t* picture(BrandPicture which) const;
  // The Codex picture through the colour matrix, made on first use.
  cairo_surface_t* tintedCodex() const;

 private:
  struct Surfaces;
  std::unique_ptr<Surfaces> surfaces_;
};

// Both paint a square of `size` at the origin of `cr`, leaving its state as
// it was.
void paintBrandMark(cairo_t* cr, BrandMark mark, double size, const BrandPictures& pictures);
void paintAgentBrandIcon(cairo_t* cr, const BrandIconChoice& choice, double size, const BrandPictures& pictures);

}  // namespace vessa
