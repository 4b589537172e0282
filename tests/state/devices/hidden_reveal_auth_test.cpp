/*
 * Follows reveal requests between devices from both ends, with a fake channel and a clock the
 * tests move. On the asking side, `ask` starts a request, `sent_` collects what was broadcast, and
 * `deliver` plays the answer of the other device. On the answering side, `deliver` brings a
 * request in, `shown` reads the one on display, and approving or declining adds a signal to
 * `sent_`. A channel has to be attached before a request can go out. The remaining tests cover the
 * local check, malformed signals and the order of peers.
 */
#include "state/devices/hidden_reveal_auth.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hidden_reveal_fixture.h"
#include "support/log_capture.h"

namespace vessa {
namespace {

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class HiddenRevealAuthTest : public test::HiddenRevealDeviceTest {};

TEST_F(HiddenRevealAuthTest, asking_without_a_channel_is_unavailable_and_sends_nothing) {
  EXPECT_EQ(run(auth()->requestFrom({"phone", "Phone", "ios", true, std::nullopt})), HiddenRevealOutcome::unavailable);
  attachChannel(false);
  EXPECT_EQ(run(auth()->requestFrom({"phone", "Phone", "ios", true, std::nullopt})), HiddenRevealOutcome::unavailable)
      << "a refused first broadcast";
  // The one entry comes from the refused broadcast; the call made without a channel added none.
  // After 30 seconds at least three repeats would have been due, so a count still at one shows
  // that the repeating never began.
  ASSERT_EQ(sent_.size(), 1U);
  advance(seconds(30));
  EXPECT_EQ(sent_.size(), 1U) << "a refused request is not repeated";
}

// Signals go out at 0, 8, 16 and so on up to 112 seconds, which is the first and 14 repeats, 15 in
// all. The id stays the same so the other device can recognise a repeat, while the time stamp is
// new each time.
TEST_F(HiddenRevealAuthTest, a_request_repeats_every_8_seconds_and_ends_after_120) {
  attachChannel();
  auto outcome = ask();
  ASSERT_EQ(sent_.size(), 1U);
  const HiddenRevealSignal first = sent_[0];
  EXPECT_EQ(first.kind, HiddenRevealSignalKind::request);
  EXPECT_EQ(first.from_installation_id, ownId_);
  EXPECT_EQ(first.to_installation_id, "phone");
  EXPECT_EQ(first.request_id.size(), 24U);
  advance(seconds(8));
  ASSERT_EQ(sent_.size(), 2U);
  EXPECT_EQ(sent_[1].request_id, first.request_id);
  EXPECT_EQ(sent_[1].issued_at_ms, first.issued_at_ms + 8000) << "each repeat is stamped afresh";
  advance(seconds(111));
  EXPECT_FALSE(outcome.isCompleted());
  EXPECT_EQ(sent_.size(), 15U) << "the first and one every 8 s up to 112 s";
  advance(seconds(1));
  ASSERT_TRUE(outcome.isCompleted());
  EXPECT_EQ(outcome.value(), HiddenRevealOutcome::timedOut);
  // 120 is a multiple of 8, so a repeat could fall due at the very moment the request ends. The
  // count is therefore read here and only compared with later, not given as a number.
  const std::size_t sentBy120 = sent_.size();
  advance(seconds(30));
  EXPECT_EQ(sent_.size(), sentBy120) << "no repeats after the end";
}

// The two endings differ: a cancelled request completes as `timedOut`, one replaced by a newer
// request as `failed`. Replacing must not disturb the newer request, which still takes its
// approval.
TEST_F(HiddenRevealAuthTest, cancel_and_a_newer_request_end_the_pending_one) {
  attachChannel();
  auto cancelled = ask();
  auth()->cancelRequest();
  EXPECT_EQ(await(cancelled), HiddenRevealOutcome::timedOut);
  advance(seconds(16));
  EXPECT_EQ(sent_.size(), 1U) << "a cancelled request is not repeated";

  auto replaced = ask("phone");
  auto newer = ask("tablet");
  EXPECT_EQ(await(replaced), HiddenRevealOutcome::failed);
  EXPECT_FALSE(newer.isCompleted());
  deliver(HiddenRevealSignalKind::approve, sent_.back().request_id, "tablet");
  EXPECT_EQ(await(newer), HiddenRevealOutcome::approved);
}

// An answer counts when both the request id and the sender match. The first approval has the right
// id from the wrong device, the second the right device with another id, and the request stays
// pending after both. An answer at 119 seconds still counts; one at 120 comes after the request
// has ended.
TEST_F(HiddenRevealAuthTest, only_the_asked_device_answers_and_only_in_time) {
  attachChannel();
  auto outcome = ask("phone");
  const std::string id = sent_[0].request_id;
  deliver(HiddenRevealSignalKind::approve, id, "tablet");
  deliver(HiddenRevealSignalKind::approve, "another", "phone");
  EXPECT_FALSE(outcome.isCompleted()) << "a foreign approval";
  advance(seconds(119));
  deliver(HiddenRevealSignalKind::decline, id, "phone");
  EXPECT_EQ(await(outcome), HiddenRevealOutcome::declined);

  auto late = ask("phone");
  const std::string lateId = sent_.back().request_id;
  advance(seconds(120));
  deliver(HiddenRevealSignalKind::approve, lateId, "phone");
  EXPECT_EQ(await(late), HiddenRevealOutcome::timedOut);
}

// Expiry is 120 seconds after the time stamped in the signal, so the repeat at 8 seconds moves it
// to 128. At 127 seconds the request is still shown, which the first stamp alone would not allow,
// and at 129 it is gone.
TEST_F(HiddenRevealAuthTest, a_repeated_request_is_shown_once_with_its_expiry_moved_and_goes_at_expiry) {
  attachChannel();
  deliver(HiddenRevealSignalKind::request, "r1", "phone");
  ASSERT_TRUE(shown());
  EXPECT_EQ(shown()->signal.from_device_name, "Phone");
  advance(seconds(8));
  deliver(HiddenRevealSignalKind::request, "r1", "phone");
  EXPECT_EQ(shown()->expiresAt.millisecondsSinceEpoch(), nowMs() + 120'000);
  advance(seconds(119));
  EXPECT_TRUE(shown());
  advance(seconds(2));
  EXPECT_EQ(shown(), std::nullopt);

  // Issued 121 seconds ago, this request expired one second before it arrived and is not shown at
  // all.
  deliver(HiddenRevealSignalKind::request, "stale", "phone", nowMs() - 121'000);
  EXPECT_EQ(shown(), std::nullopt);
  deliver(HiddenRevealSignalKind::request, "self", ownId_);
  EXPECT_EQ(shown(), std::nullopt) << "a request from this device to itself";
}

TEST_F(HiddenRevealAuthTest, approving_needs_the_user_verified_and_the_request_live) {
  attachChannel();
  // A non-zero exit from pkexec means the user was not verified: nothing is sent and the request
  // stays on display.
  pkexec_.answer(126);
  deliver(HiddenRevealSignalKind::request, "r1", "phone");
  EXPECT_FALSE(run(auth()->approveIncoming("r1")));
  EXPECT_EQ(shown()->signal.request_id, "r1") << "the user may try again";
  EXPECT_TRUE(sent_.empty());

  pkexec_.answer(0);
  // An id other than the shown one is refused before the user is asked. The two calls counted at
  // the end belong to the failed and the successful attempt on "r1".
  EXPECT_FALSE(run(auth()->approveIncoming("older"))) << "the dialog's request was replaced";
  EXPECT_TRUE(run(auth()->approveIncoming("r1")));
  ASSERT_EQ(sent_.size(), 1U);
  EXPECT_EQ(sent_[0].kind, HiddenRevealSignalKind::approve);
  EXPECT_EQ(sent_[0].request_id, "r1");
  EXPECT_EQ(sent_[0].from_installation_id, ownId_);
  EXPECT_EQ(sent_[0].to_installation_id, "phone");
  // An answer carries no device name, unlike the request, whose name the prompt shows.
  EXPECT_EQ(sent_[0].from_device_name, std::nullopt);
  EXPECT_EQ(shown(), std::nullopt);
  deliver(HiddenRevealSignalKind::request, "r1", "phone");
  EXPECT_EQ(shown(), std::nullopt) << "an answered request delivered again";
  EXPECT_EQ(pkexec_.callsMade(), "/bin/true\n/bin/true\n");
}

// A request stamped 110 seconds ago has 10 seconds left. The 11-second step passes its expiry
// while the approval is under way, so a successful check is no longer enough: no approval is sent
// and the prompt goes.
TEST_F(HiddenRevealAuthTest, an_expired_request_is_neither_approved_nor_shown_any_longer) {
  attachChannel();
  deliver(HiddenRevealSignalKind::request, "r1", "phone", nowMs() - 110'000);
  ASSERT_TRUE(shown());
  // The check itself may outlast the request.
  pkexec_.answer(0);
  auto approving = auth()->approveIncoming("r1").start();
  advance(seconds(11));
  EXPECT_FALSE(await(approving));
  EXPECT_EQ(shown(), std::nullopt);
  EXPECT_TRUE(sent_.empty());
}

// The prompt for "second" has already replaced "first", yet "first" can still be declined by its
// id and the answer goes to the phone that sent it. Declining it must not remove the newer prompt.
// Answered ids are remembered, so a late repeat of "second" does not bring it back.
TEST_F(HiddenRevealAuthTest, declining_answers_the_request_seen_and_leaves_a_newer_one_shown) {
  attachChannel();
  deliver(HiddenRevealSignalKind::request, "first", "phone");
  deliver(HiddenRevealSignalKind::request, "second", "tablet");
  run(auth()->declineIncoming("first"));
  EXPECT_EQ(shown()->signal.request_id, "second");
  run(auth()->declineIncoming("second"));
  EXPECT_EQ(shown(), std::nullopt);
  ASSERT_EQ(sent_.size(), 2U);
  EXPECT_EQ(sent_[0].kind, HiddenRevealSignalKind::decline);
  EXPECT_EQ(sent_[0].to_installation_id, "phone");
  EXPECT_EQ(sent_[1].to_installation_id, "tablet");
  deliver(HiddenRevealSignalKind::request, "second", "tablet");
  EXPECT_EQ(shown(), std::nullopt) << "a declined request repeated";
}

TEST_F(HiddenRevealAuthTest, this_device_is_unavailable_without_the_polkit_program) {
  EXPECT_TRUE(run(auth()->localAuthAvailable()));
  EXPECT_EQ(run(auth()->verifyOnThisDevice()), HiddenRevealOutcome::approved);
  pkexec_.answer(126);
  EXPECT_EQ(run(auth()->verifyOnThisDevice()), HiddenRevealOutcome::rejected);
  pkexec_.remove();
  EXPECT_FALSE(run(auth()->localAuthAvailable()));
  EXPECT_EQ(run(auth()->verifyOnThisDevice()), HiddenRevealOutcome::unavailable);
  // Two lines for two checks, one approved and one rejected: asking whether the local check is
  // available does not run the program.
  EXPECT_EQ(pkexec_.callsMade(), "/bin/true\n/bin/true\n") << "nothing ran once it was gone";
}

// All the expected members are present, so the extra "note" alone makes the signal unacceptable.
// The log line lists member names without their values, and `from_device_name` is not among them
// because an unset name is left out of the JSON.
TEST_F(HiddenRevealAuthTest, a_malformed_signal_is_dropped_with_its_sorted_member_names) {
  // Created before the signal is delivered, so the line about the drop is captured.
  test::LogCapture log;
  Json object = HiddenRevealSignal{HiddenRevealSignalKind::request, "r1", "phone", ownId_, nowMs(), std::nullopt}.toJson();
  object["note"] = "hi";
  bus()->receive(Json{{"type", "broadcast"}, {"event", kHiddenRevealEvent}, {"payload", object}});
  runUntilIdle();
  EXPECT_EQ(shown(), std::nullopt);
  EXPECT_EQ(log.linesContaining("hidden-reveal: dropped unparsable signal "
                                "keys=from_installation_id,issued_at_ms,kind,note,request_id,to_installation_id,v")
                .size(),
            1U);
}

// Being online outweighs the time last seen: "online" was seen at 10 s, the oldest time here, and
// still comes first. The offline devices follow from newest to oldest, 1000 s before 100 s, and
// the one without a time ends the list.
TEST(HiddenRevealPeersTest, online_devices_first_then_the_most_recently_seen_and_never_seen_last) {
  const auto seen = [](std::int64_t s) { return std::optional(Instant::fromMillisecondsSinceEpoch(s * 1000, true)); };
  std::vector<HiddenRevealPeer> peers{{"never", "Never", "linux", false, std::nullopt},
                                      {"minute", "Minute", "ios", false, seen(1000)},
                                      {"hour", "Hour", "macos", false, seen(100)},
                                      {"online", "Online", "android", true, seen(10)}};
  sortHiddenRevealPeers(peers);
  std::vector<std::string> order;
  for (const auto& peer : peers) order.push_back(peer.installationId);
  EXPECT_EQ(order, (std::vector<std::string>{"online", "minute", "hour", "never"}));
}

}  // namespace
}  // namespace vessa
