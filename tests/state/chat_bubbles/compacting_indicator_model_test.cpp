/*
 * Checks when the compacting indicator yields a face and what that face says. Each call passes a
 * run, a flag, the current time, the time the run was last seen and the English texts. One test
 * varies the elapsed time with a fresh sighting, the other varies the sighting at a fixed 30 s.
 */
#include "state/chat_bubbles/compacting_indicator_model.h"

#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

const Instant start = Instant::fromSecondsSinceEpoch(1'800'000'000);

TEST(CompactingIndicator, estimates_progress_by_elapsed_time_and_stops_after_ten_minutes) {
  struct Case {
    int elapsedSeconds;
    std::optional<int> percent;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, "Auto-compacting conversation (0s)…"},
      {90, 63, "Auto-compacting conversation (1m 30s)…"},
      {500, 95, "Auto-compacting conversation (8m 20s)…"},
      {600, 95, "Auto-compacting conversation (10m 00s)…"},
      {601, std::nullopt, nullptr},
      // A start reported in the future counts as just started.
      {-5, 0, "Auto-compacting conversation (0s)…"},
  };
  CompactionInProgress run{start, CompactionTrigger::automatic};
  // 600 s still shows and 601 s does not, so the limit is inclusive. The percentage holds at 95
  // from 500 s on.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.elapsedSeconds);
    Instant now = start + std::chrono::seconds(row.elapsedSeconds);
    // Passing now as the last sighting too keeps its age at zero, so elapsed time alone decides.
    auto face = compactingIndicatorFace(run, true, now, now, *test::english);
    ASSERT_EQ(face.has_value(), row.text != nullptr);
    if (!face) continue;
    EXPECT_EQ(face->percent, row.percent);
    EXPECT_EQ(face->text, row.text);
  }
}

TEST(CompactingIndicator, draws_nothing_once_the_compaction_was_not_confirmed_for_ten_seconds) {
  CompactionInProgress run{start, CompactionTrigger::manual};
  Instant now = start + std::chrono::seconds(30);
  struct Case {
    std::optional<Instant> lastSeen;
    bool shown;
  };
  // A sighting exactly 10 s old still counts; one of 11 s, or none, hides the face.
  for (const auto& row : {Case{std::nullopt, false}, Case{now - std::chrono::seconds(11), false},
                          Case{now - std::chrono::seconds(10), true}}) {
    EXPECT_EQ(compactingIndicatorFace(run, false, now, row.lastSeen, *test::english).has_value(), row.shown);
  }
  auto face = compactingIndicatorFace(run, false, now, now, *test::english);
  EXPECT_EQ(face->text, "Compacting conversation (30s)…");
  EXPECT_FALSE(face->percent);
}

}  // namespace
}  // namespace vessa
