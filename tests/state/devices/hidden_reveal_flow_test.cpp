#include "state/devices/hidden_reveal_flow.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "hidden_reveal_fixture.h"
#include "l10n/gen/app_localizations.h"

namespace vessa {
namespace {

// The flow over a real reveal authorisation with a stand-in polkit program;
// the other device's answers come in through the bus.
class HiddenRevealFlowTest : public test::HiddenRevealDeviceTest {
 protected:
  void openFlow() {
    flow_ = std::make_shared<HiddenRevealFlow>(auth(), english_, [this] { ++changes_; },
                                               [this](bool approved) { closed_ = approved; });
    flow_->open();
    runUntilIdle();
    // The flow is ready once the check has failed back to the chooser, which clears busy, or has
    // succeeded and closed it. The assertion ends only this helper, not the calling test.
    ASSERT_TRUE(runUntil([&] { return !flow_->state().busy || closed_.has_value(); }));
  }
  const HiddenRevealFlowState& state() { return flow_->state(); }

  std::shared_ptr<const AppLocalizations> english_ = lookupAppLocalizations(AppLocale{"en"});
  std::shared_ptr<HiddenRevealFlow> flow_;
  // Empty until the close callback runs, so a flow still open is told apart from one closed with
  // false.
  std::optional<bool> closed_;
  int changes_ = 0;
};

TEST_F(HiddenRevealFlowTest, a_device_that_can_verify_does_so_at_once_and_closes_approved) {
  openFlow();
  EXPECT_EQ(closed_, true);
  EXPECT_EQ(pkexec_.callsMade(), "/bin/true\n") << "without a tap";
}

TEST_F(HiddenRevealFlowTest, a_failed_check_leaves_the_chooser_with_every_option_and_a_notice) {
  pkexec_.answer(126);
  openFlow();
  EXPECT_EQ(closed_, std::nullopt);
  EXPECT_EQ(state().step, HiddenRevealStep::chooser);
  EXPECT_TRUE(state().thisDeviceOffered);
  EXPECT_FALSE(state().busy);
  EXPECT_EQ(state().notice, "Couldn't verify on this device. Try another way.");
}

TEST_F(HiddenRevealFlowTest, without_the_polkit_program_only_the_other_ways_are_offered) {
  pkexec_.remove();
  openFlow();
  EXPECT_FALSE(state().thisDeviceOffered);
  EXPECT_EQ(state().notice, "This device can't check who you are — it has no biometrics or screen lock set up. "
                            "Use one of the other options.");
  EXPECT_TRUE(pkexec_.callsMade().empty());
}

TEST_F(HiddenRevealFlowTest, asking_a_device_waits_and_each_answer_returns_to_the_list_with_its_notice) {
  pkexec_.remove();
  attachChannel();
  openFlow();
  flow_->chooseOtherDevice();
  EXPECT_EQ(state().step, HiddenRevealStep::devices);
  EXPECT_EQ(state().notice, std::nullopt);
  const HiddenRevealPeer phone{"phone", "Pixel", "android", true, std::nullopt};
  // The request goes out on the channel from the loop's other work.
  const auto ask = [&] {
    // Requests from earlier rounds stay in sent_, so only growth past this count shows that the
    // new one went out.
    const std::size_t sentBefore = sent_.size();
    flow_->ask(phone);
    runUntilIdle();
    ASSERT_TRUE(runUntil([&] { return sent_.size() > sentBefore; }, seconds(1)));
  };

  ask();
  EXPECT_EQ(state().step, HiddenRevealStep::waiting);
  EXPECT_EQ(state().askedDeviceName, "Pixel");
  // An answer names the request it belongs to, so the id comes from the newest recorded signal.
  deliver(HiddenRevealSignalKind::decline, sent_.back().request_id, "phone");
  EXPECT_EQ(state().step, HiddenRevealStep::devices);
  EXPECT_EQ(state().notice, "That device declined the request.");

  ask();
  flow_->cancelWaiting();
  runUntilIdle();
  EXPECT_EQ(state().step, HiddenRevealStep::devices);
  // Counted after the cancellation has settled, so whatever that itself sent is not mistaken for a
  // repeat of the request in the next 20 s.
  const std::size_t sentAtCancel = sent_.size();
  advance(seconds(20));
  EXPECT_EQ(sent_.size(), sentAtCancel) << "the request stops being broadcast";

  ask();
  advance(seconds(120));
  EXPECT_EQ(state().notice, "No answer — the request expired.");

  ask();
  deliver(HiddenRevealSignalKind::approve, sent_.back().request_id, "phone");
  EXPECT_EQ(closed_, true);
}

TEST_F(HiddenRevealFlowTest, closing_while_waiting_cancels_the_request_and_closes_with_false) {
  pkexec_.remove();
  attachChannel();
  openFlow();
  // Asks directly from the chooser, without opening the device list first.
  flow_->ask({"phone", "Pixel", "ios", true, std::nullopt});
  runUntilIdle();
  flow_->dismissed();
  runUntilIdle();
  EXPECT_EQ(closed_, false);
  const std::size_t sent = sent_.size();
  advance(seconds(20));
  EXPECT_EQ(sent_.size(), sent);
}

TEST_F(HiddenRevealFlowTest, a_pasted_code_keeps_only_its_first_six_digits_and_five_check_nothing) {
  pkexec_.remove();
  openFlow();
  // Without the space this is five digits, one short of a code, so no check begins.
  flow_->updateCode("123 45");
  flow_->checkCode();
  EXPECT_FALSE(state().busy) << "five digits";
  // Seven digits once the spaces are gone: the seventh is dropped and 123456 stays.
  flow_->updateCode("123 456 7");
  EXPECT_EQ(state().code, "123456");
}

TEST(HiddenRevealPeerRowTest, the_icon_follows_the_platform_and_an_online_peer_reads_open_now) {
  const auto english = lookupAppLocalizations(AppLocale{"en"});
  const Instant now = Instant::fromMillisecondsSinceEpoch(1'800'000'000'000, true);
  struct Case {
    const char* platform;
    const char* icon;
  };
  // Mixed-case names such as iOS and Linux are matched as well, and an unknown platform falls back
  // to the generic icon.
  const Case cases[] = {{"iOS", "phone"},     {"android", "phone"}, {"macos", "computer"}, {"Linux", "computer"},
                        {"windows", "computer"}, {"web", "web"},      {"toaster", "devices"}};
  for (const auto& [platform, icon] : cases) {
    EXPECT_EQ(hiddenRevealPeerRow({"id", "Name", platform, true, std::nullopt}, now, *english).icon, icon) << platform;
  }
  EXPECT_EQ(hiddenRevealPeerRow({"id", "Name", "ios", true, std::nullopt}, now, *english).subtitle, "Open now");
  // Even with a time equal to now, a peer that is not online must not read as open.
  EXPECT_NE(hiddenRevealPeerRow({"id", "Name", "ios", false, now}, now, *english).subtitle, "Open now");
}

}  // namespace
}  // namespace vessa
