/*
 * Checks how the diagnostics sharing row is derived and what its switch writes. The first test
 * feeds `connectionTelemetrySharingRow` hand-built choices, so it needs no container or database.
 * The fixture tests run the same row over a provider container: `move` changes the choice through
 * the scene's consent, `stored` reads the result back from the database, and `rowSettles` waits
 * until the row has followed. The consent and beta state live in `scene_`, which the fixture ties
 * to the container before a test body runs.
 */
#include "state/devices/connection_telemetry_sharing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "telemetry_consent_scene.h"
#include "../projects/projects_fixture.h"

namespace vessa {
namespace {

using SharingChoiceValue = AsyncValue<std::optional<ConnectionTelemetryChoice>>;

// Builds a stored choice that differs between cases in two respects: the word, and whether the
// upload was acknowledged. An acknowledged choice carries a `localUploadedAt` 60 seconds after
// `occurredAt` (1767225660 against 1767225600); an unacknowledged one has none, and that absence
// is what turns the subtitle of an allowing row into the waiting text.
ConnectionTelemetryChoice sharingChoice(std::string word, bool acknowledged) {
  const auto chosenAt = Instant::fromSecondsSinceEpoch(1767225600, true);
  return ConnectionTelemetryChoice{
      .uploadVia = "client",
      .userId = "user-1",
      .installationId = "install-a",
      .appBuild = 264,
      .platform = "linux",
      .choice = std::move(word),
      .occurredAt = chosenAt,
      .schemaVersion = 1,
      .localUploadedAt =
          acknowledged ? std::optional(Instant::fromSecondsSinceEpoch(1767225660, true)) : std::nullopt,
      .localAttempts = 0,
  };
}

// A null `choice` here means the read finished and found nothing, which the row treats differently
// from a read still loading: the switch is enabled for the first and disabled for the second.
SharingChoiceValue loadedChoice(std::optional<ConnectionTelemetryChoice> choice) {
  return SharingChoiceValue::data(std::move(choice));
}

// Expected rows list visible, on, subtitle and enabled, in that order. The row is visible for a
// beta tester or for anyone whose choice is "allow", so "no beta, declined" gives false while "no
// beta, allowed" gives true. A decline and a dismissal read the same as no choice at all.
TEST(ConnectionTelemetrySharingRowTest, shows_beta_testers_and_allowers_and_says_how_far_the_choice_got) {
  const std::string off = "Diagnostics sharing is off.";
  const std::string on = "You can stop sharing at any time.";
  const std::string waiting = "Waiting to confirm your choice. Diagnostics sharing has not started.";
  struct Case {
    const char* name;
    bool beta;
    SharingChoiceValue choice;
    bool hasConsent;
    ConnectionTelemetrySharingRow row;
  };
  // The last four cases separate the value from its loading state. While an allow is read again,
  // the previous value keeps the row on but disables the switch. After a failed read the previous
  // value is kept too, yet the switch stays enabled. Without a consent the switch is disabled even
  // though the choice has loaded.
  const std::vector<Case> cases = {
      {"no beta, never chosen", false, loadedChoice(std::nullopt), true, {false, false, off, true}},
      {"no beta, declined", false, loadedChoice(sharingChoice("decline", true)), true, {false, false, off, true}},
      {"no beta, dismissed", false, loadedChoice(sharingChoice("dismissed", false)), true, {false, false, off, true}},
      {"no beta, allowed and acknowledged", false, loadedChoice(sharingChoice("allow", true)), true,
       {true, true, on, true}},
      {"no beta, allowed, not acknowledged", false, loadedChoice(sharingChoice("allow", false)), true,
       {true, true, waiting, true}},
      {"beta, never chosen", true, loadedChoice(std::nullopt), true, {true, false, off, true}},
      {"beta, declined", true, loadedChoice(sharingChoice("decline", true)), true, {true, false, off, true}},
      {"beta, choice first loading", true, SharingChoiceValue::loading(), true, {true, false, off, false}},
      {"beta, allow read again", true,
       SharingChoiceValue::loading().withPrevious(loadedChoice(sharingChoice("allow", true))), true,
       {true, true, on, false}},
      {"no beta, allow kept over a failed read", false,
       SharingChoiceValue::error(std::make_exception_ptr(StateError("stream ended")))
           .withPrevious(loadedChoice(sharingChoice("allow", false))),
       true, {true, true, waiting, true}},
      {"beta, no consent yet", true, loadedChoice(std::nullopt), false, {true, false, off, false}},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(connectionTelemetrySharingRow(each.beta, each.choice, each.hasConsent), each.row) << each.name;
  }
}

// The row over the real choice and beta providers, its consent writing the
// real choice table.
class ConnectionTelemetrySharingTest : public test::ProjectsTest<> {
 protected:
  std::vector<ProviderOverride> extraOverrides() override { return scene_.overrides(); }
  // The base `SetUp` has to come first, because the scene's consent is made from `container_` and
  // this installation's id.
  void SetUp() override {
    ProjectsTest::SetUp();
    scene_.use(*container_, scene_.make(*container_, installationId()));
    watched(connectionTelemetryChoiceProvider);
  }
  // Computes the row from the container on each call, so two calls in one test can differ once a
  // provider has changed.
  ConnectionTelemetrySharingRow row() { return connectionTelemetrySharingRow(*container_); }
  // Moves the switch; the sheet, when asked, answers `answer`.
  std::optional<std::string> move(bool on, std::string answer = "allow") {
    // Counts how often the sheet is opened. The captures belong to the closure and not to the
    // coroutine's frame, so the closure must outlive the task; `run` finishes the change before
    // `ask` goes out of scope.
    auto ask = [this, answer]() -> Task<std::string> {
      ++asked_;
      co_return answer;
    };
    return run(changeConnectionTelemetrySharing(scene_.consent(), on, ask));
  }
  // Reads the database and not the provider, so a test sees what was really written. Null means no
  // choice is stored for this user and installation.
  std::optional<std::string> stored() {
    const auto choice = run(database().telemetryChoiceOf("user-1", scene_.consent()->installationId()));
    if (!choice) return std::nullopt;
    return choice->choice;
  }
  // Provider updates arrive through the loop, so the row is computed anew at each check for up to
  // five seconds. False means the condition never held in that time, which is why callers assert
  // on the result.
  bool rowSettles(const std::function<bool(const ConnectionTelemetrySharingRow&)>& done) {
    return runUntil([&] { return done(row()); }, seconds(5));
  }

  test::TelemetryConsentScene scene_;
  int asked_ = 0;
};

TEST_F(ConnectionTelemetrySharingTest, turning_on_records_whatever_the_sheet_answers_and_off_declines_without_asking) {
  for (const std::string answer : {"allow", "decline", "dismissed"}) {
    // Reset on each pass, so the expected count of 1 belongs to this answer alone. The value left
    // by the last pass is what the check after turning off compares with.
    asked_ = 0;
    EXPECT_EQ(move(true, answer), std::nullopt) << answer;
    EXPECT_EQ(asked_, 1) << answer;
    EXPECT_EQ(stored(), answer);
  }
  EXPECT_EQ(move(false), std::nullopt);
  EXPECT_EQ(asked_, 1) << "off asks nothing";
  EXPECT_EQ(stored(), "decline");
  // The consent keeps its record across the whole test: three answers from the sheet, then the
  // decline written by turning off. A dismissed sheet is recorded like the other answers and not
  // skipped.
  EXPECT_EQ(scene_.consent()->recorded, (std::vector<std::string>{"allow", "decline", "dismissed", "decline"}));
}

TEST_F(ConnectionTelemetrySharingTest, a_user_who_left_the_beta_keeps_the_row_while_allowing_and_loses_it_after) {
  // Waiting for `enabled` as well as for hidden makes sure the choice has finished loading; a row
  // that is still loading is hidden too, but its switch is disabled.
  ASSERT_TRUE(rowSettles([](const auto& row) { return !row.visible && row.enabled; }))
      << "no beta tester, never allowed";
  scene_.beta(*container_, true);
  ASSERT_TRUE(rowSettles([](const auto& row) { return row.visible && !row.on; }));

  ASSERT_EQ(move(true, "allow"), std::nullopt);
  ASSERT_TRUE(rowSettles([](const auto& row) { return row.on; }));
  EXPECT_EQ(row().subtitle, "Waiting to confirm your choice. Diagnostics sharing has not started.");
  scene_.beta(*container_, false);
  // The expected row is the same as before the beta ended, so `rowSettles` would succeed at once
  // and prove nothing. Running the loop until idle lets the beta change arrive before the row is
  // read.
  runUntilIdle();
  EXPECT_TRUE(row().visible) << "still allowing, so still able to withdraw";
  EXPECT_TRUE(row().on);

  // Now neither reason to show the row is left: the user is outside the beta and no longer allows
  // sharing.
  ASSERT_EQ(move(false), std::nullopt);
  EXPECT_TRUE(rowSettles([](const auto& row) { return !row.visible; })) << "withdrawn outside the beta";
}

TEST_F(ConnectionTelemetrySharingTest, a_choice_that_could_not_be_asked_or_stored_answers_the_error_and_is_logged) {
  struct Case {
    const char* name;
    bool sheetFails;
    bool recordFails;
    bool on;
  };
  const std::vector<Case> cases = {
      {"storing allow fails", false, true, true},
      {"storing decline fails", false, true, false},
      {"the sheet fails", true, false, true},
  };
  // Each failure must end in the same three ways: the caller gets one fixed text, the log gets one
  // line naming the error type, and the table stays empty. The empty table also carries over
  // between cases, since no earlier case stored anything.
  for (const auto& each : cases) {
    // A new capture for each case keeps the count of one from including lines of earlier cases.
    const test::LogCapture log;
    // Set on every pass, so recording works again in the sheet case and the error there can only
    // come from the sheet.
    scene_.consent()->recordFails = each.recordFails;
    auto ask = [&each]() -> Task<std::string> {
      if (each.sheetFails) throw StateError("no window");
      co_return "allow";
    };
    EXPECT_EQ(run(changeConnectionTelemetrySharing(scene_.consent(), each.on, ask)),
              std::optional<std::string>("Could not save your diagnostics choice."))
        << each.name;
    EXPECT_EQ(log.linesContaining("Connection telemetry sharing switch failed (StateError).").size(), 1u)
        << each.name;
    EXPECT_EQ(stored(), std::nullopt) << each.name;
  }
  scene_.consent()->recordFails = false;
  // With a null consent the call answers null, the same as success, and does so with an empty
  // callback for the sheet.
  EXPECT_EQ(run(changeConnectionTelemetrySharing(nullptr, true, {})), std::nullopt) << "no consent, nothing to do";
}

}  // namespace
}  // namespace vessa
