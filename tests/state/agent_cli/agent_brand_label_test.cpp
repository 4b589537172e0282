#include "state/agent_cli/agent_brand_label.h"

#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"

namespace vessa {
namespace {

TEST(AgentBrandLabel, only_antigravity_depends_on_the_catalogue) {
  auto english = lookupAppLocalizations(AppLocale{"en"});
  EXPECT_EQ(brandLabel(AgentBrand::antigravity, nullptr), "antigravity");
  EXPECT_EQ(brandLabel(AgentBrand::antigravity, english.get()), "Antigravity");
  for (auto brand : {AgentBrand::claude, AgentBrand::codex, AgentBrand::grok, AgentBrand::zai, AgentBrand::deepseek,
                     AgentBrand::pi, AgentBrand::omp}) {
    EXPECT_EQ(brandLabel(brand, nullptr), brandLabel(brand, english.get())) << enumName(brand);
  }
  EXPECT_EQ(agentBrandLabel(AgentKind::claude, "glm-5"), "Z.ai");
  EXPECT_EQ(agentBrandLabel(AgentKind::pi, std::nullopt, PiFlavor::omp), "OMP");
}

}  // namespace
}  // namespace vessa
