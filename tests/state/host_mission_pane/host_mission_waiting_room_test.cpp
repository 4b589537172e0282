/*
 * Checks the waiting room at two levels: the pure functions waitingRoomView and waitingRoomNote on
 * hand-made states, then WaitingRoom objects inside a ProviderContainer. In the second part the
 * room's calls go to a RecordedHandoff, whose flags and gate choose how each call ends, and the
 * results are read back from the room's view, the snack bar slot and the mission mode. Since the
 * calls are asynchronous, a test has to run the loop until idle before it looks at an outcome.
 */
#include "state/host_mission_pane/host_mission_waiting_room.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "mission_stand_ins.h"
#include "state/host_mission_pane/host_mission_mode.h"
#include "state/kit/overlays/snack_bars.h"
#include "support/english_texts.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

TEST(WaitingRoomViewTest, blockers_are_listed_in_order_with_the_targets_words) {
  const auto labels = [](HostInstallTarget target) {
    std::vector<std::string> shown;
    for (const auto& row : waitingRoomView({}, target, *test::english).rows) shown.push_back(row.label);
    return shown;
  };
  EXPECT_EQ(labels(HostInstallTarget::mac),
            (std::vector<std::string>{"My Mac isn't with me", "I don't have a Mac", "I need Windows or Linux",
                                      "I don't get what this app does", "Something else"}));
  EXPECT_EQ(labels(HostInstallTarget::linux),
            (std::vector<std::string>{"My computer isn't with me", "I don't have a computer I can install on",
                                      "I need Windows or Linux", "I don't get what this app does", "Something else"}));
}

// The note is trimmed at both ends, so "  on a plane \n" goes out as "on a plane" and a note of
// blanks counts as none. Text typed under another blocker stays in the state but is not sent.
TEST(WaitingRoomViewTest, the_note_goes_only_with_other_and_only_when_not_blank) {
  struct Case {
    InstallBlocker blocker;
    std::string note;
    std::optional<std::string> sent;
  };
  const Case cases[] = {
      {InstallBlocker::other, "   ", std::nullopt},
      {InstallBlocker::other, "", std::nullopt},
      {InstallBlocker::other, "  on a plane \n", "on a plane"},
      {InstallBlocker::noMac, "typed before switching", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(waitingRoomNote({.chosen = c.blocker, .note = c.note}), c.sent);
    EXPECT_EQ(waitingRoomView({.chosen = c.blocker}, HostInstallTarget::linux, *test::english).noteShown,
              c.blocker == InstallBlocker::other);
  }
}

class WaitingRoomTest : public test::LoopTest {
 protected:
  std::unique_ptr<WaitingRoom> makeRoom() {
    return std::make_unique<WaitingRoom>(container_, test::english, nullptr);
  }
  // Gives an empty string when no bar is up, so comparing with "" checks that nothing was shown.
  std::string bar() {
    const auto& current = container_.read(snackBarSlotProvider)->current();
    return current ? current->message : "";
  }

  // Declared before container_, whose initialiser copies this pointer into the override; members
  // are initialised in declaration order.
  std::shared_ptr<test::RecordedHandoff> handoff_ = std::make_shared<test::RecordedHandoff>();
  ProviderContainer container_{{installHandoffProvider.overrideWithValue(handoff_)}};
};

// The handoff records a report before it throws, so the failing cases also leave an entry to
// compare. The user gets the same thanks either way, and no snack bar tells of the failure.
TEST_F(WaitingRoomTest, sending_thanks_the_user_whatever_the_answer) {
  struct Case {
    InstallBlocker blocker;
    bool reportFails;
    bool windowsLinuxLine;
  };
  const Case cases[] = {
      {InstallBlocker::needWindowsLinux, false, true},
      {InstallBlocker::needWindowsLinux, true, true},
      {InstallBlocker::dontUnderstand, false, false},
      {InstallBlocker::other, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.blocker));
    handoff_->reportFails = c.reportFails;
    auto room = makeRoom();
    EXPECT_FALSE(room->view().sendEnabled);
    room->choose(c.blocker);
    // A blank note does not hold back the send, even for other; it is reported as no note at all.
    room->setNote("   ");
    EXPECT_TRUE(room->view().sendEnabled);
    room->send();
    runUntilIdle();
    const auto view = room->view();
    EXPECT_EQ(view.thanks, "Thanks — that helps.");
    EXPECT_EQ(view.windowsLinuxLine.has_value(), c.windowsLinuxLine);
    EXPECT_TRUE(view.rows.empty());
    EXPECT_FALSE(view.sendShown);
    // Stops the test here if nothing was reported, because back() on an empty vector is undefined.
    // The reports pile up over the cases, so the last one belongs to this case.
    ASSERT_FALSE(handoff_->reports.empty());
    EXPECT_EQ(handoff_->reports.back(), std::make_pair(c.blocker, std::optional<std::string>()));
  }
  EXPECT_EQ(bar(), "");
}

TEST_F(WaitingRoomTest, one_call_at_a_time_holds_the_rows_the_send_and_the_reminders) {
  auto room = makeRoom();
  // The gate has to exist before the call, since the handoff looks at it right after noting the
  // reminder and then waits there.
  handoff_->gate.emplace();
  room->remind(InstallReminder::tonight);
  runUntilIdle();
  const auto view = room->view();
  EXPECT_FALSE(view.buttonsEnabled);
  for (const auto& row : view.rows) EXPECT_FALSE(row.enabled);
  // All three calls arrive while the first is still held and must be dropped. The handoff notes
  // reminders before it waits, so a second one that got through would show in the list at once.
  room->choose(InstallBlocker::noMac);
  room->remind(InstallReminder::twoHours);
  room->send();
  EXPECT_EQ(handoff_->reminders, (std::vector{InstallReminder::tonight}));
  EXPECT_FALSE(room->state().chosen.has_value());
  handoff_->gate->complete();
  runUntilIdle();
  EXPECT_EQ(bar(), "We'll remind you.");
  EXPECT_TRUE(room->view().buttonsEnabled);
}

TEST_F(WaitingRoomTest, a_reminder_that_fails_or_throws_says_so) {
  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws);
    handoff_->reminderAnswer = InstallHandoffResult::failed;
    handoff_->reminderThrows = throws;
    // Clears the bar of the pass before; otherwise its identical message would satisfy the second
    // pass even if nothing new was shown.
    container_.read(snackBarSlotProvider)->dismiss();
    auto room = makeRoom();
    room->remind(InstallReminder::twoHours);
    runUntilIdle();
    EXPECT_EQ(bar(), "Couldn't set that reminder. Try again.");
    EXPECT_FALSE(room->state().busy);
  }
}

TEST_F(WaitingRoomTest, no_thanks_goes_back_to_the_overview) {
  // Moves away from the overview first, so that finding it afterwards shows that noThanks changed
  // the mode.
  container_.read(hostMissionModeProvider.notifier())->select(HostMissionMode::later);
  makeRoom()->noThanks();
  EXPECT_EQ(*container_.read(hostMissionModeProvider), HostMissionMode::overview);
}

}  // namespace
}  // namespace vessa
