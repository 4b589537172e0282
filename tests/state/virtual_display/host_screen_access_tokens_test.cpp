#include "state/virtual_display/host_screen_access_tokens.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(HostScreenAccessTokenRegistry, the_host_entry_wins_then_the_one_without_host) {
  HostScreenAccessTokenRegistry tokens;
  tokens.record("s1", "anywhere");
  tokens.record("s1", "on-box", std::string("box"));
  tokens.record("s1", "on-box-again", std::string("box"));

  EXPECT_EQ(tokens.tokenFor(std::string("box"), "s1"), "on-box-again");
  EXPECT_EQ(tokens.tokenFor(std::string("other"), "s1"), "anywhere");
  EXPECT_EQ(tokens.tokenFor(std::nullopt, "s1"), "anywhere");
  EXPECT_EQ(tokens.tokenFor(std::string("box"), "s2"), std::nullopt);
}

}  // namespace
}  // namespace vessa
