/*
 * Runs the host's offer acceptor against real webrtcbin peers, with both ends in one process. Two
 * signal buses wired to each other carry the signalling: test offerers act as devices on one, and
 * the acceptor listens on the other. The fixture gathers the acceptor's diagnostic records, the
 * sockets it hands out and the number of peers it made, and the tests drive the loop in real time
 * until these show an outcome. CandidateHold and a sound check left open stop a negotiation at a
 * chosen point, so that repeats and limits can be tried there. Each case of a table starts over
 * with reset().
 */
#include "services/routes/webrtc_p3_host_acceptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/async/task.h"
#include "core/base/errors.h"
#include "services/routes/gst_webrtc_stack.h"
#include "services/routes/webrtc_data_channel_socket.h"
#include "services/routes/webrtc_p3_signal_bus.h"
#include "support/loop_test.h"
#include "support/real_time_run.h"
#include "support/webrtc_offerer/webrtc_bin_peer.h"
#include "support/webrtc_offerer/webrtc_offerer.h"
#include "support/webrtc_offerer/wired_signal_buses.h"

namespace vessa::test {
namespace {

const std::string kHostId = "host-installation";
// The fixture's acceptor authorises exactly the ids that start with this prefix, so kStrangerId is
// refused for lacking it.
const std::string kDevicePrefix = "device-installation-";
const std::string kStrangerId = "stranger-installation";
// Their first eight characters differ, as the drop records show only those.
const std::string kEpoch = "Q3VycmVudEVwb2No";
const std::string kOlderEpoch = "T2xkZXJFcG9jaA";

std::string deviceId(std::size_t n) { return kDevicePrefix + std::to_string(n); }

// Makes a run of 23 characters that repeats: bytesOf(25, 'a') is a to w, then a and b. Unless the
// message size is a multiple of 23, neighbouring messages start at different characters, so lost
// or swapped ones show in a comparison.
std::string bytesOf(std::size_t size, char first) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(first + i % 23);
  return bytes;
}

struct Recorded {
  // Holds the installation id of the device that made the offer, since details() looks records up
  // by that id.
  std::string hostKey;
  ConnectionDiagnosticResult result;
  // The record's error detail, or empty when it has none. The steps that went well are told apart
  // by this text too.
  std::string detail;
};

// The real stack's peers, counted as they arrive.
Task<std::shared_ptr<WebRtcStackPeer>> countedPeer(WebRtcPeerFactory real, std::shared_ptr<int> created,
                                                   WebRtcPeerConfiguration configuration) {
  auto creating = real(std::move(configuration));
  auto peer = co_await std::move(creating);
  // Counted only once the creation succeeded. The counter is shared and not a reference to the
  // fixture, so a peer that arrives after a reset() counts towards the earlier case and not the
  // new one.
  ++*created;
  co_return peer;
}

// A device's signalling that holds every ICE candidate, both ways, until
// released: the host answers, but no connectivity check can start, so the
// session stays negotiating for as long as the test needs.
class CandidateHold : public std::enable_shared_from_this<CandidateHold> {
 public:
  explicit CandidateHold(std::shared_ptr<WebRtcP3SignalBus> bus) : bus_(std::move(bus)) {}

  WebRtcOfferSignalling signalling() {
    // The listener holds the object weakly, because the subscription is a member and a strong
    // capture would keep the hold alive through itself. The sender below holds it strongly, so it
    // lives as long as the offerer can send. The object must already be owned by a shared_ptr.
    const std::weak_ptr<CandidateHold> weak = weak_from_this();
    subscription_ = bus_->signals().listen([weak](const WebRtcP3Signal& signal) {
      if (const auto self = weak.lock()) self->heard(signal);
    });
    auto send = [self = shared_from_this()](WebRtcP3Signal signal) { return sendOrHold(self, std::move(signal)); };
    return WebRtcOfferSignalling{std::move(send), heard_.stream()};
  }

  void release() {
    // Set before the lists are emptied, so a candidate that turns up during the release passes
    // straight through and is not put on a list nobody reads again.
    released_ = true;
    // The sends are started without being awaited. Taking the list out first means that a second
    // release() sends nothing twice.
    for (auto& signal : std::exchange(outgoing_, {})) spawn(bus_->send(std::move(signal)), "released candidate");
    for (auto& signal : std::exchange(incoming_, {})) heard_.add(std::move(signal));
  }

 private:
  // Static, with `self` passed by value, so the hold stays alive while the coroutine is suspended
  // in the bus's send.
  static Task<void> sendOrHold(std::shared_ptr<CandidateHold> self, WebRtcP3Signal signal) {
    if (signal.kind == WebRtcP3SignalKind::ice && !self->released_) {
      // A held candidate counts as sent for the offerer, which therefore goes on as if the host
      // had it. Other kinds of signal, such as the offer itself, are never held.
      self->outgoing_.push_back(std::move(signal));
      co_return;
    }
    auto sending = self->bus_->send(std::move(signal));
    co_await std::move(sending);
  }

  // The same rule for the other direction: the host's candidates wait, while its answer and other
  // signals reach the offerer at once.
  void heard(const WebRtcP3Signal& signal) {
    if (signal.kind == WebRtcP3SignalKind::ice && !released_) {
      incoming_.push_back(signal);
    } else {
      heard_.add(signal);
    }
  }

  std::shared_ptr<WebRtcP3SignalBus> bus_;
  StreamController<WebRtcP3Signal> heard_ = StreamController<WebRtcP3Signal>::broadcast();
  StreamSubscription subscription_;
  std::vector<WebRtcP3Signal> outgoing_;
  std::vector<WebRtcP3Signal> incoming_;
  // Goes from false to true once and never back, so a hold serves a single negotiation.
  bool released_ = false;
};

// The host's acceptor on the real stack, and test offerers as devices, on
// signal buses wired to each other.
class WebRtcHostAcceptorOffererTest : public LoopTest {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { tearDown(); }

  // A fresh acceptor; `audio` is what its sound check answers, at once or,
  // with `heldAudio`, once the test completes it.
  void reset(bool audio = true, bool heldAudio = false) {
    // Ends the previous acceptor and its sessions before anything is replaced. On the first call
    // there is nothing to close, and the checks in tearDown() pass over it.
    tearDown();
    deviceBus_ = std::make_shared<WebRtcP3SignalBus>();
    hostBus_ = std::make_shared<WebRtcP3SignalBus>();
    // Each bus sends into the other, so what the offerers send is heard by the acceptor and the
    // other way round.
    deviceBus_->attach(senderInto(hostBus_));
    hostBus_->attach(senderInto(deviceBus_));
    peersCreated_ = std::make_shared<int>(0);
    // A completer settles once, so each reset needs a new one. With `heldAudio` it stays open
    // until the test completes it.
    audio_ = Completer<bool>();
    if (!heldAudio) audio_.complete(audio);

    WebRtcP3HostAcceptorOptions options;
    options.createPeer = [real = gstWebRtcPeerFactory(), created = peersCreated_](WebRtcPeerConfiguration config) {
      return countedPeer(real, created, std::move(config));
    };
    // Reads audio_ when the acceptor asks, not when the options are made, so each check gets the
    // completer of the present reset.
    options.ensureHostAudio = [this] { return audio_.future(); };
    options.record = [this](const std::string& hostKey, ConnectionDiagnosticResult result, ConnectionDiagnosticStage,
                            DiagnosticRecord record) {
      records_.push_back(Recorded{hostKey, result, record.errorDetail.value_or("")});
    };
    acceptor_ = WebRtcP3HostAcceptor::create(
        kEpoch, kHostId, [](const std::string& id) { return id.starts_with(kDevicePrefix); }, hostBus_,
        std::move(options));
    // Listening begins before start(), so no socket can be handed out unheard. The last callback
    // notes that the acceptor ended its stream.
    handedOut_ = acceptor_->incoming().listen(
        [this](const WebRtcP3Incoming& incoming) { incomings_.push_back(incoming); }, nullptr,
        [this] { incomingEnded_ = true; });
    acceptor_->start();
    offersHeard_.clear();
    // No offerer exists yet at this point, so the watch misses no offer although it starts after
    // the acceptor.
    offerWatch_ = hostBus_->signals().listen([this](const WebRtcP3Signal& signal) {
      if (signal.kind == WebRtcP3SignalKind::offer) offersHeard_.push_back(signal);
    });
  }

  // Closes the sockets first, then the acceptor, while the offerers are still there to hear it,
  // and only then drops the devices. The records are cleared last, so entries made during the
  // closing do not leak into the next case.
  void tearDown() {
    for (const auto& incoming : incomings_) {
      auto closing = incoming.socket->close();
      waitFor([&] { return closing.isCompleted(); });
    }
    if (acceptor_) {
      auto closing = acceptor_->close();
      waitFor([&] { return closing.isCompleted(); });
    }
    offerers_.clear();
    holds_.clear();
    handedOut_.cancel();
    offerWatch_.cancel();
    acceptor_.reset();
    incomings_.clear();
    incomingEnded_ = false;
    records_.clear();
  }

  // webrtcbin and the network answer in real time.
  bool waitFor(const std::function<bool()>& condition) {
    // Longer than the longest open limit of 35 seconds in these tests, so an offerer's own time
    // limit yields an outcome before this wait gives up.
    return runUntilRealTime(loop(), clock(), condition, std::chrono::seconds(40));
  }
  // Drives the loop until the future has its outcome. A time-out is thrown, so a test cannot go on
  // to read an unfinished future.
  template <class T>
  T settle(Future<T> future) {
    if (!waitFor([&] { return future.isCompleted(); })) throw StateError("no outcome in time");
    return future.value();
  }

  // The offerer belongs to the fixture and lives until tearDown(). It is held by a unique_ptr so
  // that the returned reference stays valid when the vector grows.
  WebRtcTestOfferer& offerer(const std::string& id) {
    offerers_.push_back(std::make_unique<WebRtcTestOfferer>(id, signallingOver(deviceBus_)));
    return *offerers_.back();
  }
  // An offerer whose candidates wait for `hold->release()`.
  WebRtcTestOfferer& heldOfferer(const std::string& id, std::shared_ptr<CandidateHold>& hold) {
    // The fixture keeps a reference next to the test's own, so the hold outlasts a test that ends
    // early on a failed assertion.
    hold = holds_.emplace_back(std::make_shared<CandidateHold>(deviceBus_));
    offerers_.push_back(std::make_unique<WebRtcTestOfferer>(id, hold->signalling()));
    return *offerers_.back();
  }
  static Future<WebRtcOfferOutcome> offer(WebRtcTestOfferer& device, WebRtcOfferBehaviour behaviour = {},
                                          const std::string& epoch = kEpoch) {
    return device.offer(kHostId, epoch, std::move(behaviour)).start();
  }
  // For offers that are expected to stay unanswered, so that the offerer gives up after a short
  // time.
  static WebRtcOfferBehaviour answerWithin(Duration limit) {
    WebRtcOfferBehaviour behaviour;
    behaviour.answerLimit = limit;
    return behaviour;
  }

  // One device's details in the order they were recorded, so a comparison checks the sequence too;
  // count() looks across all devices.
  std::vector<std::string> details(const std::string& from) const {
    std::vector<std::string> found;
    for (const auto& entry : records_) {
      if (entry.hostKey == from) found.push_back(entry.detail);
    }
    return found;
  }
  std::size_t count(const std::string& detail) const {
    return static_cast<std::size_t>(
        std::count_if(records_.begin(), records_.end(), [&](const Recorded& entry) { return entry.detail == detail; }));
  }

  std::shared_ptr<WebRtcP3SignalBus> deviceBus_;
  std::shared_ptr<WebRtcP3SignalBus> hostBus_;
  Completer<bool> audio_;
  std::shared_ptr<int> peersCreated_;
  std::shared_ptr<WebRtcP3HostAcceptor> acceptor_;
  StreamSubscription handedOut_;
  std::vector<WebRtcP3Incoming> incomings_;
  bool incomingEnded_ = false;
  std::vector<Recorded> records_;
  // Every offer as the host heard it, to send one again.
  StreamSubscription offerWatch_;
  std::vector<WebRtcP3Signal> offersHeard_;
  std::vector<std::shared_ptr<CandidateHold>> holds_;
  std::vector<std::unique_ptr<WebRtcTestOfferer>> offerers_;
};

TEST_F(WebRtcHostAcceptorOffererTest, hands_out_an_authorised_offers_channel_as_a_socket_carrying_bytes_both_ways) {
  auto& device = offerer(deviceId(1));
  const WebRtcOfferOutcome outcome = settle(offer(device));
  // The streamed text is evaluated only when the assertion fails, so `failure` is read just when
  // it should hold a value.
  ASSERT_TRUE(outcome.opened()) << webRtcOfferFailureName(*outcome.failure) << ": " << outcome.detail;
  // The device's outcome and the host's hand-out are separate events on the loop, so an opened
  // offer does not mean that the socket is there already.
  ASSERT_TRUE(waitFor([&] { return !incomings_.empty(); }));
  ASSERT_EQ(incomings_.size(), 1u);
  const WebRtcP3Incoming incoming = incomings_[0];
  EXPECT_EQ(incoming.remoteInstallationId, deviceId(1));
  EXPECT_EQ(incoming.sessionId, outcome.sessionId);
  // A session stops counting as negotiating when its socket is handed out, though the connection
  // lives on.
  EXPECT_EQ(acceptor_->negotiatingSessions(), 0u);
  EXPECT_EQ(details(deviceId(1)),
            (std::vector<std::string>{"webrtc:offer", "webrtc:answer", "webrtc:datachannel"}));
  // Together with the three details above, this shows that nothing was recorded under another id.
  EXPECT_EQ(records_.size(), 3u);

  std::string atDevice;
  bool onlyBinary = true;
  std::size_t largestMessage = 0;
  const auto deviceChannel = device.channel();
  const StreamSubscription deviceReads = deviceChannel->messages().listen([&](const WebRtcBinMessage& message) {
    atDevice += message.bytes;
    onlyBinary = onlyBinary && !message.text;
    largestMessage = std::max(largestMessage, message.bytes.size());
  });
  std::string atHost;
  // Kept for the check below: the stream should deliver its bytes without raising an error.
  std::exception_ptr hostFailure;
  const StreamSubscription hostReads = incoming.socket->stream().listen(
      [&](const std::string& bytes) { atHost += bytes; }, [&](std::exception_ptr error) { hostFailure = error; });

  const std::string toDevice = bytesOf(100000, 'a');
  const auto sending = incoming.socket->add(toDevice);
  const std::string toHost = bytesOf(70000, 'K');
  // The device's raw channel does not split data, so the test cuts it into messages itself; the
  // last substr just takes what is left. The host's socket does its own splitting, which
  // largestMessage checks.
  for (std::size_t offset = 0; offset < toHost.size(); offset += kWebRtcMessageSize) {
    deviceChannel->send(WebRtcBinMessage{toHost.substr(offset, kWebRtcMessageSize), false});
  }
  // Waits for at least the expected size, so surplus bytes show up as a mismatch below and not as
  // a time-out.
  ASSERT_TRUE(waitFor([&] { return atDevice.size() >= toDevice.size() && atHost.size() >= toHost.size(); }));
  EXPECT_EQ(atDevice, toDevice);
  EXPECT_EQ(atHost, toHost);
  EXPECT_TRUE(onlyBinary);
  EXPECT_LE(largestMessage, kWebRtcMessageSize);
  EXPECT_FALSE(hostFailure) << describeError(hostFailure);
  EXPECT_TRUE(sending.isCompleted() && !sending.hasError());
}

TEST_F(WebRtcHostAcceptorOffererTest, leaves_unanswered_and_makes_no_peer_for_an_offer_it_must_not_take) {
  struct Case {
    const char* name;
    std::string from;
    std::string epoch;
    bool audio;
    // The complete list expected for the sender. The first two cases are dropped before the offer
    // is recorded; the third is recorded and then ended by the sound check.
    std::vector<std::string> records;
  };
  // The drop details cut ids to eight characters: `stranger-installation` appears as `stranger`,
  // and an epoch mismatch shows the start of the offered epoch and then of the host's own.
  const std::vector<Case> cases = {
      {"an older epoch", deviceId(1), kOlderEpoch, true, {"webrtc:offerDropped=epoch:T2xkZXJF!=Q3VycmVu"}},
      {"a sender the host does not authorise", kStrangerId, kEpoch, true,
       {"webrtc:offerDropped=unauthorized:stranger"}},
      {"no sound server on the host", deviceId(1), kEpoch, false,
       {"webrtc:offer", "webrtc:unavailable=linuxAudioBackend"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset(c.audio);
    const WebRtcOfferOutcome outcome = settle(offer(offerer(c.from), answerWithin(seconds(3)), c.epoch));
    ASSERT_TRUE(outcome.failure);
    // The host does not tell the device why, so the refusal is seen there only as the answer limit
    // of 3 seconds running out.
    EXPECT_EQ(*outcome.failure, WebRtcOfferFailure::noAnswer) << outcome.detail;
    EXPECT_EQ(details(c.from), c.records);
    EXPECT_EQ(records_.size(), c.records.size());
    EXPECT_EQ(records_.back().result, ConnectionDiagnosticResult::unsupported);
    // Holds for the missing sound server too: the sound check comes before a peer is made.
    EXPECT_EQ(*peersCreated_, 0);
    EXPECT_TRUE(incomings_.empty());
    EXPECT_EQ(acceptor_->negotiatingSessions(), 0u);
  }
}

TEST_F(WebRtcHostAcceptorOffererTest, answers_a_session_id_offered_more_than_once_only_once) {
  // The moments at which the same session id arrives again: directly after the first offer, while
  // both wait for the sound check, or after the first was answered.
  enum class Again { inARow, duringTheSoundCheck, whileItNegotiates };
  struct Case {
    const char* name;
    Again again;
    // Unchecked where the order of the offers and the peer's creation decides.
    std::optional<int> peersMade;
  };
  const std::vector<Case> cases = {
      {"the offer twice in a row", Again::inARow, std::nullopt},
      {"both offers past the first checks before either has a peer", Again::duringTheSoundCheck, 2},
      {"the offer again once its session negotiates", Again::whileItNegotiates, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the middle case holds the sound check open, which lets both offers get past the first
    // checks before either has a peer.
    reset(true, c.again == Again::duringTheSoundCheck);
    WebRtcOfferBehaviour behaviour;
    // In the first two cases the offerer repeats its offer itself; in the last the test sends it
    // again at a moment of its choosing.
    behaviour.repeatOffer = c.again != Again::whileItNegotiates;
    std::shared_ptr<CandidateHold> hold;
    const auto offered = offer(heldOfferer(deviceId(1), hold), behaviour);
    if (c.again == Again::duringTheSoundCheck) {
      // Both offers must be on record before the sound check is answered. Completing it earlier
      // could let the first one go ahead alone.
      ASSERT_TRUE(waitFor([&] { return count("webrtc:offer") >= 2; }));
      audio_.complete(true);
    }
    ASSERT_TRUE(waitFor([&] { return count("webrtc:answer") >= 1; }));
    if (c.again == Again::whileItNegotiates) {
      ASSERT_EQ(offersHeard_.size(), 1u);
      // Sends the very signal the host heard, so the session id is the same. It goes through the
      // device's bus and takes the usual way to the acceptor.
      settle(deviceBus_->send(offersHeard_[0]).start());
    }
    // Until here no connectivity check could start, so the session was still negotiating when the
    // repeat was sent. Released earlier, it might have opened first and the case would test
    // something else.
    hold->release();
    const WebRtcOfferOutcome outcome = settle(offered);
    ASSERT_TRUE(outcome.opened()) << webRtcOfferFailureName(*outcome.failure) << ": " << outcome.detail;
    ASSERT_TRUE(waitFor([&] { return !incomings_.empty(); }));
    if (c.peersMade) {
      EXPECT_EQ(*peersCreated_, *c.peersMade);
    }
    // Both arrivals are recorded as offers, yet just one leads to an answer and a channel. In the
    // sound check case the second peer is made and then not used.
    EXPECT_EQ(count("webrtc:offer"), 2u);
    EXPECT_EQ(count("webrtc:answer"), 1u);
    EXPECT_EQ(count("webrtc:datachannel"), 1u);
    EXPECT_EQ(incomings_.size(), 1u);
    EXPECT_EQ(acceptor_->negotiatingSessions(), 0u);
  }
}

TEST_F(WebRtcHostAcceptorOffererTest, gives_up_on_a_channel_that_never_opens_and_tells_the_device) {
  WebRtcOfferBehaviour noCandidates;
  // The host answers but never learns where to reach the device, so the channel cannot open and
  // the host's own limit of 12 seconds ends the session.
  noCandidates.withholdCandidates = true;
  // Past the host's own limit, so the host's close is what ends it.
  noCandidates.openLimit = seconds(35);
  auto& device = offerer(deviceId(1));
  const WebRtcOfferOutcome outcome = settle(offer(device, noCandidates));
  ASSERT_TRUE(outcome.failure);
  EXPECT_EQ(*outcome.failure, WebRtcOfferFailure::closedByHost) << outcome.detail;
  const auto recorded = details(deviceId(1));
  ASSERT_EQ(recorded.size(), 3u);
  EXPECT_EQ(recorded[0], "webrtc:offer");
  EXPECT_EQ(recorded[1], "webrtc:answer");
  // The detail joins the error's type and its message, so a change of the limit or of the wording
  // shows here.
  EXPECT_EQ(recorded[2], "webrtc:acceptFailed=TimeoutError:WebRTC data channel open did not complete within 12000 ms");
  EXPECT_EQ(records_.back().result, ConnectionDiagnosticResult::failed);
  // The device may hear of the close before the host has removed the session, so the count is
  // waited for.
  EXPECT_TRUE(waitFor([&] { return acceptor_->negotiatingSessions() == 0; }));
  EXPECT_TRUE(incomings_.empty());
}

TEST_F(WebRtcHostAcceptorOffererTest, a_text_frame_from_the_device_fails_the_socket_and_closes_the_channel) {
  auto& device = offerer(deviceId(1));
  const WebRtcOfferOutcome outcome = settle(offer(device));
  ASSERT_TRUE(outcome.opened()) << webRtcOfferFailureName(*outcome.failure) << ": " << outcome.detail;
  ASSERT_TRUE(waitFor([&] { return !incomings_.empty(); }));
  const auto socket = incomings_[0].socket;
  std::string atHost;
  std::exception_ptr failure;
  bool ended = false;
  const StreamSubscription reads = socket->stream().listen([&](const std::string& bytes) { atHost += bytes; },
                                                           [&](std::exception_ptr error) { failure = error; },
                                                           [&] { ended = true; });
  const auto deviceChannel = device.channel();
  // The channel is ordered, so the binary message arrives first. It shows that data received
  // before the offending frame is still delivered.
  deviceChannel->send(WebRtcBinMessage{"binary first", false});
  deviceChannel->send(WebRtcBinMessage{"then text", true});

  ASSERT_TRUE(waitFor([&] { return failure != nullptr; }));
  // The text's bytes must not appear among the data: the frame becomes an error and not content.
  EXPECT_EQ(atHost, "binary first");
  EXPECT_NE(errorAs<FormatError>(failure), nullptr) << describeError(failure);
  EXPECT_EQ(errorMessage(failure), "WebRTC P3 accepts binary frames only.");
  settle(socket->done());
  // The stream ends after its error, so a reader sees both callbacks, not just the failure.
  EXPECT_TRUE(ended);
  // The device learns of it in two ways: its data channel closes, and the offerer reports that the
  // host closed the session.
  settle(deviceChannel->closed());
  settle(device.closedByHost());
}

TEST_F(WebRtcHostAcceptorOffererTest, closing_while_an_offer_negotiates_hands_out_nothing_and_tells_the_device) {
  WebRtcOfferBehaviour noCandidates;
  noCandidates.withholdCandidates = true;
  noCandidates.openLimit = seconds(35);
  auto& device = offerer(deviceId(1));
  const auto offered = offer(device, noCandidates);
  // An answer on record means that the host has a session under way; closing before that would
  // test an offer not yet taken up.
  ASSERT_TRUE(waitFor([&] { return count("webrtc:answer") >= 1; }));
  EXPECT_EQ(acceptor_->negotiatingSessions(), 1u);

  settle(acceptor_->close());
  // Checked without waiting: once close() completes, no session may be left.
  EXPECT_EQ(acceptor_->negotiatingSessions(), 0u);
  EXPECT_TRUE(acceptor_->isClosed());
  // No channel had opened, so the outcome shows that the host tells the device even about a
  // session it gives up half way.
  const WebRtcOfferOutcome outcome = settle(offered);
  ASSERT_TRUE(outcome.failure);
  EXPECT_EQ(*outcome.failure, WebRtcOfferFailure::closedByHost) << outcome.detail;
  // The acceptor's stream ends on closing, and it does so without having handed out a socket.
  EXPECT_TRUE(waitFor([&] { return incomingEnded_; }));
  EXPECT_TRUE(incomings_.empty());
  EXPECT_EQ(count("webrtc:datachannel"), 0u);
}

TEST_F(WebRtcHostAcceptorOffererTest, negotiates_at_most_eight_offers_and_takes_one_again_after_a_hand_out) {
  struct Case {
    const char* name;
    bool allDuringTheSoundCheck;
    int peersMade;
  };
  // With the sound check open, nine offers pass the first check and get peers, and a later check
  // still allows eight answers. The numbers 8 and 9 are written out and must be changed along with
  // kWebRtcMaxNegotiatingSessions.
  const std::vector<Case> cases = {
      {"a ninth offer while eight negotiate", false, 8},
      {"nine offers past the first check during the sound check", true, 9},
  };
  const std::size_t limit = kWebRtcMaxNegotiatingSessions;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset(true, c.allDuringTheSoundCheck);
    WebRtcOfferBehaviour held;
    // The offer left out gives up after 5 seconds, while the answered ones may stay unopened for
    // 35. The first outcome to arrive is therefore the one left out.
    held.answerLimit = seconds(5);
    held.openLimit = seconds(35);
    std::vector<std::shared_ptr<CandidateHold>> holds(limit + 1);
    std::vector<Future<WebRtcOfferOutcome>> outcomes;
    for (std::size_t i = 0; i < limit; ++i) outcomes.push_back(offer(heldOfferer(deviceId(i), holds[i]), held));
    if (!c.allDuringTheSoundCheck) {
      // With all eight answered before the ninth offer starts, it is certain which one is turned
      // away.
      ASSERT_TRUE(waitFor([&] { return count("webrtc:answer") >= limit; }));
    }
    outcomes.push_back(offer(heldOfferer(deviceId(limit), holds[limit]), held));
    if (c.allDuringTheSoundCheck) {
      ASSERT_TRUE(waitFor([&] { return count("webrtc:offer") >= limit + 1; }));
      audio_.complete(true);
    }

    // The one left out hears nothing; the eight answered keep negotiating.
    const auto settled = [&] {
      return std::find_if(outcomes.begin(), outcomes.end(), [](const auto& f) { return f.isCompleted(); });
    };
    ASSERT_TRUE(waitFor([&] { return settled() != outcomes.end(); }));
    // The index in `outcomes` is also the number in the device's id, which the checks below rely
    // on.
    const auto left = static_cast<std::size_t>(settled() - outcomes.begin());
    const WebRtcOfferOutcome leftOut = outcomes[left].value();
    ASSERT_TRUE(leftOut.failure);
    EXPECT_EQ(*leftOut.failure, WebRtcOfferFailure::noAnswer) << leftOut.detail;
    if (!c.allDuringTheSoundCheck) {
      // Only the first case fixes who loses. After a held sound check, the order in which the
      // peers are ready decides, so any of the nine may be left out.
      EXPECT_EQ(left, limit);
    }
    // Turned away for lack of room, the offer leaves no further record after its arrival.
    EXPECT_EQ(details(deviceId(left)), std::vector<std::string>{"webrtc:offer"});
    EXPECT_EQ(count("webrtc:answer"), limit);
    EXPECT_EQ(acceptor_->negotiatingSessions(), limit);
    EXPECT_EQ(*peersCreated_, c.peersMade);

    // Picks a device that was answered: the first one, or the second when the first was left out.
    const std::size_t released = left == 0 ? 1 : 0;
    holds[released]->release();
    const WebRtcOfferOutcome opened = settle(outcomes[released]);
    ASSERT_TRUE(opened.opened()) << webRtcOfferFailureName(*opened.failure) << ": " << opened.detail;
    ASSERT_TRUE(waitFor([&] { return incomings_.size() == 1; }));
    EXPECT_EQ(incomings_[0].remoteInstallationId, deviceId(released));
    // The hand-out freed one place, so seven of the eight are still negotiating and a new offer
    // has room.
    EXPECT_EQ(acceptor_->negotiatingSessions(), limit - 1);

    // The ids 0 to 8 are in use by the held offerers, so 100 is a device the host has not met in
    // this case.
    const std::string next = deviceId(100);
    const WebRtcOfferOutcome taken = settle(offer(offerer(next)));
    ASSERT_TRUE(taken.opened()) << webRtcOfferFailureName(*taken.failure) << ": " << taken.detail;
    ASSERT_TRUE(waitFor([&] { return incomings_.size() == 2; }));
    EXPECT_EQ(incomings_[1].remoteInstallationId, next);
    // The newcomer goes through all the steps while seven sessions are still held, which shows
    // that the freed place can be used again.
    EXPECT_EQ(details(next), (std::vector<std::string>{"webrtc:offer", "webrtc:answer", "webrtc:datachannel"}));
  }
}

}  // namespace
}  // namespace vessa::test
