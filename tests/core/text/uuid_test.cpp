/*
 * Checks the generation and recognition of textual UUIDs. Random and time-based ids are passed
 * through isUuid before their digits are inspected, and name-based ids are compared with fixed
 * results. The tests rely on the 8-4-4-4-12 layout, where index 14 holds the version digit and
 * index 19 the variant digit.
 */
#include "core/text/uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/base/errors.h"

namespace vessa {
namespace {

TEST(UuidV4, is_lower_case_version_four_with_the_standard_variant) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = uuidV4();
    // This must stop the test on failure, because the checks below index into the string.
    ASSERT_TRUE(isUuid(id)) << id;
    EXPECT_EQ(id[14], '4') << id;
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    EXPECT_EQ(id.find_first_of("ABCDEF"), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(UuidV7, leads_with_the_milliseconds_and_sorts_by_them) {
  struct Case {
    std::int64_t millis;
    const char* prefix;
  };
  // The 48-bit time fills the first twelve hex digits: 1'700'000'000'123 is 0x018bcfe5687b,
  // written as "018bcfe5-687b". The last row is the largest value that fits.
  const Case cases[] = {
      {0, "00000000-0000-7"},
      {1'700'000'000'123, "018bcfe5-687b-7"},
      {0xFFFF'FFFF'FFFF, "ffffffff-ffff-7"},
  };
  for (const auto& c : cases) {
    const std::string id = uuidV7(c.millis);
    ASSERT_TRUE(isUuid(id)) << id;
    EXPECT_EQ(id.substr(0, 15), c.prefix) << id;
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
  }
  // The time has a fixed width with its highest digit first, so plain string comparison orders ids
  // by time.
  EXPECT_LT(uuidV7(1'700'000'000'123), uuidV7(1'700'000'000'124)) << "a later id sorts after";
  EXPECT_NE(uuidV7(5), uuidV7(5)) << "the rest is random";
}

TEST(IsUuid, accepts_only_the_hyphenated_hex_form) {
  const std::pair<const char*, bool> cases[] = {
      {"123e4567-e89b-12d3-a456-426614174000", true},
      {"123E4567-E89B-12D3-A456-426614174000", true},
      {"123e4567-E89b-12d3-a456-426614174000", true},
      {"123e4567e89b12d3a456426614174000", false},
      {"123e4567-e89b-12d3-a456-42661417400", false},
      {"123e4567-e89b-12d3-a456-4266141740000", false},
      {"123e4567-e89b-12d3-a4564-26614174000", false},
      {"123e4567-e89b-12d3-a456-42661417400g", false},
      {"{123e4567-e89b-12d3-a456-426614174000}", false},
      {"", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(isUuid(text), valid) << text;
}

TEST(UuidV5, derives_the_standard_name_based_id) {
  // The RFC's DNS namespace; the id any other implementation gives.
  EXPECT_EQ(uuidV5("6ba7b810-9dad-11d1-80b4-00c04fd430c8", "python.org"), "886313e1-3b8a-5372-9b90-0c9aee199e5d");
  // The namespace's letter case does not affect the result, and the id still comes out in lower
  // case.
  EXPECT_EQ(uuidV5("6BA7B810-9DAD-11D1-80B4-00C04FD430C8", "python.org"), "886313e1-3b8a-5372-9b90-0c9aee199e5d");
  EXPECT_THROW(uuidV5("not-a-uuid", "python.org"), ArgumentError);
}

}  // namespace
}  // namespace vessa
