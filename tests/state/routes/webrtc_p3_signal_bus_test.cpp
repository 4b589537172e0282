/*
 * Checks how WebRtcP3SignalBus turns received broadcasts into signals for its listeners and hands
 * outgoing signals to the attached sender. Most tests use a bare container: they pass JSON to
 * receive() and record what is heard, or attach a recording sender and look at what send() gave it
 * and how send() ended. The last test joins two computers through the local backend, where
 * presence attaches the sender and real time has to pass for the sockets.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/base/errors.h"
#include "core/providers/provider_container.h"
#include "state/routes/device_route_presence.h"
#include "state/routes/peer_routes.h"
#include "support/failures.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/real_time_run.h"
#include "../devices/account_actions_fixture.h"

namespace vessa {
namespace {

// The one text for every failing send here: no sender, a refusing one, a silent one and a disposed
// bus.
constexpr char kUnavailable[] = "WebRTC signalling channel is unavailable.";

// Goes from laptop to desktop unless told otherwise. The one field left empty gets no key in
// toJson(), as the key lists in the drop test show.
WebRtcP3Signal iceSignal(std::string from = "inst-laptop", std::string to = "inst-desktop",
                         std::string candidate = "candidate:1 1 udp 1 127.0.0.1 5000 typ host") {
  return WebRtcP3Signal{WebRtcP3SignalKind::ice, "session-1", std::move(from), std::move(to), "epoch-1",
                        std::nullopt,            std::move(candidate),          "0",           0};
}
// The signal sits under `payload`, apart from the fields of the broadcast.
Json enveloped(const Json& payload) {
  return Json{{"type", "broadcast"}, {"event", "webrtc-p3-v1"}, {"payload", payload}};
}
// The broadcast's own fields lie beside those of the signal. The signal is taken by value, so the
// caller's JSON stays as it was.
Json flat(Json signal, const std::string& event = "webrtc-p3-v1") {
  signal["type"] = "broadcast";
  signal["event"] = event;
  return signal;
}

class WebRtcP3SignalBusTest : public test::LoopTest {
 protected:
  // Reads through the container, so it can't be called once container_ is reset.
  std::shared_ptr<WebRtcP3SignalBus> bus() { return container_->read(webRtcP3SignalBusProvider); }
  // A sender that records what it is asked to broadcast and answers with
  // `answer`, or never when it is none.
  std::shared_ptr<const WebRtcP3SignalBus::Sender> recordingSender(std::optional<bool> answer) {
    return std::make_shared<const WebRtcP3SignalBus::Sender>([this, answer](Json payload) -> Task<bool> {
      // Recorded before any waiting, so a silent sender leaves its payload in sent_ too.
      sent_.push_back(payload);
      // With no answer the coroutine stays suspended here until never_ completes, and then returns
      // false.
      if (!answer) co_await never_.future();
      co_return answer.value_or(false);
    });
  }

  std::optional<ProviderContainer> container_{std::in_place};
  std::vector<Json> sent_;
  Completer<void> never_;
};

TEST_F(WebRtcP3SignalBusTest, every_listener_sees_each_signal_inside_the_receive_that_brought_it) {
  std::vector<WebRtcP3Signal> first;
  std::vector<WebRtcP3Signal> second;
  auto one = bus()->signals().listen([&](const WebRtcP3Signal& signal) { first.push_back(signal); });
  auto two = bus()->signals().listen([&](const WebRtcP3Signal& signal) { second.push_back(signal); });

  const WebRtcP3Signal ice = iceSignal();
  bus()->receive(enveloped(ice.toJson()));
  ASSERT_EQ(first.size(), 1U) << "delivered before receive returned, with no loop turn";
  bus()->receive(flat(ice.toJson()));
  // A close carries none of the optional fields and must still read back equal.
  const WebRtcP3Signal closing{WebRtcP3SignalKind::close, "session-1", "inst-desktop", "inst-laptop", "epoch-1",
                               std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  bus()->receive(enveloped(closing.toJson()));
  EXPECT_EQ(first, (std::vector<WebRtcP3Signal>{ice, ice, closing})) << "envelope and flat form read alike, in order";
  EXPECT_EQ(second, first);

  std::vector<WebRtcP3Signal> late;
  auto three = bus()->signals().listen([&](const WebRtcP3Signal& signal) { late.push_back(signal); });
  EXPECT_TRUE(late.empty()) << "nothing received earlier is replayed";
  bus()->receive(enveloped(closing.toJson()));
  EXPECT_EQ(late, (std::vector<WebRtcP3Signal>{closing}));
}

TEST_F(WebRtcP3SignalBusTest, unreadable_broadcasts_are_dropped_and_logged_with_their_sorted_keys) {
  test::LogCapture log;
  std::size_t heard = 0;
  auto listening = bus()->signals().listen([&](const WebRtcP3Signal&) { ++heard; });
  Json withExtra = iceSignal().toJson();
  // One unknown field is enough to drop an otherwise valid signal, so a field added only on the
  // sending side would make receivers with this parser ignore the whole signal.
  withExtra["zone"] = "x";
  struct DropCase {
    Json message;
    std::string keys;
  };
  // The logged keys are those of the signal, not of the envelope: the second case lists the
  // payload's keys. In the flat form `event` is listed but `type` is not; it would sort between
  // to_installation_id and v. A message that isn't an object has no keys to list.
  const std::vector<DropCase> cases = {
      {flat(iceSignal().toJson(), "hidden-reveal-v1"),
       "candidate,endpoint_epoch,event,from_installation_id,kind,sdp_mid,sdp_mline_index,session_id,"
       "to_installation_id,v"},
      {enveloped(withExtra),
       "candidate,endpoint_epoch,from_installation_id,kind,sdp_mid,sdp_mline_index,session_id,"
       "to_installation_id,v,zone"},
      {enveloped(Json{{"v", 1}}), "v"},
      {Json::array(), ""},
  };
  for (const auto& each : cases) bus()->receive(each.message);
  EXPECT_EQ(heard, 0U);
  const auto lines = log.linesContaining("webrtc-p3: dropped unparsable signal keys=");
  // One line per message, in order, which is what lets the loop below pair them by index.
  ASSERT_EQ(lines.size(), cases.size());
  for (std::size_t index = 0; index < cases.size(); ++index) {
    EXPECT_NE(lines[index].find("keys=" + cases[index].keys), std::string::npos) << lines[index];
  }
}

TEST_F(WebRtcP3SignalBusTest, send_goes_through_the_sender_and_fails_when_it_is_missing_refuses_or_is_silent) {
  const WebRtcP3Signal ice = iceSignal();
  EXPECT_EQ(test::messageOf(failureOf(bus()->send(ice))), kUnavailable) << "no sender attached";

  // Each attach in this test replaces the sender before it, with no detach in between.
  bus()->attach(recordingSender(true));
  run(bus()->send(ice));
  ASSERT_EQ(sent_.size(), 1U);
  // The sender gets the bare signal; adding an envelope is not the work of the bus.
  EXPECT_EQ(sent_[0], ice.toJson());

  bus()->attach(recordingSender(false));
  const auto refused = failureOf(bus()->send(ice));
  // An answer of false becomes the same error, in type and text, as silence does below.
  EXPECT_NE(errorAs<StateError>(refused), nullptr);
  EXPECT_EQ(test::messageOf(refused), kUnavailable);

  bus()->attach(recordingSender(std::nullopt));
  auto silent = bus()->send(ice).start();
  // 2999 ms and then 1 ms more: send() gives the sender three seconds and fails when they are up.
  advance(milliseconds(2999));
  EXPECT_FALSE(silent.isCompleted()) << "the sender still has time";
  advance(milliseconds(1));
  ASSERT_TRUE(silent.isCompleted());
  const std::exception_ptr timedOut = silent.error();
  EXPECT_NE(errorAs<StateError>(timedOut), nullptr) << test::messageOf(timedOut);
  EXPECT_EQ(test::messageOf(timedOut), kUnavailable) << "silence reads as an unavailable channel";
  // Lets the suspended sender finish while the fixture is still there. Its late answer comes after
  // send() has already failed.
  never_.complete();
  runUntilIdle();
}

TEST_F(WebRtcP3SignalBusTest, an_old_subscription_cannot_detach_a_newer_sender) {
  const auto older = recordingSender(true);
  const auto newer = recordingSender(true);
  bus()->attach(older);
  bus()->attach(newer);
  // Only the sender that is attached at the moment can be detached. The two behave alike but are
  // separate objects, so identity decides, and a late clean-up of an old channel leaves the new
  // one in place.
  bus()->detach(older);
  EXPECT_TRUE(bus()->hasSender());
  bus()->detach(newer);
  EXPECT_FALSE(bus()->hasSender());
}

TEST_F(WebRtcP3SignalBusTest, disposing_the_provider_ends_the_stream_and_drops_later_signals) {
  // Held by the test so that the bus outlives its container and can still be called after the
  // reset.
  const auto kept = bus();
  EXPECT_EQ(kept, bus()) << "one bus per container";
  kept->attach(recordingSender(true));
  bool ended = false;
  std::size_t heard = 0;
  auto listening = kept->signals().listen([&](const WebRtcP3Signal&) { ++heard; }, nullptr, [&] { ended = true; });
  container_.reset();
  EXPECT_TRUE(ended);
  kept->receive(enveloped(iceSignal().toJson()));
  EXPECT_EQ(heard, 0U);
  EXPECT_EQ(test::messageOf(failureOf(kept->send(iceSignal()))), kUnavailable);
  // The sender attached before the reset was not asked, so disposing the bus also cuts the way
  // out.
  EXPECT_TRUE(sent_.empty());
}

// Two computers of one account on the local backend, each with its own
// presence service and bus.
using WebRtcP3SignalsBetweenComputersTest = test::AccountActionsTest;

TEST_F(WebRtcP3SignalsBetweenComputersTest, a_signal_reaches_the_other_computer_and_a_forged_sender_does_not) {
  auto& a = startApp("a");
  auto& b = startApp("b");
  pairUp(a, b);
  const std::string idA = installationId(a);
  const std::string idB = installationId(b);
  std::vector<WebRtcP3Signal> heardOnB;
  auto listening = b.container->read(webRtcP3SignalBusProvider)->signals().listen([&](const WebRtcP3Signal& signal) {
    heardOnB.push_back(signal);
  });
  // Keeps the loop going while wall time passes, until `done` holds or 30 seconds are over, and
  // tells which of the two it was.
  const auto realTime = [&](const std::function<bool()>& done) {
    return test::runUntilRealTime(loop(), clock(), done, std::chrono::seconds(30));
  };
  const auto busA = a.container->read(webRtcP3SignalBusProvider);
  const auto sendFromA = [&](const WebRtcP3Signal& signal) {
    auto sending = busA->send(signal).start();
    EXPECT_TRUE(realTime([&] { return sending.isCompleted(); }));
    // The finished send is returned and not unwrapped, since some callers expect an error and
    // others none.
    return sending;
  };

  // A's session speaks for A only; the backend relays nothing else. Frames
  // of one socket are handled in order, so the genuine signal sent after it
  // proves the forged one was not passed on.
  const WebRtcP3Signal forged = iceSignal(idB, idA, "candidate:forged");
  const WebRtcP3Signal genuine = iceSignal(idA, idB);
  EXPECT_FALSE(sendFromA(forged).hasError()) << "without acknowledgements the sender cannot tell";
  EXPECT_FALSE(sendFromA(genuine).hasError());
  ASSERT_TRUE(realTime([&] { return !heardOnB.empty(); }));
  // Compared whole: a relayed forgery would stand in front of the genuine signal.
  EXPECT_EQ(heardOnB, (std::vector<WebRtcP3Signal>{genuine}));

  run(a.real->signOut(SignOutScope::local));
  // The sender goes some time after the sign-out, so the test waits for that; an earlier send
  // could still find it attached.
  ASSERT_TRUE(realTime([&] { return !busA->hasSender(); })) << "the stopped presence took its sender away";
  const auto afterStop = sendFromA(genuine);
  ASSERT_TRUE(afterStop.hasError());
  EXPECT_EQ(test::messageOf(afterStop.error()), kUnavailable);
}

}  // namespace
}  // namespace vessa
