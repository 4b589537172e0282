/*
 * Checks how connection events become text on the diagnostics sheet: ages, row contents, the empty
 * state, the order of the rows and the relay route lines. The tests of plain functions pass fixed
 * values, with kNow as the present moment where an age matters, and need no event loop. The order
 * test records into a real ConnectionDiagnostics log on the test clock and compares the rows of
 * the model with the log's own export, which run in opposite directions.
 */
#include "state/diagnostics/connection_diagnostics_sheet_model.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "services/ssh/ssh_handle.h"
#include "support/english_texts.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

using Stage = ConnectionDiagnosticStage;
using Result = ConnectionDiagnosticResult;

const Instant kNow = Instant::fromMillisecondsSinceEpoch(1'800'000'000'000, true);

// A negative ms gives a time after kNow, as seen when the clock was set back between the event and
// the reading.
Instant before(std::int64_t ms) { return Instant::fromMillisecondsSinceEpoch(kNow.millisecondsSinceEpoch() - ms, true); }

TEST(ConnectionDiagnosticsSheetModelTest, an_age_is_just_now_under_five_seconds_then_whole_units_rounded_down) {
  struct Case {
    std::int64_t agoMs;
    // Empty for ages under five seconds, negative ones included.
    std::optional<std::string> shortAge;
    std::string shown;
  };
  // The values sit on both sides of the unit borders: 59'999 ms is still 59 whole seconds, 60'000
  // is the first full minute. 49 hours are two full days and one hour, hence 2d.
  const Case cases[] = {
      {-3'000, std::nullopt, "just now"},  // a clock that stepped back
      {0, std::nullopt, "just now"},
      {4'900, std::nullopt, "just now"},
      {5'000, "5s", "5s ago"},
      {59'000, "59s", "59s ago"},
      {59'999, "59s", "59s ago"},
      {60'000, "1m", "1m ago"},
      {3'599'000, "59m", "59m ago"},
      {3'600'000, "1h", "1h ago"},
      {86'399'000, "23h", "23h ago"},
      {25 * 3'600'000, "1d", "1d ago"},
      {49 * 3'600'000, "2d", "2d ago"},
  };
  for (const auto& [agoMs, shortAge, shown] : cases) {
    EXPECT_EQ(connectionDiagnosticShortAge(before(agoMs), kNow), shortAge) << agoMs;
    EXPECT_EQ(connectionDiagnosticAgeText(before(agoMs), kNow, *test::english), shown) << agoMs;
  }
}

TEST(ConnectionDiagnosticsSheetModelTest, a_row_shows_what_its_event_has_and_leaves_out_what_it_lacks) {
  ConnectionDiagnosticEvent bare;
  bare.time = kNow;
  bare.hostKey = "a1b2c3d4";
  bare.stage = Stage::probeOk;
  bare.result = Result::takenOver;

  ConnectionDiagnosticEvent full = bare;
  // 90 seconds are one and a half minutes, shown as 1m.
  full.time = before(90'000);
  full.stage = Stage::dial;
  full.result = Result::failed;
  full.durationMs = 1250;
  full.errorType = "SSHSocketError";
  // One candidate for each text form: the direct one ends in its port, lan/ssh/presence_lan:22,
  // while the relay one reads relay/relay/p5 and has no port.
  full.candidates = {ConnectionDiagnosticCandidate{"lan", "ssh", "presence_lan", 22},
                     ConnectionDiagnosticCandidate::relayCandidate("p5", "hosted_relay", "relay")};

  ConnectionDiagnosticEvent errorOnly = bare;
  errorOnly.stage = Stage::fail;
  errorOnly.result = Result::failed;
  errorOnly.errorType = "TimeoutException";

  struct Case {
    const char* what;
    ConnectionDiagnosticEvent event;
    ConnectionDiagnosticRow row;
  };
  const Case cases[] = {
      {"the raw value names, not the wire names", bare,
       {"just now", "probeOk  takenOver", "host=a1b2c3d4", std::nullopt}},
      {"everything", full,
       {"1m ago", "dial  failed", "host=a1b2c3d4  duration_ms=1250  error=SSHSocketError",
        "candidates=lan/ssh/presence_lan:22, relay/relay/p5"}},
      {"an error without a duration", errorOnly,
       {"just now", "fail  failed", "host=a1b2c3d4  error=TimeoutException", std::nullopt}},
  };
  for (const auto& [what, event, row] : cases) {
    // One event at a time, so the order of rows plays no part here.
    const auto model = connectionDiagnosticsSheetModel({event}, kNow, *test::english);
    ASSERT_EQ(model.rows.size(), 1u) << what;
    EXPECT_EQ(model.rows.front(), row) << what;
  }
}

TEST(ConnectionDiagnosticsSheetModelTest, an_empty_log_shows_its_text_and_cannot_be_copied) {
  const auto empty = connectionDiagnosticsSheetModel({}, kNow, *test::english);
  EXPECT_TRUE(empty.rows.empty());
  EXPECT_TRUE(empty.showsEmpty);
  EXPECT_FALSE(empty.copyEnabled);
  // An event with nothing but its time set is still an entry: it hides the empty text and enables
  // copying.
  ConnectionDiagnosticEvent one;
  one.time = kNow;
  const auto some = connectionDiagnosticsSheetModel({one}, kNow, *test::english);
  EXPECT_FALSE(some.showsEmpty);
  EXPECT_TRUE(some.copyEnabled);
}

class ConnectionDiagnosticsSheetLogTest : public test::LoopTest {};

// The sheet reads the newest event first; the copied text keeps the log's order.
TEST_F(ConnectionDiagnosticsSheetLogTest, rows_list_the_newest_first_while_the_copied_text_lists_the_oldest_first) {
  ConnectionDiagnostics log;
  log.record("first-host-id", Result::selected, Stage::start);
  advance(seconds(61));
  log.record("second-host-id", Result::succeeded, Stage::ready, {.duration = milliseconds(840)});
  advance(seconds(10));
  log.record("third-host-id", Result::failed, Stage::died,
             {.error = std::make_exception_ptr(SshSocketError("Connection reset by peer"))});

  // Read 61 + 10 = 71 seconds after the first record, so the ages are 71 seconds (1m), 10 seconds
  // and 0 (just now).
  const auto model = connectionDiagnosticsSheetModel(log.snapshot(), clock().now(), *test::english);
  std::vector<std::string> shown;
  for (const auto& row : model.rows) shown.push_back(row.age + " " + row.stage + " " + row.detail);
  // Host ids are cut to their first eight characters: second-host-id becomes second-h.
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "just now died  failed host=third-ho  error=SSHSocketError",
                       "10s ago ready  succeeded host=second-h  duration_ms=840",
                       "1m ago start  selected host=first-ho",
                   }));

  std::vector<std::string> copiedHosts;
  std::string copied = log.exportText();
  // Walks through the export from one "host=" to the next: at + 5 skips the label itself, and 8 is
  // the length of a cut host id. Searching on from at + 1 keeps the loop from finding the same
  // place again.
  for (std::size_t at = copied.find("host="); at != std::string::npos; at = copied.find("host=", at + 1)) {
    copiedHosts.push_back(copied.substr(at + 5, 8));
  }
  EXPECT_EQ(copiedHosts, (std::vector<std::string>{"first-ho", "second-h", "third-ho"}));
}

TEST(ConnectionDiagnosticsSheetModelTest, each_relay_hop_names_its_host_the_route_and_the_relaying_device) {
  EXPECT_TRUE(relayRouteLines({}, "User relay", *test::english).empty());
  // In each pair the relaying device comes first and the host second; the line turns them round,
  // so desk and studio give "studio" at the front and "via desk" at the end.
  EXPECT_EQ(relayRouteLines({{"desk", "studio"}, {"laptop", "nas"}}, "User relay", *test::english),
            (std::vector<std::string>{"studio · User relay · via desk", "nas · User relay · via laptop"}));
}

}  // namespace
}  // namespace vessa
