/*
 * Checks the update sheet from its parts up to the whole model. Tables cover the plain functions
 * that format sizes, describe progress, fold an event into the state and turn notice and state
 * into what the sheet shows. The model tests then replace the updater with the fixture's own
 * services: events_ carries the progress, runEnd_ decides when and how a run ends, and counters
 * record the calls that come back. Starting and cancelling change the state at once, while events
 * and the end of a run take effect only when the loop runs, hence the runUntilIdle calls between
 * sending and checking.
 */
#include "state/host_setup/app_update_sheet_model.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/base/errors.h"
#include "support/english_texts.h"
#include "support/log_capture.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

using Stage = AppSelfUpdateStage;

// The build 270 and this address come back in the run's recorded start, and the version and build
// in the right half of each version line, so changing them here changes those expectations too.
AppUpdateNotice offered(bool required = false, std::optional<std::string> notes = std::nullopt) {
  return AppUpdateNotice{.version = "1.12.0", .buildNumber = 270, .releaseNotes = std::move(notes),
                         .releaseUrl = "https://releases.example/vessalink_1.12.0_amd64.deb", .channel = "production",
                         .required = required};
}

AppSelfUpdateProgress event(Stage stage, std::int64_t received = 0, std::int64_t total = 0, double progress = 0,
                            std::optional<std::string> message = std::nullopt) {
  return AppSelfUpdateProgress{stage, received, total, progress, std::move(message)};
}

// A running sheet keeps starting set even after progress has arrived. Expected states built here
// therefore hold both, and a state with only one of them would not compare equal.
AppUpdateSheetState busyWith(AppSelfUpdateProgress progress) {
  return AppUpdateSheetState{.starting = true, .progress = std::move(progress)};
}

// The unit is chosen from the raw byte count before rounding, so 1'048'575 stays in kilobytes and
// reads "1024 KB" while one byte more reads "1.0 MB". Kilobytes are rounded to whole numbers: 1535
// / 1024 is just under 1.5 and gives 1, 1536 / 1024 is exactly 1.5 and gives 2. Megabytes keep one
// decimal, and 1.25 has to become 1.3, where rounding halves to even would give 1.2.
TEST(AppUpdateSizeText, bytes_kilobytes_and_megabytes_meet_at_their_bounds) {
  const std::pair<std::int64_t, std::string> cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1 KB"},
      {1535, "1 KB"},
      {1536, "2 KB"},  // halves away from zero
      {1'048'575, "1024 KB"},
      {1'048'576, "1.0 MB"},
      {1'310'720, "1.3 MB"},  // exactly 1.25: halves up
      {1'500'000, "1.4 MB"},
      {2'000'000, "1.9 MB"},
      {157'286'400, "150.0 MB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(appUpdateSizeText(bytes), text) << bytes;
}

// While downloading, the bar comes from the byte counts and not from the event's own fraction,
// which is 0 in these rows: 1'500'000 / 2'000'000 gives 0.75. An unknown total of 0 yields neither
// sizes nor a fraction, so nothing is divided by zero. Receiving 3'000 of 2'000 caps the bar at
// 1.0 but leaves the text as counted. Extracting uses the event's fraction, capped the same way,
// so 1.7 becomes 1.0.
TEST(AppUpdateProgressSection, each_stage_has_its_text_and_bar) {
  const std::tuple<Stage, std::optional<AppSelfUpdateProgress>, AppUpdateProgressSection> cases[] = {
      {Stage::downloading, event(Stage::downloading, 4096, 0), {"Downloading…", std::nullopt}},
      {Stage::downloading, event(Stage::downloading, 1'500'000, 2'000'000), {"Downloading… 1.4 MB / 1.9 MB", 0.75}},
      {Stage::downloading, event(Stage::downloading, 3'000, 2'000), {"Downloading… 3 KB / 2 KB", 1.0}},
      {Stage::extracting, event(Stage::extracting, 0, 0, 0.4), {"Preparing update…", 0.4}},
      {Stage::extracting, event(Stage::extracting, 0, 0, 1.7), {"Preparing update…", 1.0}},
      {Stage::installing, event(Stage::installing), {"Installing… the app will restart", std::nullopt}},
      // A run started before any event of it arrived.
      {Stage::checking, std::nullopt, {"Checking for update…", std::nullopt}},
  };
  for (const auto& [stage, progress, section] : cases) {
    EXPECT_EQ(appUpdateProgressSection(stage, progress, *test::english), section) << section.text;
  }
}

// The function takes the state before and the event and returns the whole new state, so each row
// also checks that nothing else was left over. Dismissed only ends a busy state; a failure or an
// up to date result outlives it. That matters because a run may send an error directly followed by
// dismissed, and the message must still be there for the user to read.
TEST(AppUpdateSheetEvents, each_event_moves_the_sheet_as_the_run_reports) {
  const AppUpdateSheetState idle;
  const AppUpdateSheetState failed{.failed = true, .errorMessage = "Update cancelled."};
  const AppUpdateSheetState upToDate{.upToDate = true};
  const auto downloading = event(Stage::downloading, 10, 100, 0.1);
  const std::tuple<const char*, AppUpdateSheetState, AppSelfUpdateProgress, AppUpdateSheetState> cases[] = {
      {"progress clears an earlier failure", failed, downloading, busyWith(downloading)},
      {"progress clears up to date", upToDate, event(Stage::checking), busyWith(event(Stage::checking))},
      {"up to date ends the run", busyWith(downloading), event(Stage::upToDate), upToDate},
      {"an error keeps its trimmed message", busyWith(downloading),
       event(Stage::error, 0, 0, 0, "  Could not reach the download server.\n"),
       {.failed = true, .errorMessage = "Could not reach the download server."}},
      {"an error of blanks has no message", busyWith(downloading), event(Stage::error, 0, 0, 0, " \n"),
       {.failed = true}},
      {"an error without message", upToDate, event(Stage::error), {.failed = true}},
      {"dismissed returns a busy sheet to idle", busyWith(downloading), event(Stage::dismissed), idle},
      {"dismissed after an error keeps the error", failed, event(Stage::dismissed), failed},
      {"dismissed after up to date keeps it", upToDate, event(Stage::dismissed), upToDate},
  };
  for (const auto& [name, before, happened, after] : cases) {
    EXPECT_EQ(appUpdateSheetAfterEvent(before, happened), after) << name;
  }
}

TEST(AppUpdateSheetEvents, the_visible_stage_is_the_event_s_then_checking_while_starting) {
  EXPECT_EQ(appUpdateVisibleStage({}), std::nullopt);
  EXPECT_EQ(appUpdateVisibleStage({.starting = true}), Stage::checking);
  // This state has starting set as well, so the result shows that the event's stage takes
  // precedence over the checking fallback.
  EXPECT_EQ(appUpdateVisibleStage(busyWith(event(Stage::extracting))), Stage::extracting);
  EXPECT_EQ(appUpdateVisibleStage({.failed = true}), std::nullopt);
}

// Fields that a row does not name keep their defaults and are still compared, so leaving out a
// label asserts that the button is absent. A required update thus has no later label, and a busy
// sheet has a cancel label while checking or downloading but none once extracting or installing
// has begun.
TEST(AppUpdateSheetLookRules, the_notice_decides_title_warning_notes_and_whether_it_can_be_put_off) {
  struct Case {
    const char* name;
    AppUpdateNotice notice;
    AppUpdateSheetState state;
    AppUpdateSheetLook look;
  };
  // In each version line the left half, 1.11.25 (264), is not part of the notice; the right half
  // is the version and build being offered.
  const Case cases[] = {
      {"an available update offers later and update",
       offered(false, "  Faster sync.\nFixes.\n\n"),
       {},
       {.title = "Update available", .versionLine = "1.11.25 (264) → 1.12.0 (270)", .notes = "Faster sync.\nFixes.",
        .laterLabel = "Later", .updateLabel = "Update"}},
      {"a required update cannot be put off",
       offered(true),
       {},
       {.title = "Update required", .versionLine = "1.11.25 (264) → 1.12.0 (270)",
        .unsupportedLine = "This version is no longer supported. Update now.", .updateLabel = "Update"}},
      {"notes of blanks show no box",
       offered(false, " \n\t "),
       {},
       {.title = "Update available", .versionLine = "1.11.25 (264) → 1.12.0 (270)", .laterLabel = "Later",
        .updateLabel = "Update"}},
      {"a failure without message shows the generic one above the buttons",
       offered(true),
       {.failed = true},
       {.title = "Update required", .versionLine = "1.11.25 (264) → 1.12.0 (270)",
        .unsupportedLine = "This version is no longer supported. Update now.", .failure = "Couldn't update",
        .updateLabel = "Update"}},
      {"a failure shows its message",
       offered(),
       {.failed = true, .errorMessage = "Update cancelled."},
       {.title = "Update available", .versionLine = "1.11.25 (264) → 1.12.0 (270)", .failure = "Update cancelled.",
        .laterLabel = "Later", .updateLabel = "Update"}},
      {"up to date shows only the closing button",
       offered(),
       {.upToDate = true},
       {.title = "Update available", .versionLine = "1.11.25 (264) → 1.12.0 (270)",
        .bottom = AppUpdateSheetBottom::upToDate, .upToDateText = "You're already up to date.",
        .closeLabel = "Done"}},
      {"a download can be cancelled",
       offered(),
       busyWith(event(Stage::downloading, 1'500'000, 2'000'000)),
       {.title = "Update available", .versionLine = "1.11.25 (264) → 1.12.0 (270)",
        .bottom = AppUpdateSheetBottom::busy,
        .progress = AppUpdateProgressSection{"Downloading… 1.4 MB / 1.9 MB", 0.75}, .cancelLabel = "Cancel"}},
      {"a run starting can be cancelled",
       offered(),
       {.starting = true},
       {.title = "Update available", .versionLine = "1.11.25 (264) → 1.12.0 (270)",
        .bottom = AppUpdateSheetBottom::busy, .progress = AppUpdateProgressSection{"Checking for update…", std::nullopt},
        .cancelLabel = "Cancel"}},
      {"a verified download cannot",
       offered(),
       busyWith(event(Stage::extracting, 0, 0, 0.5)),
       {.title = "Update available", .versionLine = "1.11.25 (264) → 1.12.0 (270)",
        .bottom = AppUpdateSheetBottom::busy, .progress = AppUpdateProgressSection{"Preparing update…", 0.5}}},
      {"nor an install",
       offered(),
       busyWith(event(Stage::installing)),
       {.title = "Update available", .versionLine = "1.11.25 (264) → 1.12.0 (270)",
        .bottom = AppUpdateSheetBottom::busy,
        .progress = AppUpdateProgressSection{"Installing… the app will restart", std::nullopt}}},
  };
  for (const auto& [name, notice, state, look] : cases) {
    EXPECT_EQ(appUpdateSheetLook(notice, state, *test::english), look) << name;
  }
}

// The sheet against a run it starts by hand: the events the run sends, when
// the run ends and how it ends are the test's.
class AppUpdateSheetModelTest : public test::LoopTest {
 protected:
  // The functions hold a pointer to the fixture, so a sheet must not outlive the test that opened
  // it. The coroutine reaches the fixture through its closure, which has to stay alive as long as
  // a run is waiting.
  AppUpdateSheetServices services() {
    return AppUpdateSheetServices{
        .checkAndInstall =
            [this](std::string releaseUrl, std::int64_t noticeBuild) -> Task<void> {
          startedWith_.push_back(releaseUrl + " #" + std::to_string(noticeBuild));
          // Takes the future of whichever completer is in place when the run begins. Replacing
          // runEnd_ later affects only the runs that follow.
          co_await runEnd_.future();
        },
        .cancel = [this] { ++cancels_; },
        .events = [this] { return events_.stream(); },
        .dismiss =
            [this] {
              ++dismissals_;
              return Future<void>::fromValue();
            },
    };
  }
  // The change counter is attached after construction, so changes_ counts only what happens to an
  // opened sheet.
  std::unique_ptr<AppUpdateSheetModel> open(AppUpdateNotice notice = offered()) {
    auto model = std::make_unique<AppUpdateSheetModel>(std::move(notice), services());
    model->setOnChanged([this] { ++changes_; });
    return model;
  }

  // Broadcast, so that events may be added while nobody listens, as happens after a sheet has
  // closed.
  StreamController<AppSelfUpdateProgress> events_ = StreamController<AppSelfUpdateProgress>::broadcast();
  Completer<void> runEnd_;
  std::vector<std::string> startedWith_;
  int cancels_ = 0;
  int dismissals_ = 0;
  int changes_ = 0;
  test::LogCapture quiet_;
};

TEST_F(AppUpdateSheetModelTest, a_second_press_while_the_run_starts_starts_nothing) {
  auto sheet = open();
  EXPECT_TRUE(sheet->start());
  // The loop has not turned since the first press, so start itself must mark the sheet as starting
  // before it returns. If only the coroutine did so, a quick double press would launch two runs.
  EXPECT_FALSE(sheet->start());
  runUntilIdle();
  EXPECT_FALSE(sheet->start()) << "still starting once the run is under way";
  EXPECT_EQ(startedWith_, std::vector<std::string>{"https://releases.example/vessalink_1.12.0_amd64.deb #270"});
  EXPECT_EQ(appUpdateVisibleStage(sheet->state()), Stage::checking);

  // The failure arrives as two events, and the dismissed one must not wipe out the message of the
  // error before it.
  events_.add(event(Stage::error, 0, 0, 0, "No Linux amd64 package is published for this version yet."));
  events_.add(event(Stage::dismissed));
  runEnd_.complete();
  runUntilIdle();
  EXPECT_EQ(sheet->look(*test::english).failure, "No Linux amd64 package is published for this version yet.");
  EXPECT_TRUE(sheet->start()) << "a finished run may be tried again";
  runUntilIdle();
  EXPECT_EQ(startedWith_.size(), 2u);
  // The second run finds runEnd_ already completed and returns without having sent an event. The
  // sheet still counts as starting, so a normal return alone does not move the state; events do.
  EXPECT_EQ(sheet->state(), AppUpdateSheetState{.starting = true}) << "the earlier failure is cleared";
}

TEST_F(AppUpdateSheetModelTest, cancelling_goes_idle_at_once_and_shows_the_run_s_cancelled_message) {
  auto sheet = open();
  sheet->start();
  runUntilIdle();
  events_.add(event(Stage::downloading, 512, 4096, 0.125));
  runUntilIdle();
  ASSERT_EQ(sheet->look(*test::english).bottom, AppUpdateSheetBottom::busy);

  sheet->cancel();
  EXPECT_EQ(cancels_, 1);
  // Checked without turning the loop, so the sheet goes idle from the call itself and not from an
  // answer of the run.
  EXPECT_EQ(sheet->state(), AppUpdateSheetState{}) << "idle before the run has heard it";
  // These come after the sheet already looks idle. Its subscription has to survive cancel, or the
  // cancelled message would never be shown.
  events_.add(event(Stage::error, 0, 0, 0, "Update cancelled."));
  events_.add(event(Stage::dismissed));
  runEnd_.complete();
  runUntilIdle();
  const auto look = sheet->look(*test::english);
  EXPECT_EQ(look.bottom, AppUpdateSheetBottom::idle);
  EXPECT_EQ(look.failure, "Update cancelled.");
  EXPECT_EQ(look.laterLabel, "Later");
  EXPECT_EQ(look.updateLabel, "Update");
}

TEST_F(AppUpdateSheetModelTest, a_run_that_throws_fails_without_message_unless_the_sheet_has_closed) {
  auto sheet = open();
  sheet->start();
  runUntilIdle();
  runEnd_.completeError(std::make_exception_ptr(StateError("worker gone")));
  runUntilIdle();
  // The exception's own text does not reach the state. Without a message the look falls back to
  // the generic failure text, as checked next.
  EXPECT_EQ(sheet->state(), AppUpdateSheetState{.failed = true});
  EXPECT_EQ(sheet->look(*test::english).failure, "Couldn't update");

  // A completer can finish only once, so the second run needs a fresh one, put in place before
  // start because the run picks up its future when it begins.
  runEnd_ = Completer<void>();
  sheet->start();
  runUntilIdle();
  sheet->close();
  // Counted after close, so only a change caused by the late failure would make the comparison
  // below fail.
  const int before = changes_;
  runEnd_.completeError(std::make_exception_ptr(StateError("worker gone")));
  runUntilIdle();
  // The state stays frozen as it was at closing, still starting, although the run has failed
  // since.
  EXPECT_EQ(sheet->state(), AppUpdateSheetState{.starting = true});
  EXPECT_EQ(changes_, before);
}

TEST_F(AppUpdateSheetModelTest, events_after_closing_change_nothing_and_the_run_is_left_running) {
  auto sheet = open();
  sheet->start();
  runUntilIdle();
  events_.add(event(Stage::downloading, 100, 200, 0.5));
  runUntilIdle();
  // A copy of the state at the moment of closing; the late error must leave the sheet equal to it.
  const auto shown = sheet->state();
  sheet->close();
  EXPECT_FALSE(events_.hasListener()) << "the subscription ends with the sheet";
  const int before = changes_;
  events_.add(event(Stage::error, 0, 0, 0, "Could not reach the download server."));
  runUntilIdle();
  EXPECT_EQ(sheet->state(), shown);
  EXPECT_EQ(changes_, before);
  EXPECT_EQ(cancels_, 0) << "closing is not cancelling";
  EXPECT_FALSE(sheet->start()) << "a closed sheet starts nothing";
}

TEST_F(AppUpdateSheetModelTest, later_puts_the_notice_off_and_listens_to_nothing) {
  auto sheet = open();
  // Goes through the dismiss service without touching the run: nothing is started, and opening the
  // sheet alone has not subscribed to the events.
  sheet->later();
  runUntilIdle();
  EXPECT_EQ(dismissals_, 1);
  EXPECT_FALSE(events_.hasListener()) << "only a started run is listened to";
  EXPECT_TRUE(startedWith_.empty());
}

}  // namespace
}  // namespace vessa
