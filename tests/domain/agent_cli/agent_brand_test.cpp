/*
 * Checks how agent kind, model name and pi flavour pick a brand, and how brands turn into names
 * and labels.
 */
#include "domain/agent_cli/agent_brand.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(AgentBrand, the_model_prefix_and_the_pi_flavour_pick_the_brand) {
  struct Case {
    const char* name;
    AgentKind agent;
    std::optional<std::string_view> model;
    std::optional<PiFlavor> flavor;
    AgentBrand expected;
  };
  // A model changes the brand only for claude with glm, which gives zai, and for codex with
  // deepseek, which gives deepseek. The prefix ignores case and needs nothing after it, so GLM
  // alone counts, but a leading blank is not trimmed. Other pairs, such as codex with glm, keep
  // the agent's own brand, and for pi the flavour decides, not the model.
  const Case cases[] = {
      {"claude without a model", AgentKind::claude, std::nullopt, std::nullopt, AgentBrand::claude},
      {"claude on glm", AgentKind::claude, "glm-5.2", std::nullopt, AgentBrand::zai},
      {"claude on GLM in capitals", AgentKind::claude, "GLM", std::nullopt, AgentBrand::zai},
      {"a blank before glm is no prefix", AgentKind::claude, " glm", std::nullopt, AgentBrand::claude},
      {"claude on a claude model", AgentKind::claude, "claude-opus-4", std::nullopt, AgentBrand::claude},
      {"codex on DeepSeek in mixed case", AgentKind::codex, "DeepSeek-v4-flash", std::nullopt, AgentBrand::deepseek},
      {"codex on its own model", AgentKind::codex, "gpt-5", std::nullopt, AgentBrand::codex},
      {"codex on glm stays codex", AgentKind::codex, "glm-5", std::nullopt, AgentBrand::codex},
      {"grok on glm stays grok", AgentKind::grok, "glm-5", std::nullopt, AgentBrand::grok},
      {"pi in the omp flavour, any model", AgentKind::pi, "glm-5", PiFlavor::omp, AgentBrand::omp},
      {"pi without a flavour", AgentKind::pi, std::nullopt, std::nullopt, AgentBrand::pi},
      {"pi in the pi flavour", AgentKind::pi, std::nullopt, PiFlavor::pi, AgentBrand::pi},
      {"antigravity", AgentKind::antigravity, "glm", std::nullopt, AgentBrand::antigravity},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(agentBrandOf(c.agent, c.model, c.flavor), c.expected) << c.name;
  }
}

TEST(AgentBrand, names_are_stable_and_labels_fixed_except_antigravity) {
  // Walks the enum by number, so it covers every brand only while the values run from 0 without
  // gaps and antigravity stays last.
  for (int i = 0; i <= static_cast<int>(AgentBrand::antigravity); ++i) {
    auto brand = static_cast<AgentBrand>(i);
    EXPECT_EQ(agentBrandByName(enumName(brand)), brand);
  }
  EXPECT_EQ(enumName(AgentBrand::zai), "zai");
  // The lookup by name is exact about case, unlike the model prefix.
  EXPECT_EQ(agentBrandByName("Zai"), std::nullopt);
  EXPECT_EQ(fixedBrandLabel(AgentBrand::zai), "Z.ai");
  EXPECT_EQ(fixedBrandLabel(AgentBrand::deepseek), "DeepSeek");
  EXPECT_EQ(fixedBrandLabel(AgentBrand::omp), "OMP");
  EXPECT_EQ(fixedBrandLabel(AgentBrand::antigravity), std::nullopt);
}

}  // namespace
}  // namespace vessa
