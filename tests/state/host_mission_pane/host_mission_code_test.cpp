/*
 * Drives a pairing code display with a scripted pairing and the test clock, and checks the view
 * made from its state. The tests follow a code from issue to expiry, a failed issue with its
 * retry, and the caption for the target. The view is a snapshot of state and time, so it must be
 * built again after a step or an advance.
 */
#include "state/host_mission_pane/host_mission_code.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/async/event_loop.h"
#include "mission_stand_ins.h"
#include "support/english_texts.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

class HostMissionCodeTest : public test::LoopTest {
 protected:
  HostMissionCodeView view(HostInstallTarget target = HostInstallTarget::linux) {
    return hostMissionCodeView(display_->state(), clock().now(), target, *test::english);
  }

  // Must stand before display_, which is built from it; members are initialised in the order they
  // are declared.
  std::shared_ptr<test::ScriptedPairing> pairing_ = std::make_shared<test::ScriptedPairing>();
  std::shared_ptr<PairingCodeDisplay> display_ = std::make_shared<PairingCodeDisplay>(pairing_, nullptr);
};

TEST_F(HostMissionCodeTest, a_code_expiring_in_30_s_counts_down_then_offers_a_new_one) {
  pairing_->lifetime = seconds(30);
  run(display_->issue());
  EXPECT_EQ(pairing_->carriers, (std::vector<std::string>{"screen"}));
  auto shown = view();
  EXPECT_EQ(shown.display.code, "482913");
  EXPECT_EQ(shown.display.expiry, "Expires in 0:30");
  EXPECT_FALSE(shown.offersNewCode);
  // At exactly 30 s the code reads 0:00 and still counts as valid. It expires one second later,
  // and only then is a new one offered.
  advance(seconds(30));
  EXPECT_EQ(view().display.expiry, "Expires in 0:00");
  EXPECT_FALSE(view().offersNewCode);
  advance(seconds(1));
  shown = view();
  EXPECT_EQ(shown.display.expiry, "This code expired.");
  EXPECT_TRUE(shown.display.expired);
  EXPECT_TRUE(shown.offersNewCode);
  EXPECT_TRUE(shown.newCodeEnabled);
}

TEST_F(HostMissionCodeTest, a_failed_first_issue_offers_a_retry_that_shows_the_code) {
  // Scripts a failure for the first issue alone, so the retry below gets through.
  pairing_->failures = {true};
  run(display_->issue());
  auto shown = view();
  EXPECT_EQ(shown.display.error, "Couldn't create a pairing code. Try again.");
  EXPECT_FALSE(shown.display.code.has_value());
  EXPECT_TRUE(shown.offersNewCode);

  // The gate holds the second issue open, which makes the state in between visible: progress is on
  // and the button for a new code is disabled, so a second request can't be started from it.
  pairing_->gate.emplace();
  auto retry = display_->issue().start();
  runUntilIdle();
  shown = view();
  EXPECT_TRUE(shown.display.progress);
  EXPECT_FALSE(shown.newCodeEnabled);
  pairing_->gate->complete();
  await(retry);
  shown = view();
  EXPECT_FALSE(shown.display.error.has_value());
  EXPECT_EQ(shown.display.code, "482913");
  EXPECT_FALSE(shown.offersNewCode);
}

TEST_F(HostMissionCodeTest, the_caption_names_the_mac_or_the_computer) {
  EXPECT_EQ(view(HostInstallTarget::mac).display.caption,
            "On your Mac: open Vessa Link and enter this code. No email code needed.");
  // An unknown target is worded like linux; just the mac has a caption of its own.
  for (const auto target : {HostInstallTarget::linux, HostInstallTarget::unknown}) {
    EXPECT_EQ(view(target).display.caption,
              "On that computer: open Vessa Link and enter this code. No email code needed.");
  }
}

}  // namespace
}  // namespace vessa
