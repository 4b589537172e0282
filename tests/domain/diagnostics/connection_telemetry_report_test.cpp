/*
 * Checks how a report is cut down to kMaxReportBytes: which stages count as key, how the size is
 * measured and which rows trimToSize drops. The three depend on each other, since rows are dropped
 * while the measured size is over the limit, and non-key rows go before key rows. Rows carry their
 * original index in at_ms, which shows afterwards which of them survived.
 */
#include "domain/diagnostics/connection_telemetry_report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vessa::connection_telemetry_report {
namespace {

// Names are matched whole and with their case: final_winner is a key stage and winner is not,
// start is one and Start is not.
TEST(ConnectionTelemetryReportStages, tells_key_stages_from_the_rest) {
  for (const std::string stage : {"start", "probe_ok", "ready", "fail", "commit_end", "final_winner", "candidates"}) {
    EXPECT_TRUE(isKeyStage(stage)) << stage;
  }
  for (const std::string stage : {"probe", "dial", "activate", "winner", "died", "relayFallback", "Start", ""}) {
    EXPECT_FALSE(isKeyStage(stage)) << stage;
  }
}

// The JSON text is measured as if quoted once more. {"a":1} has 7 bytes; two outer quotes and a
// backslash before each of the two inner quotes make 11. The byte that is not UTF-8 counts as
// three, the length of U+FFFD, which gives 17 against 16 for the two-byte character.
TEST(ConnectionTelemetryReportSize, counts_the_report_written_as_a_string_literal_in_utf8_bytes) {
  struct Case {
    std::string name;
    Json report;
    std::size_t expected;
  };
  const std::vector<Case> cases = {
      {"the quotes around it and before each inner quote", {{"a", 1}}, 11},  // "{\"a\":1}"
      {"a backslash is escaped twice", {{"a", "\\"}}, 18},                   // "{\"a\":\"\\\\\"}"
      {"a character outside ASCII counts its UTF-8 bytes", {{"a", "\xc3\xa9"}}, 16},
      {"text that is not UTF-8 is measured, not refused", {{"a", "\xff"}}, 17},
  };
  for (const auto& c : cases) EXPECT_EQ(encodedSize(c.report), c.expected) << c.name;
}

// A report of `stages.size()` rows, each padded to about `padding` bytes;
// row i carries its index.
Json reportWithRows(const std::vector<std::string>& stages, std::size_t padding) {
  Json rows = Json::array();
  for (std::size_t index = 0; index < stages.size(); ++index) {
    rows.push_back(Json{{"at_ms", index}, {"stage", stages[index]}, {"pad", std::string(padding, 'x')}});
  }
  return Json{{"attempt_id", "0d3c9a4e-2f1b-4c5d-8e6f-7a8b9c0d1e2f"}, {"events", rows}, {"schema_version", 1}};
}

std::vector<std::int64_t> indexesOf(const Json& report) {
  std::vector<std::int64_t> indexes;
  for (const auto& row : report["events"]) indexes.push_back(row["at_ms"].get<std::int64_t>());
  return indexes;
}

// With a padding of 12000, rows 1, 2 and 4 go and the three key rows fit. With 15000, dropping the
// probe is not enough, so key row 0 goes as well. The last row stays even when it is too large by
// itself.
TEST(ConnectionTelemetryReportTrim, drops_non_key_rows_from_the_front_until_the_report_fits) {
  struct Case {
    std::string name;
    std::vector<std::string> stages;
    std::size_t padding;
    std::vector<std::int64_t> kept;
  };
  const std::vector<Case> cases = {
      {"under the limit nothing goes", {"start", "probe", "fail"}, 1000, {0, 1, 2}},
      {"non-key rows go first, earliest first",
       {"start", "probe", "dial", "ready", "probe", "fail"},
       12000,
       {0, 3, 5}},
      {"with only key rows left the earliest goes", {"start", "probe", "ready", "fail"}, 15000, {2, 3}},
      {"one row is handed on however large", {"start"}, 50000, {0}},
      {"of two large rows the last stays", {"start", "fail"}, 45000, {1}},
  };
  for (const auto& c : cases) {
    Json report = reportWithRows(c.stages, c.padding);
    const std::size_t removed = trimToSize(report);
    EXPECT_EQ(indexesOf(report), c.kept) << c.name;
    EXPECT_EQ(removed, c.stages.size() - c.kept.size()) << c.name;
    // The number of dropped rows is written into the last remaining row, and left out when nothing
    // was dropped.
    const Json& last = report["events"].back();
    if (removed == 0) {
      EXPECT_FALSE(last.contains("truncated_count")) << c.name;
    } else {
      EXPECT_EQ(last["truncated_count"], removed) << c.name;
    }
  }
}

// The reference: drop rows one by one, measuring the whole report each time.
std::size_t trimmedByFullMeasure(Json& report) {
  // Writes no truncated_count, so its result is compared by count and row indexes and not as a
  // whole report.
  std::size_t removed = 0;
  while (encodedSize(report) > kMaxReportBytes && report["events"].size() >= 2) {
    report["events"].erase(firstRowToDrop(report["events"]));
    ++removed;
  }
  return removed;
}

TEST(ConnectionTelemetryReportTrim, removes_exactly_as_many_rows_as_the_limit_needs) {
  // Many short rows of uneven size with quotes and non-ASCII text, whose
  // escaped share differs from their plain length.
  std::vector<std::string> stages;
  for (int index = 0; index < 128; ++index) stages.push_back(index % 5 == 0 ? "gate" : "probe");
  Json base = reportWithRows(stages, 0);
  for (std::size_t index = 0; index < base["events"].size(); ++index) {
    // The product is taken modulo 50 before 60 is added, so a row gets 60 to 109 quotes; index 8
    // gives 66. Escaped twice, each quote takes four bytes in the measured size.
    base["events"][index]["pad"] = std::string(60 + index * 7 % 50, '"') + "\xe2\x82\xac\\";
  }
  ASSERT_GT(encodedSize(base), kMaxReportBytes);
  Json fitted = base;
  trimmedByFullMeasure(fitted);
  const std::size_t slack = kMaxReportBytes - encodedSize(fitted);

  // Growing the last row by the slack makes the trimmed report land exactly
  // on the limit; one byte more needs one more row to go.
  std::vector<std::size_t> removedCounts;
  for (const std::size_t extra : {slack, slack + 1}) {
    Json report = base;
    // An x needs no escaping, so each one adds exactly one byte to the measured size.
    report["events"].back()["pad"] = report["events"].back()["pad"].get<std::string>() + std::string(extra, 'x');
    Json reference = report;
    const std::size_t expected = trimmedByFullMeasure(reference);
    EXPECT_EQ(trimToSize(report), expected) << extra;
    EXPECT_EQ(indexesOf(report), indexesOf(reference)) << extra;
    removedCounts.push_back(expected);
  }
  EXPECT_EQ(removedCounts[1], removedCounts[0] + 1) << "the fixture must sit on the edge";
}

TEST(ConnectionTelemetryReportTrim, leaves_a_report_without_an_event_list_alone) {
  // The second report is large, but without a list of events there is nothing to drop, so it stays
  // as it is and the result is 0.
  for (Json report : {Json{{"attempt_id", "a"}}, Json{{"events", "not a list"}, {"pad", std::string(50000, 'x')}}}) {
    const Json before = report;
    EXPECT_EQ(trimToSize(report), 0u);
    EXPECT_EQ(report, before);
  }
}

}  // namespace
}  // namespace vessa::connection_telemetry_report
