/*
 * Checks which icon stands for an agent and how that icon is painted. brandIconChoice first
 * settles on a drawn mark or a picture from the agent, brand, model and flavour, and
 * paintAgentBrandIcon then draws the choice with a set of pictures. The tests compare choices
 * directly, paintings with stored golden images, and single pixels where pictures are missing. The
 * last test turns to the golden comparison itself and what it leaves behind on a mismatch.
 */
#include "theme/agent_brand_painter.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include "support/golden_image.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"
#include "test_paths.h"

namespace vessa {
namespace {

const std::filesystem::path goldens = VESSA_TESTS_DIR + "/theme/goldens";

// The shipped pictures are built on first use and then shared by the tests that paint with them.
const BrandPictures& pictures() {
  static const BrandPictures shipped(VESSA_TESTS_DIR + "/../assets/icons");
  return shipped;
}

TEST(AgentBrandIcon, a_brand_mark_wins_over_the_agent_and_pictures_follow_the_agent) {
  struct Case {
    const char* name;
    AgentKind agent;
    std::optional<AgentBrand> brand;
    std::optional<std::string_view> model;
    std::optional<PiFlavor> flavor;
    BrandIconChoice expected;
  };
  // The model can select a mark for claude, in upper or lower case, but grok keeps its own picture
  // on the same model. An explicit brand does not always win: antigravity keeps its mark when
  // given the Claude brand, and pi with the Grok brand in the omp flavour gets the omp picture
  // instead of the omp mark.
  const Case cases[] = {
      {"codex given the DeepSeek brand", AgentKind::codex, AgentBrand::deepseek, {}, {}, {BrandMark::deepseek}},
      {"pi in the omp flavour", AgentKind::pi, {}, {}, PiFlavor::omp, {BrandMark::omp}},
      {"claude on GLM", AgentKind::claude, {}, "GLM-5", {}, {BrandMark::zai}},
      {"plain pi", AgentKind::pi, {}, {}, {}, {BrandMark::pi}},
      {"antigravity", AgentKind::antigravity, {}, {}, {}, {BrandMark::antigravity}},
      {"claude", AgentKind::claude, {}, {}, {}, {std::nullopt, BrandPicture::claude, 1.2}},
      {"codex", AgentKind::codex, {}, "gpt-5", {}, {std::nullopt, BrandPicture::codex, 1.0, true}},
      {"grok on glm", AgentKind::grok, {}, "glm-5", {}, {std::nullopt, BrandPicture::grok}},
      {"pi given the Grok brand, omp flavour", AgentKind::pi, AgentBrand::grok, {}, PiFlavor::omp,
       {std::nullopt, BrandPicture::omp}},
      {"antigravity given the Claude brand", AgentKind::antigravity, AgentBrand::claude, {}, {},
       {BrandMark::antigravity}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(brandIconChoice(c.agent, c.brand, c.model, c.flavor), c.expected) << c.name;
  }
}

// One icon per brand, as the launcher and the session list draw it.
TEST(AgentBrandIcon, every_brand_matches_its_golden_at_20_and_22) {
  struct Case {
    const char* name;
    AgentKind agent;
    std::optional<std::string_view> model;
    std::optional<PiFlavor> flavor;
  };
  const Case cases[] = {
      {"claude", AgentKind::claude, {}, {}},         {"codex", AgentKind::codex, {}, {}},
      {"grok", AgentKind::grok, {}, {}},             {"zai", AgentKind::claude, "glm-5.2", {}},
      {"deepseek", AgentKind::codex, "deepseek-v4-flash", {}}, {"pi", AgentKind::pi, {}, {}},
      {"omp", AgentKind::pi, {}, PiFlavor::omp},     {"antigravity", AgentKind::antigravity, {}, {}},
  };
  for (int size : {20, 22}) {
    for (const auto& c : cases) {
      // No brand is passed, so the zai and deepseek icons must follow from the model name alone.
      auto choice = brandIconChoice(c.agent, std::nullopt, c.model, c.flavor);
      auto golden = goldens / ("agent_brand_" + std::string(c.name) + "_" + std::to_string(size) + ".png");
      EXPECT_TRUE(test::matchesGolden(golden, size, [&](cairo_t* cr) { paintAgentBrandIcon(cr, choice, size, pictures()); }));
    }
  }
}

TEST(AgentBrandIcon, codex_given_the_deepseek_brand_draws_the_deepseek_mark_not_the_tinted_picture) {
  // The brand is given directly here, without a model, and must lead to the same golden that the
  // test above reaches through a model name.
  auto choice = brandIconChoice(AgentKind::codex, AgentBrand::deepseek);
  EXPECT_TRUE(test::matchesGolden(goldens / "agent_brand_deepseek_22.png", 22,
                                  [&](cairo_t* cr) { paintAgentBrandIcon(cr, choice, 22, pictures()); }, 0));
  // The painting must also differ from the codex golden; otherwise the match above could not tell
  // the two icons apart.
  EXPECT_FALSE(test::matchesGolden(goldens / "agent_brand_codex_22.png", 22,
                                   [&](cairo_t* cr) { paintAgentBrandIcon(cr, choice, 22, pictures()); }));
}

TEST(AgentBrandIcon, a_missing_picture_leaves_the_circle_clear_and_the_pi_mark_white) {
  test::TempDir empty;
  // The directory is empty, so no picture can be found in it.
  const BrandPictures none(empty.path());
  // Paints on a fresh surface, which cairo creates fully transparent, and returns one pixel as
  // premultiplied ARGB.
  auto painted = [&](const BrandIconChoice& choice, int x, int y) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 22, 22);
    cairo_t* cr = cairo_create(surface);
    paintAgentBrandIcon(cr, choice, 22, none);
    cairo_destroy(cr);
    // Cairo may still hold drawing back, so it has to be flushed before the bytes are read
    // directly.
    cairo_surface_flush(surface);
    // The stride is in bytes, so the row is found on the byte pointer before the cast; x then
    // counts whole pixels. The value is copied out before the surface and its memory are
    // destroyed.
    auto pixel = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface) +
                                                        y * cairo_image_surface_get_stride(surface))[x];
    cairo_surface_destroy(surface);
    return pixel;
  };
  // Zero means the centre is still untouched, while the pi mark is drawn without a picture file
  // and so appears even here.
  EXPECT_EQ(painted(brandIconChoice(AgentKind::claude), 11, 11), 0u);
  EXPECT_EQ(painted(brandIconChoice(AgentKind::pi), 11, 11), 0xFFFFFFFFu);
}

TEST(GoldenImage, a_wrong_painting_fails_and_leaves_the_painted_image_and_a_diff) {
  test::TempDir failures;
  test::ScopedEnvironment environment;
  // The mismatch below is deliberate, so its images go to a temporary directory.
  environment.set("VESSA_GOLDEN_FAILURES_DIR", failures.path().string());
  // Cleared so that a value set for the whole test run does not apply to this deliberate mismatch.
  environment.set("VESSA_UPDATE_GOLDENS", std::nullopt);
  auto result = test::matchesGolden(goldens / "agent_brand_claude_20.png", 20, [](cairo_t* cr) {
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_paint(cr);
  });
  EXPECT_FALSE(result);
  // Both files take their names from the golden, with .actual or .diff placed before the
  // extension.
  EXPECT_TRUE(std::filesystem::exists(failures.path() / "agent_brand_claude_20.actual.png"));
  EXPECT_TRUE(std::filesystem::exists(failures.path() / "agent_brand_claude_20.diff.png"));
}

}  // namespace
}  // namespace vessa
