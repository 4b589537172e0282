#include "domain/host_sessions/tmux_session_name_rule.h"

#include <gtest/gtest.h>

#include <string>

namespace vessa {
namespace {

TEST(TmuxSessionNameRule, accepts_trims_and_refuses_names_tmux_would_alter) {
  using enum TmuxSessionNameVerdict;
  struct Case {
    std::string typed;
    TmuxSessionNameVerdict verdict;
    std::string name;
  };
  const Case cases[] = {
      {"build", accepted, "build"},
      {"  build  ", accepted, "build"},
      {"my build", accepted, "my build"},
      {"vc-ünïcode", accepted, "vc-ünïcode"},
      {"", blank, ""},
      {" \t ", blank, ""},
      {"a.b", refused, "a.b"},
      {"host:1", refused, "host:1"},
      {" .", refused, "."},
      {std::string("bell\a"), refused, "bell\a"},
      {"tab\tinside", refused, "tab\tinside"},
      {"del\x7f", refused, "del\x7f"},
      {std::string("nul\0x", 5), refused, std::string("nul\0x", 5)},
  };
  for (const auto& c : cases) {
    const auto check = checkTmuxSessionName(c.typed);
    EXPECT_EQ(check.verdict, c.verdict) << c.typed;
    EXPECT_EQ(check.name, c.name) << c.typed;
    EXPECT_EQ(isAcceptableTmuxSessionName(c.typed), c.verdict == accepted) << c.typed;
  }
}

}  // namespace
}  // namespace vessa
