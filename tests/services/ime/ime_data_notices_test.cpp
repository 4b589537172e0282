#include "services/ime/ime_data_notices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/providers/license_registry.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

using ImeDataNotices = test::LoopTest;

std::vector<std::vector<std::string>> packagesOf(const std::vector<LicenseEntry>& entries) {
  std::vector<std::vector<std::string>> packages;
  for (const auto& entry : entries) packages.push_back(entry.packages);
  return packages;
}

// No input-method data ships yet, so the licences page must not gain a
// notice for it: one would credit data the program does not contain.
TEST_F(ImeDataNotices, registering_them_adds_nothing_while_no_input_method_data_is_bundled) {
  const auto before = packagesOf(run(LicenseRegistry::collect()));

  registerImeDataNotices();

  EXPECT_EQ(packagesOf(run(LicenseRegistry::collect())), before);
}

}  // namespace
}  // namespace vessa
