#include "domain/files/pinned_path_identity.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vessa {
namespace {

TEST(PinnedPathIdentity, two_positive_integers_are_an_identity_and_anything_else_is_none) {
  const struct {
    std::string output;
    std::optional<PinnedPathIdentity> identity;
  } cases[] = {
      {"64769 1835012\n", PinnedPathIdentity{64769, 1835012}},
      {"  16777220\t\t42 \r\n", PinnedPathIdentity{16777220, 42}},
      {"0 42\n", std::nullopt},
      {"64769 0\n", std::nullopt},
      {"64769\n", std::nullopt},
      {"64769 42 7\n", std::nullopt},
      {"-5 42\n", std::nullopt},
      {"0x1 42\n", std::nullopt},
      {"64769 42abc\n", std::nullopt},
      {"64769 99999999999999999999\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parsePinnedPathIdentity(c.output), c.identity) << c.output;
}

TEST(PinnedPathIdentity, the_search_answers_its_first_line_with_the_names_own_blanks) {
  const struct {
    std::string output;
    std::optional<std::string> found;
  } cases[] = {
      {"/srv/app/docs/guide\n", "/srv/app/docs/guide"},
      {"/srv/app/notes \n", "/srv/app/notes "},
      {"/srv/app/a\n/srv/app/b\n", "/srv/app/a"},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"  \n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parsePinnedPathFound(c.output), c.found) << c.output;
}

}  // namespace
}  // namespace vessa
