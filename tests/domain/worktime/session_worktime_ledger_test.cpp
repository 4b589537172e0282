/*
 * Checks the JSON text form of a worktime ledger, both written and read back. The write test pins
 * the exact bytes, the round trip compares a decoded ledger with the one encoded, and the
 * remaining tests feed hand-written JSON to the decoder. The tests share one fixed moment, kTen,
 * which equals 2026-05-28T20:26:40Z, so expected strings can be written out in full. Decoding
 * yields an optional-like result that has to be tested before it is dereferenced.
 */
#include "domain/worktime/session_worktime_ledger.h"

#include <gtest/gtest.h>

#include <string>

namespace vessa {
namespace {

using namespace std::chrono_literals;

const Instant kTen = Instant::fromSecondsSinceEpoch(1'780'000'000, true);

TEST(WorktimeLedgerCodec, writes_members_in_order_with_utc_times) {
  WorktimeLedger ledger;
  // The start is given in local time yet is expected with a Z suffix. Whole seconds print three
  // fraction digits, while 1500us prints six, as .001500, so nothing below a millisecond is lost.
  ledger.put("b", {.processedLength = 10, .sealed = true,
                   .intervals = {{kTen.toLocal(), kTen + 1500us, WorktimeKind::subagent, "t1"}}});
  // "b" goes in before "a", so output sorted by key would fail the comparison. The omitted members
  // must appear as sealed false and an empty interval array.
  ledger.put("a", {.processedLength = 0});
  EXPECT_EQ(encodeWorktimeLedger(ledger),
            R"({"version":1,"sources":{"b":{"processedLength":10,"sealed":true,"intervals":[)"
            R"({"start":"2026-05-28T20:26:40.000Z","end":"2026-05-28T20:26:40.001500Z","kind":"subagent","id":"t1"}]},)"
            R"("a":{"processedLength":0,"sealed":false,"intervals":[]}}})");
}

TEST(WorktimeLedgerCodec, round_trips_ids_in_order_and_instants_in_utc) {
  WorktimeLedger ledger;
  ledger.put("z", {.processedLength = 4096, .sealed = false,
                   .intervals = {{kTen, kTen + 1ms, WorktimeKind::subagent, "x"},
                                 {kTen + 2s, kTen + 2s, WorktimeKind::mainline, ""}}});
  ledger.put("a", {.processedLength = 7, .sealed = true,
                   .intervals = {{kTen + 1us, kTen + 9min, WorktimeKind::background, "y"}}});
  // A second put under an existing id must leave that id in its first position: "z" is still at
  // the front after "a" was added in between.
  ledger.put("z", {.processedLength = 5000, .sealed = true});
  const auto decoded = decodeWorktimeLedger(encodeWorktimeLedger(ledger));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, ledger);
  EXPECT_EQ(decoded->sources.front().first, "z");
}

TEST(WorktimeLedgerCodec, takes_zoned_times_to_utc) {
  // 22:26:40+02:00 is 20:26:40Z, the same moment as kTen. The separate isUtc check matters because
  // equal moments alone would not show that the zone was converted.
  const auto decoded = decodeWorktimeLedger(
      R"({"version":1,"sources":{"a":{"processedLength":1,"sealed":false,"intervals":[)"
      R"({"start":"2026-05-28T22:26:40+02:00","end":"2026-05-28T20:30:00Z","kind":"mainline","id":"i"}]}}})");
  ASSERT_TRUE(decoded);
  const WorktimeInterval& interval = decoded->find("a")->intervals.at(0);
  EXPECT_EQ(interval.start, kTen);
  EXPECT_TRUE(interval.start.isUtc());
}

TEST(WorktimeLedgerCodec, refuses_the_whole_ledger_for_any_bad_part) {
  // Puts the entry under test beside a valid "good" entry, so a decoder that merely skipped the
  // bad one would still return a ledger and fail the test.
  const auto ledgerWith = [](const std::string& version, const std::string& entry) {
    return R"({"version":)" + version + R"(,"sources":{"good":{"processedLength":3,"sealed":true,"intervals":[]},)" +
           R"("x":)" + entry + "}}";
  };
  const auto entryWith = [](const std::string& length, const std::string& interval) {
    return R"({"processedLength":)" + length + R"(,"sealed":false,"intervals":[)" + interval + "]}";
  };
  const auto interval = [](const std::string& start, const std::string& end, const std::string& kind) {
    return R"({"start":")" + start + R"(","end":")" + end + R"(","kind":")" + kind + R"(","id":"i"})";
  };
  const std::string goodInterval = interval("2026-05-28T20:00:00Z", "2026-05-28T20:10:00Z", "subagent");
  const std::string goodEntry = entryWith("5", goodInterval);
  // Control case: the unaltered template must decode, otherwise the refusals below could come from
  // a mistake in the helpers.
  ASSERT_TRUE(decodeWorktimeLedger(ledgerWith("1", goodEntry)));

  // Version 1.0 is refused although it equals 1 as a number. The truncated text stops after 40
  // characters, inside the first "processedLength" key.
  const std::pair<const char*, std::string> cases[] = {
      {"version 2", ledgerWith("2", goodEntry)},
      {"version 1.0", ledgerWith("1.0", goodEntry)},
      {"negative length", ledgerWith("1", entryWith("-1", goodInterval))},
      {"fractional length", ledgerWith("1", entryWith("1.5", goodInterval))},
      {"unknown kind", ledgerWith("1", entryWith("5", interval("2026-05-28T20:00:00Z", "2026-05-28T20:10:00Z", "idle")))},
      {"end before start",
       ledgerWith("1", entryWith("5", interval("2026-05-28T20:10:00Z", "2026-05-28T20:00:00Z", "mainline")))},
      {"time that does not parse",
       ledgerWith("1", entryWith("5", interval("yesterday", "2026-05-28T20:00:00Z", "mainline")))},
      {"sealed not a flag", ledgerWith("1", R"({"processedLength":0,"sealed":"yes","intervals":[]})")},
      {"interval not an object", ledgerWith("1", entryWith("5", "[]"))},
      {"interval id missing",
       ledgerWith("1", entryWith("5", R"({"start":"2026-05-28T20:00:00Z","end":"2026-05-28T20:00:00Z","kind":"mainline"})"))},
      {"entry not an object", ledgerWith("1", "3")},
      {"sources not an object", R"({"version":1,"sources":[]})"},
      {"not an object", "[]"},
      {"truncated", ledgerWith("1", goodEntry).substr(0, 40)},
      {"empty", ""},
  };
  for (const auto& [name, text] : cases) {
    EXPECT_FALSE(decodeWorktimeLedger(text)) << name;
  }
}

}  // namespace
}  // namespace vessa
