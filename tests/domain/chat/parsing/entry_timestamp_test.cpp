// Entry times are read by a short path for the form agents write; whatever
// the text, the answer must be the general ISO 8601 parser's.

#include "domain/chat/parsing/entry_timestamp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessa {
namespace {

std::optional<Instant> generalReading(std::string_view text) {
  const auto instant = Instant::parseIso8601(text);
  return instant ? std::optional<Instant>(instant->toLocal()) : std::nullopt;
}

TEST(EntryTimestamp, reads_every_text_as_the_general_parser_does) {
  const std::vector<std::string> texts = {
      // The agents' own form, with every fraction length.
      "2026-03-01T10:00:00Z", "2026-03-01T10:00:00.1Z", "2026-03-01T10:00:00.12Z", "2026-03-01T10:00:00.123Z",
      "2026-03-01T10:00:00.123456Z", "2026-03-01T10:00:00.1234567Z", "2026-03-01T10:00:00.123456789Z",
      "2025-12-31T23:59:59.999Z", "1970-01-01T00:00:00Z",
      // Before 1970 a fraction counts forward from an earlier second.
      "1969-12-31T23:59:59.5Z", "0001-01-01T00:00:00.000001Z", "0000-02-29T12:00:00Z", "0000-03-01T00:00:00Z",
      "9999-12-31T23:59:59.999999Z",
      // Calendar edges.
      "2024-02-29T00:00:00Z", "2023-02-29T00:00:00Z", "2000-02-29T00:00:00Z", "1900-02-29T00:00:00Z",
      "2026-04-31T00:00:00Z", "2026-00-10T00:00:00Z", "2026-13-10T00:00:00Z", "2026-01-00T00:00:00Z",
      "2026-01-01T24:00:00Z", "2026-01-01T23:60:00Z", "2026-01-01T23:59:60Z",
      // Near the form but not it: the general parser decides.
      "2026-03-01T10:00:00.Z", "2026-03-01T10:00:00,5Z", "2026-03-01t10:00:00Z", "2026-03-01T10:00:00z",
      "2026-03-01 10:00:00Z", "2026-03-01T10:00:00.12a4Z", "2026-03-01T10:00:0aZ", "2026-3-01T10:00:00Z",
      "2026-03-01T10:00:00+02:00", "2026-03-01T10:00:00.5-0130", "2026-03-01T10:00:00", "2026-03-01T10:00Z",
      "2026-03-01", "20260301T100000Z", "+012026-03-01T10:00:00Z", "2026-03-01T10:00:00ZZ", " 2026-03-01T10:00:00Z",
      "", "Z", "not a time at all, but long enough",
  };
  for (const auto& text : texts) {
    EXPECT_EQ(localEntryTimestamp(text), generalReading(text)) << text;
  }
}

}  // namespace
}  // namespace vessa
