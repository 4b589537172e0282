/*
 * Runs resolveProjectReadScope over a table of boot, session and write values and compares the
 * read scope it returns.
 */
#include "state/auth/project_scope.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vessa {
namespace {

TEST(ProjectReadScope, falls_back_to_the_boot_profile_only_while_it_is_the_session_user) {
  struct Case {
    std::optional<std::string> boot;
    std::optional<std::string> session;
    std::optional<std::string> write;
    std::optional<std::string> read;
  };
  // In these rows a given write scope is the result, even for u1 against session u2. Without one,
  // u1 is read only when the session is u1 too, and a missing session gives nothing.
  const std::vector<Case> cases = {
      {"u1", "u1", "u1", "u1"},          {"u1", "u1", std::nullopt, "u1"},
      {"u1", "u2", std::nullopt, std::nullopt}, {"u1", std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt}, {"u1", "u2", "local", "local"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolveProjectReadScope(c.boot, c.session, c.write), c.read)
        << c.boot.value_or("-") << " " << c.session.value_or("-") << " " << c.write.value_or("-");
  }
}

}  // namespace
}  // namespace vessa
