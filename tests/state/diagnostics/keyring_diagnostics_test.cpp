#include "state/diagnostics/keyring_diagnostics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/loop_test.h"

namespace vessa {
namespace {

class KeyringDiagnosticsTest : public test::LoopTest {
 protected:
  // captureKeyringDiagnostic takes a provider's ref, as the form has one.
  inline static const Provider<const Ref> refProvider{"ref", [](Ref ref) { return std::make_shared<const Ref>(ref); }};

  std::vector<std::string> codes() {
    std::vector<std::string> seen;
    for (const auto& failure : *container_.read(keyringDiagnosticsProvider)) seen.push_back(failure.code);
    return seen;
  }

  ProviderContainer container_;
};

TEST_F(KeyringDiagnosticsTest, failures_are_kept_newest_last_with_their_utc_time_and_the_oldest_go_beyond_the_cap) {
  const Ref ref = *container_.read(refProvider);
  captureKeyringDiagnostic(ref, "KeyringLocked", "The login keyring is locked");
  advance(seconds(5));
  captureKeyringDiagnostic(ref, "SecretServiceUnavailable", "no bus");
  const auto kept = *container_.read(keyringDiagnosticsProvider);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].message, "The login keyring is locked");
  EXPECT_EQ(kept[1].at - kept[0].at, seconds(5));
  EXPECT_TRUE(kept[1].at.isUtc());
  EXPECT_EQ(kept[1].at, clock().now());

  for (std::size_t i = 0; i < KeyringDiagnostics::kKept; ++i) captureKeyringDiagnostic(ref, std::to_string(i), "m");
  const auto codesNow = codes();
  ASSERT_EQ(codesNow.size(), KeyringDiagnostics::kKept);
  EXPECT_EQ(codesNow.front(), "0") << "the two oldest should have gone";
  EXPECT_EQ(codesNow.back(), std::to_string(KeyringDiagnostics::kKept - 1));
}

}  // namespace
}  // namespace vessa
