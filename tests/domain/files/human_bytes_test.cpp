#include "domain/files/human_bytes.h"

#include <gtest/gtest.h>

#include <limits>

namespace vessa {
namespace {

TEST(HumanBytes, steps_through_the_units_with_one_decimal_rounded_half_away) {
  constexpr std::int64_t kKb = 1024;
  constexpr std::int64_t kTb = kKb * kKb * kKb * kKb;
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0 B"},
      {1023, "1,023 B"},
      {-5, "-5 B"},
      {1024, "1 KB"},
      {1536, "1.5 KB"},
      // 1.25 KB and 5.25 GB: halves go up.
      {1280, "1.3 KB"},
      {1126, "1.1 KB"},
      {1048575, "1024 KB"},
      {1048576, "1 MB"},
      {1572864, "1.5 MB"},
      {5 * kKb * kKb * kKb + kKb * kKb * kKb / 4, "5.3 GB"},
      {kTb * 1536, "1536 TB"},
      {std::numeric_limits<std::int64_t>::max(), "8388608 TB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(humanBytes(bytes), text) << bytes;
}

TEST(HumanBytes, writes_the_locales_grouping_and_decimal_mark) {
  const std::tuple<const char*, std::int64_t, const char*> cases[] = {
      {"de", 1023, "1.023 B"},       {"de-DE", 1536, "1,5 KB"},  {"fr", 1023, "1\u202f023 B"},
      {"fr_FR", 1536, "1,5 KB"},     {"pt-BR", 1536, "1,5 KB"},  {"zh_Hans", 1536, "1.5 KB"},
      {"ru", 1023, "1\u00a0023 B"}, {"EN", 1023, "1,023 B"},    {"xx", 1536, "1.5 KB"},
      {"", 1023, "1,023 B"},
  };
  for (const auto& [locale, bytes, text] : cases) EXPECT_EQ(humanBytes(bytes, locale), text) << locale;
}

}  // namespace
}  // namespace vessa
