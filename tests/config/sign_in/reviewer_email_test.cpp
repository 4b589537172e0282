#include "config/sign_in/reviewer_email.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/private_keyring.h"

namespace vessa {
namespace {

TEST(ReviewerEmailAddress, is_the_configured_address_trimmed_and_lower_cased_and_empty_without_one) {
  struct Case {
    const char* name;
    std::optional<std::string> configured;
    std::string expected;
  };
  const Case cases[] = {
      {"unset", std::nullopt, ""},
      {"empty", "", ""},
      {"blank", " \t\n", ""},
      {"plain", "reviewer@example.com", "reviewer@example.com"},
      {"blanks and capitals", "  Reviewer@Example.COM\n", "reviewer@example.com"},
      {"capitals beyond ASCII", "\u00c9VA@\u00dcBER.example", "\u00e9va@\u00fcber.example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScopedEnvironment environment;
    environment.set("VESSA_REVIEWER_EMAIL", c.configured);
    EXPECT_EQ(reviewerEmailAddress(), c.expected);
  }
}

}  // namespace
}  // namespace vessa
