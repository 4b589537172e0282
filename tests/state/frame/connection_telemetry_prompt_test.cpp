/*
 * Checks when the telemetry consent sheet is shown, held back, claimed, answered and retried. Two
 * plain tests cover the functions that turn facts into a frame, a lifecycle state into foreground
 * or not, and a failed stage into text. The others mount a controller whose hooks report whether
 * its page is topmost and supply a sheet the test answers. Nothing is claimed or shown until
 * start(), and stored answers are read back from the database. To get a fresh prompt, a scenario
 * points the providers at another consent with scene_.use.
 */
#include "state/frame/connection_telemetry_prompt.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/app_core/app_lifecycle_provider.h"
#include "state/kit/overlays/snack_bars.h"
#include "support/log_capture.h"
#include "../devices/telemetry_consent_scene.h"
#include "../projects/projects_fixture.h"

namespace vessa {
namespace {

using PromptRetry = ConnectionTelemetryPromptRetry;

TEST(ConnectionTelemetryPromptFrameTest, hides_the_child_while_anything_is_pending_and_ticks_while_a_retry_waits) {
  struct Case {
    const char* name;
    ConnectionTelemetryPromptFacts facts;
    ConnectionTelemetryPromptFrame frame;
  };
  // Each frame lists whether the child shows, whether the controller ticks and what becomes of the
  // retry. A failed read cancels "due" but not a pending claim: with due the child shows, with
  // claimPending it stays hidden, and both schedule a retry. A retry left over with nothing due is
  // forgotten.
  const std::vector<Case> cases = {
      {"nothing due", {}, {true, false, PromptRetry::forget}},
      {"due", {.due = true}, {false, true, PromptRetry::keep}},
      {"claimed, no longer due", {.claimPending = true}, {false, true, PromptRetry::keep}},
      {"busy", {.busy = true}, {false, true, PromptRetry::keep}},
      {"due, waiting for a retry", {.due = true, .retryScheduled = true}, {false, true, PromptRetry::keep}},
      {"a retry waiting, nothing due", {.retryScheduled = true}, {true, false, PromptRetry::forget}},
      {"reading failed", {.due = true, .readFailed = true}, {true, true, PromptRetry::schedule}},
      {"reading failed, claimed", {.readFailed = true, .claimPending = true}, {false, true, PromptRetry::schedule}},
  };
  for (const auto& each : cases) EXPECT_EQ(connectionTelemetryPromptFrame(each.facts), each.frame) << each.name;
}

TEST(ConnectionTelemetryPromptFrameTest, presents_in_the_foreground_or_before_it_is_known_and_says_what_failed) {
  // An unknown state counts as the foreground, so the prompt need not wait for a first lifecycle
  // report. Inactive still counts; hidden and everything after it does not.
  const std::vector<std::pair<std::optional<AppLifecycleState>, bool>> foreground = {
      {std::nullopt, true},
      {AppLifecycleState::resumed, true},
      {AppLifecycleState::inactive, true},
      {AppLifecycleState::hidden, false},
      {AppLifecycleState::paused, false},
      {AppLifecycleState::detached, false},
  };
  for (const auto& [state, expected] : foreground) {
    EXPECT_EQ(connectionTelemetryPromptForeground(state), expected) << (state ? toString(*state) : "unknown");
  }
  // A provider failure has no text for the user, which is why the last test here expects a log
  // line and no snack bar.
  const std::vector<std::pair<std::string, std::optional<std::string>>> texts = {
      {"provider", std::nullopt},
      {"claim", "Could not open connection diagnostics."},
      {"sheet", "Could not open connection diagnostics."},
      {"save", "Could not save your diagnostics choice."},
  };
  for (const auto& [stage, text] : texts) EXPECT_EQ(connectionTelemetryPromptFailureText(stage), text) << stage;
}

// The controller over the real prompt and choice providers; its consent
// claims and records in the real tables, a beta tester's, and the sheet
// answers when the test says.
class ConnectionTelemetryPromptTest : public test::ProjectsTest<> {
 protected:
  std::vector<ProviderOverride> extraOverrides() override { return scene_.overrides(); }
  void SetUp() override {
    // The base fixture comes first, as the lines below already use *container_.
    ProjectsTest::SetUp();
    scene_.beta(*container_, true);
    scene_.use(*container_, scene_.make(*container_, installationId()));
    // Followed for the whole test, as the controller follows it.
    watched(connectionTelemetryShouldPromptProvider);
    // Every test on this fixture starts with the prompt due. If this fails, the test body is not
    // run.
    ASSERT_TRUE(runUntil([&] { return *container_->read(connectionTelemetryShouldPromptProvider); }, seconds(5)));
  }
  void TearDown() override {
    // The controller goes before the base teardown, as it was built on the container and its hooks
    // read this fixture.
    controller_.reset();
    ProjectsTest::TearDown();
  }
  ConnectionTelemetryPromptController& mount() {
    // The new controller is built before the assignment destroys the old one, so a reference from
    // an earlier mount() is dead after this line. Mounting does not start it; the caller does.
    controller_ = std::make_unique<ConnectionTelemetryPromptController>(
        *container_, ConnectionTelemetryPromptHooks{
                         .topmost = [this] { return topmost_; },
                         .showSheet = [this] { return sheet_.show(); },
                         .changed = [this] { ++changes_; },
                     });
    return *controller_;
  }
  AppLifecycle& lifecycle() { return *container_->read(appLifecycleProvider); }
  std::optional<std::string> stored(const std::string& installation) {
    const auto choice = run(database().telemetryChoiceOf("user-1", installation));
    // No row means the user has not answered for this installation, which differs from a stored
    // "dismissed".
    if (!choice) return std::nullopt;
    return choice->choice;
  }
  bool sheetOpens(Duration within) { return runUntil([&] { return sheet_.open(); }, within); }
  // Answers the open sheet and waits until the answer is stored.
  void answer(const std::string& choice) {
    sheet_.answer(choice);
    // Looks under the installation of the consent now in use, so the open sheet must belong to
    // that one.
    ASSERT_TRUE(runUntil([&] { return stored(scene_.consent()->installationId()) == choice; }, seconds(5)));
    // The stored row is not the end: the controller must also show the child and stop ticking, so
    // the next step starts from rest.
    ASSERT_TRUE(runUntil([&] { return controller_->showsChild() && !controller_->ticking(); }, seconds(5)));
  }
  std::shared_ptr<const SnackBarData> bar() { return container_->read(snackBarSlotProvider)->current(); }

  test::TelemetryConsentScene scene_;
  test::ConsentSheetStandIn sheet_;
  std::unique_ptr<ConnectionTelemetryPromptController> controller_;
  // Read through the hook each time the controller asks. Changing it notifies nobody, so the
  // controller finds out at its next tick.
  bool topmost_ = true;
  int changes_ = 0;
};

TEST_F(ConnectionTelemetryPromptTest, a_due_prompt_hides_the_child_and_waits_for_the_first_frame) {
  auto& controller = mount();
  EXPECT_FALSE(controller.showsChild()) << "the notification prompt never competes with the sheet";
  EXPECT_TRUE(controller.ticking());
  // Mounted but not started: five seconds pass with neither a claim nor a sheet, though the prompt
  // is due.
  advance(seconds(5));
  EXPECT_EQ(sheet_.opened, 0) << "nothing before the first frame";
  EXPECT_EQ(scene_.consent()->claims, 0);

  controller.start();
  ASSERT_TRUE(sheetOpens(milliseconds(500)));
  answer("allow");
  EXPECT_EQ(changes_, 2) << "hidden once, shown once";
  EXPECT_EQ(scene_.consent()->claims, 1);
  // Long enough for late ticks or a retry to open a second sheet, which the next line rules out.
  advance(minutes(10));
  EXPECT_EQ(sheet_.opened, 1);
}

TEST_F(ConnectionTelemetryPromptTest, the_sheet_waits_while_the_app_is_away_or_a_page_covers_the_frame) {
  struct Case {
    const char* name;
    std::function<void()> block;
    std::function<void()> unblock;
    // How soon the sheet follows: a return to the foreground tries at once,
    // a closed page at the next tick.
    Duration within;
  };
  const std::vector<Case> cases = {
      {"in the background", [&] { lifecycle().set(AppLifecycleState::hidden); },
       [&] { lifecycle().set(AppLifecycleState::resumed); }, milliseconds(500)},
      {"another page pushed", [&] { topmost_ = false; }, [&] { topmost_ = true; }, seconds(2)},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    // Each case gets its own installation, because the answer stored by the case before settles
    // the prompt for that one.
    scene_.use(*container_, scene_.make(*container_, std::string("device-") + each.name));
    ASSERT_TRUE(runUntil([&] { return *container_->read(connectionTelemetryShouldPromptProvider); }, seconds(5)));
    // Blocked before start(), so the sheet has no moment in which it could open.
    each.block();
    auto& controller = mount();
    controller.start();
    advance(minutes(3));
    EXPECT_FALSE(sheet_.open());
    EXPECT_FALSE(controller.showsChild()) << "still due";
    EXPECT_TRUE(controller.ticking());

    each.unblock();
    ASSERT_TRUE(sheetOpens(each.within));
    answer("decline");
  }
}

TEST_F(ConnectionTelemetryPromptTest, the_prompt_is_claimed_before_the_sheet_so_no_launch_asks_twice) {
  mount().start();
  ASSERT_TRUE(sheetOpens(milliseconds(500)));
  // The app closes with the sheet open; the next launch finds the claim.
  controller_.reset();
  // Nothing was answered, so the claim alone must have made the prompt no longer due.
  EXPECT_TRUE(runUntil([&] { return !*container_->read(connectionTelemetryShouldPromptProvider); }, seconds(5)));
  auto& relaunched = mount();
  relaunched.start();
  advance(minutes(10));
  EXPECT_EQ(sheet_.opened, 1);
  EXPECT_TRUE(relaunched.showsChild());
  EXPECT_FALSE(relaunched.ticking());
  EXPECT_EQ(stored(scene_.consent()->installationId()), std::nullopt) << "nothing answered";
}

TEST_F(ConnectionTelemetryPromptTest, each_answer_is_recorded_and_another_installation_is_asked_on_its_own) {
  // Held on to here, because scene_.consent() returns the second consent after the switch below.
  const auto first = scene_.consent();
  mount().start();
  ASSERT_TRUE(sheetOpens(milliseconds(500)));
  answer("dismissed");

  // The same user signed in on another installation of this build.
  const auto second = scene_.make(*container_, "installation-b");
  EXPECT_NE(first->promptKey(), second->promptKey());
  EXPECT_NE(second->promptKey().find("installation-b"), std::string::npos);
  scene_.use(*container_, second);
  // The controller mounted earlier is still running and gets no new start(); it has to pick up the
  // changed consent by itself.
  ASSERT_TRUE(sheetOpens(seconds(5)));
  answer("allow");
  EXPECT_EQ(stored(first->installationId()), "dismissed");
  EXPECT_EQ(stored("installation-b"), "allow");
  EXPECT_EQ(sheet_.opened, 2);
}

TEST_F(ConnectionTelemetryPromptTest, a_failed_stage_is_logged_and_shown_once_and_a_failed_claim_is_tried_again_after_300_s) {
  struct Case {
    const char* stage;
    std::function<void(test::TableTelemetryConsent&)> breakStage;
    std::function<void(test::TableTelemetryConsent&)> healStage;
    const char* shown;
    // Claimed before it failed: the key is spent for this build, and the
    // sharing switch is where the user chooses from then on.
    bool promptSpent;
  };
  // Lets the sheet open and then ends it with an exception, so the failure falls after the claim
  // and before any answer.
  const auto sheetFails = [this] {
    ASSERT_TRUE(sheetOpens(milliseconds(500)));
    sheet_.fail(std::make_exception_ptr(StateError("no overlay")));
  };
  const std::vector<Case> cases = {
      {"claim", [](auto& consent) { consent.claimFails = true; }, [](auto& consent) { consent.claimFails = false; },
       "Could not open connection diagnostics.", false},
      {"sheet", nullptr, nullptr, "Could not open connection diagnostics.", true},
      {"save", [](auto& consent) { consent.recordFails = true; }, nullptr, "Could not save your diagnostics choice.",
       true},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.stage);
    // A new capture for each case, so the count of one line covers this failure alone.
    const test::LogCapture log;
    const std::string line = std::string("Connection telemetry prompt ") + each.stage + " failed (StateError).";
    scene_.use(*container_, scene_.make(*container_, std::string("device-") + each.stage));
    ASSERT_TRUE(runUntil([&] { return *container_->read(connectionTelemetryShouldPromptProvider); }, seconds(5)));
    auto& consent = *scene_.consent();
    // Set before mounting, so the first attempt already fails. The sheet case has no function
    // here, as it fails through sheet_ instead, and calling an empty std::function would throw.
    if (each.breakStage) each.breakStage(consent);
    // Clears the bar of the case before, so the one found below must come from this failure.
    container_->read(snackBarSlotProvider)->dismiss();
    // The sheet is shared by all cases and its counter keeps growing, so the check compares
    // against this starting value.
    const int opened = sheet_.opened;
    mount().start();
    // Compared as strings, since comparing two const char* would compare addresses. The claim case
    // needs neither branch: it fails before a sheet can open.
    if (std::string(each.stage) == "sheet") sheetFails();
    if (std::string(each.stage) == "save") {
      ASSERT_TRUE(sheetOpens(milliseconds(500)));
      sheet_.answer("allow");
    }
    ASSERT_TRUE(runUntil([&] { return log.linesContaining(line).size() == 1; }, seconds(5)));
    ASSERT_NE(bar(), nullptr);
    EXPECT_EQ(bar()->message, each.shown);
    container_->read(snackBarSlotProvider)->dismiss();

    if (each.promptSpent) {
      // The claim went through before the failure, so the controller comes to rest, and ten more
      // minutes bring no sheet beyond the one already opened.
      EXPECT_TRUE(runUntil([&] { return controller_->showsChild() && !controller_->ticking(); }, minutes(10)));
      advance(minutes(10));
      EXPECT_EQ(sheet_.opened, opened + 1);
      continue;
    }
    // The steps straddle the 300 s wait: after 299 s the count is unchanged, 2 s later it is one
    // higher, and a further 301 s add the second retry.
    const int claims = consent.claims;
    advance(seconds(299));
    EXPECT_EQ(consent.claims, claims) << "not before 300 s";
    advance(seconds(2));
    EXPECT_EQ(consent.claims, claims + 1) << "tried again";
    advance(seconds(301));
    EXPECT_EQ(consent.claims, claims + 2);
    EXPECT_EQ(log.linesContaining(line).size(), 1u) << "the same failure is logged once";
    // The bar was dismissed after the first failure, so an empty slot shows that the two retries
    // put up no new one.
    EXPECT_EQ(bar(), nullptr) << "and shown once";
    each.healStage(consent);
    // Healing does not trigger a claim; the next one comes with the scheduled retry, so a whole
    // wait has to pass before the sheet can open.
    advance(seconds(301));
    ASSERT_TRUE(sheetOpens(milliseconds(500)));
    answer("allow");
  }
}

TEST_F(ConnectionTelemetryPromptTest, a_provider_that_cannot_be_read_is_logged_once_and_never_shown) {
  const test::LogCapture log;
  container_->read(snackBarSlotProvider)->dismiss();
  auto unreadable = scene_.make(*container_, "installation-unread");
  // Set before the consent is put in use, so the providers never get a good reading from it.
  unreadable->promptKeyFails = true;
  scene_.use(*container_, unreadable);
  auto& controller = mount();
  controller.start();
  // Waits for the reading to finish, so the time that follows is spent after the failure and not
  // while still loading.
  ASSERT_TRUE(runUntil([&] { return !container_->read(connectionTelemetryChoiceProvider).isLoading(); }, seconds(5)));
  // Twelve minutes hold two waits of 300 s, so a report made again on each retry would raise the
  // count above one.
  advance(minutes(12));
  EXPECT_EQ(log.linesContaining("Connection telemetry prompt provider failed (StateError).").size(), 1u);
  EXPECT_EQ(bar(), nullptr);
  EXPECT_EQ(sheet_.opened, 0);
  EXPECT_EQ(scene_.consent()->claims, 0);
  EXPECT_TRUE(controller.showsChild()) << "a failed read counts as not due";
}

}  // namespace
}  // namespace vessa
