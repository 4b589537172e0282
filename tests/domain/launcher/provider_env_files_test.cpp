/*
 * Checks how provider keys reach their env files and how the probe for installed pi flavours
 * steers a launch. A write is a command plus separate input, and the key may appear only in the
 * input. Probe output is parsed to an optional set, which decides the launched flavour and whether
 * a choice is shown.
 */
#include "domain/launcher/provider_env_files.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vessa {
namespace {

TEST(ProviderEnvFiles, keys_travel_only_on_standard_input) {
  const std::string key = "sk-very-secret";
  for (const auto& write : {zaiEnvFileWrite(key, "https://api.z.ai/api/anthropic"), deepseekEnvFileWrite(key)}) {
    EXPECT_EQ(write.command.find(key), std::string::npos) << write.command;
    EXPECT_NE(write.input.find(key), std::string::npos);
  }
}

TEST(PiFlavorChoice, one_installed_flavour_decides_and_hides_the_choice) {
  using F = PiFlavor;
  struct Case {
    const char* output;
    std::optional<PiFlavors> installed;
    PiFlavor launched;  // when the user chose omp
    bool choiceVisible;
  };
  // Without the closing marker the result is nullopt, while pi=11 is complete but not exactly 1
  // and gives an empty set. Both keep the user's omp; a set of one flavour overrides it.
  const std::vector<Case> cases = {
      {"pi=1\nomp=0\n###PI_FLAVORS_OK\n", PiFlavors{F::pi}, F::pi, false},
      {"pi=11\nomp=0\n###PI_FLAVORS_OK\n", PiFlavors{}, F::omp, true},
      {"pi=1\r\nomp=1\r\n###PI_FLAVORS_OK\r\n", PiFlavors{F::pi, F::omp}, F::omp, true},
      {"pi=1\nomp=1\n", std::nullopt, F::omp, true},
      {"", std::nullopt, F::omp, true},
  };
  for (const auto& c : cases) {
    const auto installed = parsePiFlavorProbe(c.output);
    EXPECT_EQ(installed, c.installed) << c.output;
    EXPECT_EQ(resolvePiFlavor(F::omp, installed), c.launched) << c.output;
    EXPECT_EQ(piFlavorChoiceVisible(installed), c.choiceVisible) << c.output;
  }
}

}  // namespace
}  // namespace vessa
