// The webrtcbin peer as the answering side, against a second webrtcbin made
// here with GStreamer directly that offers and opens the data channel, both
// in this process over this computer's own interfaces. And the mapping of
// configured ICE servers to webrtcbin's forms, checked against webrtcbin.
#include "services/routes/gst_webrtc_stack.h"

#include <gtest/gtest.h>

#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/async/event_loop.h"
#include "core/base/errors.h"
#include "core/memory/gobject_ptr.h"
#include "services/voice_input/gst_owned.h"
#include "support/failures.h"
#include "support/loop_test.h"
#include "support/real_time_run.h"

namespace vessa {
namespace {

using GstPromisePtr = std::unique_ptr<GstPromise, ReleaseWith<gst_promise_unref>>;
using SessionDescriptionPtr =
    std::unique_ptr<GstWebRTCSessionDescription, ReleaseWith<gst_webrtc_session_description_free>>;

// The other device: offers one data channel and records what reaches it.
// GStreamer calls it on its own threads, so what it records sits behind a
// mutex; its own requests wait for webrtcbin's replies.
class TestOfferer {
 public:
  TestOfferer() {
    gst_init(nullptr, nullptr);
    pipeline_.reset(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("offerer"))));
    webrtcbin_ = gst_element_factory_make("webrtcbin", nullptr);
    gst_bin_add(GST_BIN(pipeline_.get()), webrtcbin_);
    gst_util_set_object_arg(G_OBJECT(webrtcbin_), "bundle-policy", "max-bundle");
    g_signal_connect(webrtcbin_, "on-ice-candidate", G_CALLBACK(onCandidate), this);
    gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
    GstWebRTCDataChannel* channel = nullptr;
    g_signal_emit_by_name(webrtcbin_, "create-data-channel", "route", nullptr, &channel);
    channel_.reset(channel);
    g_signal_connect(channel, "on-open", G_CALLBACK(onOpen), this);
    g_signal_connect(channel, "on-close", G_CALLBACK(onClose), this);
    g_signal_connect(channel, "on-message-data", G_CALLBACK(onData), this);
    g_signal_connect(channel, "on-message-string", G_CALLBACK(onText), this);
  }
  ~TestOfferer() { stop(); }
  TestOfferer(const TestOfferer&) = delete;
  TestOfferer& operator=(const TestOfferer&) = delete;

  // Made once and set as the local description.
  WebRtcSessionDescription offer() {
    if (offer_) return *offer_;
    const GstPromisePtr promise(gst_promise_new());
    g_signal_emit_by_name(webrtcbin_, "create-offer", nullptr, promise.get());
    gst_promise_wait(promise.get());
    GstWebRTCSessionDescription* raw = nullptr;
    gst_structure_get(gst_promise_get_reply(promise.get()), "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &raw,
                      nullptr);
    const SessionDescriptionPtr description(raw);
    settle("set-local-description", description.get());
    const GlibString text(gst_sdp_message_as_text(description->sdp));
    offer_ = WebRtcSessionDescription{"offer", text.get()};
    return *offer_;
  }
  void acceptAnswer(const WebRtcSessionDescription& answer) {
    GstSDPMessage* sdp = nullptr;
    ASSERT_EQ(gst_sdp_message_new_from_text(answer.sdp.c_str(), &sdp), GST_SDP_OK);
    const SessionDescriptionPtr description(gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, sdp));
    settle("set-remote-description", description.get());
  }
  void addCandidate(const WebRtcIceCandidate& candidate) {
    g_signal_emit_by_name(webrtcbin_, "add-ice-candidate", static_cast<guint>(candidate.sdpMLineIndex.value_or(0)),
                          candidate.candidate.c_str());
  }
  std::vector<WebRtcIceCandidate> takeCandidates() {
    const std::lock_guard lock(mutex_);
    return std::exchange(candidates_, {});
  }

  bool channelOpen() const {
    const std::lock_guard lock(mutex_);
    return open_;
  }
  bool channelClosed() const {
    const std::lock_guard lock(mutex_);
    return closed_;
  }
  std::vector<WebRtcChannelMessage> received() const {
    const std::lock_guard lock(mutex_);
    return received_;
  }
  void send(const std::string& bytes) {
    const GBytesPtr message(g_bytes_new(bytes.data(), bytes.size()));
    GErrorPtr error;
    EXPECT_TRUE(gst_webrtc_data_channel_send_data_full(channel_.get(), message.get(), outPtr(error)))
        << (error ? error->message : "");
  }
  void sendText(const std::string& text) {
    GErrorPtr error;
    EXPECT_TRUE(gst_webrtc_data_channel_send_string_full(channel_.get(), text.c_str(), outPtr(error)))
        << (error ? error->message : "");
  }
  void closeChannel() { gst_webrtc_data_channel_close(channel_.get()); }

  // Gone without a word, as a device that loses power.
  void stop() {
    if (!pipeline_) return;
    g_signal_handlers_disconnect_by_data(webrtcbin_, this);
    g_signal_handlers_disconnect_by_data(channel_.get(), this);
    unblockDataChannelEncoders(pipeline_.get());
    pipeline_.reset();
    channel_.reset();
  }

 private:
  void settle(const char* action, GstWebRTCSessionDescription* description) {
    const GstPromisePtr promise(gst_promise_new());
    g_signal_emit_by_name(webrtcbin_, action, description, promise.get());
    ASSERT_EQ(gst_promise_wait(promise.get()), GST_PROMISE_RESULT_REPLIED) << action;
    const GstStructure* reply = gst_promise_get_reply(promise.get());
    if (reply != nullptr && gst_structure_has_field(reply, "error")) {
      GError* raw = nullptr;
      gst_structure_get(reply, "error", G_TYPE_ERROR, &raw, nullptr);
      const GErrorPtr error(raw);
      ADD_FAILURE() << action << ": " << (error ? error->message : "refused");
    }
  }

  static TestOfferer& of(gpointer data) { return *static_cast<TestOfferer*>(data); }
  static void onCandidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
    auto& self = of(data);
    const std::lock_guard lock(self.mutex_);
    self.candidates_.push_back(WebRtcIceCandidate{candidate, std::nullopt, mline});
  }
  static void onOpen(GstWebRTCDataChannel*, gpointer data) {
    auto& self = of(data);
    const std::lock_guard lock(self.mutex_);
    self.open_ = true;
  }
  static void onClose(GstWebRTCDataChannel*, gpointer data) {
    auto& self = of(data);
    const std::lock_guard lock(self.mutex_);
    self.closed_ = true;
  }
  static void onData(GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
    WebRtcChannelMessage message;
    if (bytes != nullptr) {
      gsize size = 0;
      const auto* at = static_cast<const char*>(g_bytes_get_data(bytes, &size));
      if (size > 0) message.bytes.assign(at, size);
    }
    auto& self = of(data);
    const std::lock_guard lock(self.mutex_);
    self.received_.push_back(std::move(message));
  }
  static void onText(GstWebRTCDataChannel*, gchar* text, gpointer data) {
    auto& self = of(data);
    const std::lock_guard lock(self.mutex_);
    self.received_.push_back(WebRtcChannelMessage{text != nullptr ? text : "", true});
  }

  mutable std::mutex mutex_;
  std::vector<WebRtcIceCandidate> candidates_;
  std::vector<WebRtcChannelMessage> received_;
  bool open_ = false;
  bool closed_ = false;
  std::optional<WebRtcSessionDescription> offer_;
  GstPipelinePtr pipeline_;
  GstElement* webrtcbin_ = nullptr;
  GstObjectPtr<GstWebRTCDataChannel> channel_;
};

// Bytes of every value, different for each seed.
std::string patterned(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

// What one channel of the peer delivered.
struct ChannelLog {
  std::vector<WebRtcChannelMessage> messages;
  std::vector<WebRtcDataChannelState> states;
  int lowEvents = 0;
  bool ended = false;
  StreamSubscription messageSubscription;
  StreamSubscription stateSubscription;
  StreamSubscription lowSubscription;

  void follow(const std::shared_ptr<WebRtcStackDataChannel>& channel) {
    messageSubscription = channel->messages().listen(
        [this](const WebRtcChannelMessage& message) { messages.push_back(message); }, nullptr, [this] { ended = true; });
    stateSubscription = channel->stateChanges().listen([this](const WebRtcDataChannelState& s) { states.push_back(s); });
    lowSubscription = channel->bufferedAmountLow().listen([this](const bool&) { ++lowEvents; });
  }
};

class GstWebRtcStackTest : public test::LoopTest {
 protected:
  void TearDown() override {
    if (peer_) settle(peer_->dispose());
    offerer_.stop();
  }

  // webrtcbin reports from its own threads in real time; candidates the
  // offerer found are handed over on the way.
  bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return test::runUntilRealTime(
        loop(), clock(),
        [&] {
          tradeCandidates();
          return condition();
        },
        limit);
  }
  // Runs the loop a while, whatever happens.
  void idleFor(std::chrono::milliseconds span) {
    (void)test::runUntilRealTime(loop(), clock(), [] { return false; }, span);
  }
  template <class T>
  T settle(Task<T> task) {
    auto future = std::move(task).start();
    if (!waitFor([&] { return future.isCompleted(); })) throw StateError("the peer gave no answer in time");
    return future.value();
  }
  template <class T>
  std::exception_ptr failureOfReal(Task<T> task) {
    auto future = std::move(task).start();
    if (!waitFor([&] { return future.isCompleted(); })) {
      ADD_FAILURE() << "the operation never ended";
      return nullptr;
    }
    EXPECT_TRUE(future.hasError()) << "the operation succeeded";
    return future.error();
  }

  // The peer, listened to on every stream.
  void startPeer() {
    peer_ = settle(createGstWebRtcPeer({}));
    candidateSubscription_ = peer_->localCandidates().listen([this](const WebRtcIceCandidate& candidate) {
      localCandidates_.push_back(candidate);
      offerer_.addCandidate(candidate);
    });
    stateSubscription_ = peer_->connectionStates().listen(
        [this](const WebRtcPeerConnectionState& state) { connectionStates_.push_back(state); });
    iceSubscription_ =
        peer_->iceConnectionStates().listen([this](const WebRtcIceConnectionState& state) { iceStates_.push_back(state); });
    channelSubscription_ = peer_->dataChannels().listen(
        [this](const std::shared_ptr<WebRtcStackDataChannel>& channel) { channels_.push_back(channel); });
  }
  // Offer, answer and candidates both ways, up to the open channel.
  void link() {
    startPeer();
    settle(peer_->setRemoteDescription(offerer_.offer()));
    answer_ = settle(peer_->createAnswer());
    settle(peer_->setLocalDescription(answer_));
    offerer_.acceptAnswer(answer_);
    ASSERT_TRUE(waitFor([&] { return !channels_.empty() && offerer_.channelOpen(); }));
    ASSERT_TRUE(waitFor([&] { return channels_[0]->state() == WebRtcDataChannelState::open; }));
    channel_ = channels_[0];
    log_.follow(channel_);
  }
  void tradeCandidates() {
    if (!peer_) return;
    for (auto& candidate : offerer_.takeCandidates()) spawn(peer_->addIceCandidate(std::move(candidate)));
  }
  // Everything the peer's own streams delivered so far.
  std::size_t peerEvents() const {
    return localCandidates_.size() + connectionStates_.size() + iceStates_.size() + channels_.size();
  }
  bool reached(WebRtcPeerConnectionState state) const {
    return std::find(connectionStates_.begin(), connectionStates_.end(), state) != connectionStates_.end();
  }

  TestOfferer offerer_;
  std::shared_ptr<WebRtcStackPeer> peer_;
  WebRtcSessionDescription answer_;
  std::vector<WebRtcIceCandidate> localCandidates_;
  std::vector<WebRtcPeerConnectionState> connectionStates_;
  std::vector<WebRtcIceConnectionState> iceStates_;
  std::vector<std::shared_ptr<WebRtcStackDataChannel>> channels_;
  std::shared_ptr<WebRtcStackDataChannel> channel_;
  ChannelLog log_;
  StreamSubscription candidateSubscription_;
  StreamSubscription stateSubscription_;
  StreamSubscription iceSubscription_;
  StreamSubscription channelSubscription_;
};

TEST_F(GstWebRtcStackTest, answers_an_offer_and_receives_the_offerers_open_channel) {
  link();
  EXPECT_EQ(answer_.type, "answer");
  EXPECT_NE(answer_.sdp.find("m=application"), std::string::npos) << answer_.sdp;
  EXPECT_EQ(answer_.sdp.find("m=audio"), std::string::npos);
  EXPECT_EQ(answer_.sdp.find("m=video"), std::string::npos);
  ASSERT_FALSE(localCandidates_.empty());
  for (const auto& candidate : localCandidates_) {
    EXPECT_EQ(candidate.candidate.rfind("candidate:", 0), 0u) << candidate.candidate;
    EXPECT_EQ(candidate.sdpMid, std::nullopt);
    EXPECT_EQ(candidate.sdpMLineIndex, 0);
  }
  ASSERT_TRUE(waitFor([&] { return reached(WebRtcPeerConnectionState::connected); }));
  EXPECT_EQ(channels_.size(), 1u);
  EXPECT_EQ(channel_->state(), WebRtcDataChannelState::open);
}

TEST_F(GstWebRtcStackTest, carries_binary_messages_both_ways_intact_and_in_order_and_text_as_text) {
  link();
  std::vector<std::string> sent;
  for (std::uint32_t i = 0; i < 200; ++i) {
    const std::size_t size = i == 199 ? 16384 : 1 + (i * 7919) % 16384;
    sent.push_back(patterned(size, i));
  }
  for (const auto& message : sent) offerer_.send(message);
  for (const auto& message : sent) settle(channel_->send(message));
  offerer_.sendText("h\xC3\xA9llo \xE2\x9C\x93");

  ASSERT_TRUE(waitFor([&] { return log_.messages.size() == sent.size() + 1 && offerer_.received().size() == sent.size(); }));
  const auto reachedOfferer = offerer_.received();
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(log_.messages[i].text);
    EXPECT_TRUE(log_.messages[i].bytes == sent[i]) << log_.messages[i].bytes.size() << " bytes, sent " << sent[i].size();
    EXPECT_TRUE(reachedOfferer[i].bytes == sent[i]) << reachedOfferer[i].bytes.size() << " bytes, sent " << sent[i].size();
  }
  EXPECT_TRUE(log_.messages.back().text);
  EXPECT_EQ(log_.messages.back().bytes, "h\xC3\xA9llo \xE2\x9C\x93");
}

TEST_F(GstWebRtcStackTest, buffered_amount_rises_with_sends_and_the_low_event_fires_once_it_drained) {
  link();
  constexpr std::uint64_t kThreshold = 64 * 1024;
  channel_->setBufferedAmountLowThreshold(kThreshold);
  // The channel's own opening handshake may report a low amount too; only
  // events after the amount was seen high count.
  bool wasHigh = false;
  std::vector<std::uint64_t> amountsAtLowEvents;
  const auto lowSubscription = channel_->bufferedAmountLow().listen([&](const bool&) {
    if (wasHigh) amountsAtLowEvents.push_back(channel_->bufferedAmount());
  });
  const std::string chunk = patterned(16384, 7);
  constexpr int kChunks = 256;
  for (int i = 0; i < kChunks; ++i) settle(channel_->send(chunk));
  ASSERT_GT(channel_->bufferedAmount(), kThreshold);
  wasHigh = true;

  ASSERT_TRUE(waitFor([&] {
    return std::any_of(amountsAtLowEvents.begin(), amountsAtLowEvents.end(),
                       [&](std::uint64_t amount) { return amount <= kThreshold; });
  }));
  ASSERT_TRUE(waitFor([&] { return offerer_.received().size() == kChunks && channel_->bufferedAmount() == 0; }));
}

struct ClosingSide {
  const char* name;
  bool answererCloses;
};

class ChannelCloseTest : public GstWebRtcStackTest, public ::testing::WithParamInterface<ClosingSide> {};

TEST_P(ChannelCloseTest, ends_the_messages_and_leaves_the_channel_closed_on_both_sides) {
  link();
  if (GetParam().answererCloses) {
    settle(channel_->close());
  } else {
    offerer_.closeChannel();
  }
  ASSERT_TRUE(waitFor([&] { return log_.ended && offerer_.channelClosed(); }));
  EXPECT_EQ(channel_->state(), WebRtcDataChannelState::closed);
  ASSERT_FALSE(log_.states.empty());
  EXPECT_EQ(log_.states.back(), WebRtcDataChannelState::closed);
  const auto refused = failureOfReal(channel_->send("late"));
  EXPECT_NE(errorAs<StateError>(refused), nullptr) << describeError(refused);
}

INSTANTIATE_TEST_SUITE_P(EitherSide, ChannelCloseTest,
                         ::testing::Values(ClosingSide{"answerer", true}, ClosingSide{"offerer", false}),
                         [](const ::testing::TestParamInfo<ClosingSide>& info) { return std::string(info.param.name); });

TEST_F(GstWebRtcStackTest, closing_the_peer_closes_its_channels_so_the_other_side_hears_at_once) {
  link();
  settle(peer_->close());
  ASSERT_TRUE(waitFor([&] { return offerer_.channelClosed() && log_.ended; }));
  EXPECT_EQ(channel_->state(), WebRtcDataChannelState::closed);

  const auto refused = failureOfReal(peer_->setRemoteDescription(offerer_.offer()));
  EXPECT_NE(errorAs<StateError>(refused), nullptr) << describeError(refused);
  settle(peer_->close());
  settle(peer_->dispose());
  settle(peer_->dispose());
}

TEST_F(GstWebRtcStackTest, the_connection_leaves_connected_once_the_offerer_vanishes) {
  link();
  ASSERT_TRUE(waitFor([&] { return reached(WebRtcPeerConnectionState::connected); }));
  offerer_.stop();
  // libnice gives up on a silent peer after its keepalive checks time out.
  ASSERT_TRUE(waitFor(
      [&] {
        const auto last = connectionStates_.back();
        return last == WebRtcPeerConnectionState::failed || last == WebRtcPeerConnectionState::disconnected ||
               last == WebRtcPeerConnectionState::closed;
      },
      std::chrono::seconds(120)));
}

TEST_F(GstWebRtcStackTest, refuses_descriptions_it_cannot_use_and_still_answers_a_good_offer) {
  const auto offer = offerer_.offer();
  std::string withoutFingerprint;
  for (std::size_t at = 0; at < offer.sdp.size();) {
    const auto end = offer.sdp.find('\n', at);
    const auto line = offer.sdp.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    if (line.rfind("a=fingerprint:", 0) != 0) withoutFingerprint += line;
    at = end == std::string::npos ? offer.sdp.size() : end + 1;
  }
  struct Case {
    const char* name;
    WebRtcSessionDescription description;
  };
  const Case cases[] = {
      {"text that is no SDP", {"offer", "this is not a session description"}},
      {"an empty SDP", {"offer", ""}},
      {"an SDP without media", {"offer", "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"}},
      {"media without the fingerprint DTLS needs", {"offer", withoutFingerprint}},
      {"a provisional answer", {"pranswer", offer.sdp}},
  };
  // On the virtual clock: the driver waits for webrtcbin's replies only
  // because a pending request counts as work off the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto peer = run(createGstWebRtcPeer({}));
    const auto refused = failureOf(peer->setRemoteDescription(c.description));
    const auto* error = errorAs<AppError>(refused);
    ASSERT_NE(error, nullptr) << describeError(refused);
    EXPECT_NE(error->message().find("setting the remote description"), std::string::npos) << error->message();

    run(peer->setRemoteDescription(offer));
    EXPECT_EQ(run(peer->createAnswer()).type, "answer");
    run(peer->dispose());
  }
}

TEST_F(GstWebRtcStackTest, an_answer_before_any_offer_fails) {
  const auto peer = run(createGstWebRtcPeer({}));
  const auto refused = failureOf(peer->createAnswer());
  ASSERT_NE(errorAs<StateError>(refused), nullptr) << describeError(refused);
  EXPECT_NE(test::messageOf(refused).find("creating the answer"), std::string::npos) << test::messageOf(refused);
  run(peer->dispose());
}

TEST_F(GstWebRtcStackTest, refuses_a_configuration_webrtcbin_cannot_carry) {
  struct Case {
    const char* name;
    WebRtcPeerConfiguration configuration;
  };
  WebRtcPeerConfiguration unknownPolicy;
  unknownPolicy.bundlePolicy = "max-everything";
  WebRtcPeerConfiguration audio;
  audio.offerToReceiveAudio = true;
  WebRtcPeerConfiguration video;
  video.offerToReceiveVideo = true;
  for (const auto& c : {Case{"an unknown bundle policy", unknownPolicy}, Case{"audio", audio}, Case{"video", video}}) {
    SCOPED_TRACE(c.name);
    const auto refused = failureOf(createGstWebRtcPeer(c.configuration));
    EXPECT_NE(errorAs<PlatformError>(refused), nullptr) << describeError(refused);
  }
}

TEST_F(GstWebRtcStackTest, a_peer_with_ice_servers_configured_still_answers) {
  WebRtcPeerConfiguration configuration;
  configuration.iceServers = {parseJson(R"({"urls": "stun:127.0.0.1:9"})"),
                              parseJson(R"({"urls": ["turn:127.0.0.1:9?transport=tcp", "turns:127.0.0.1:9"],
                                            "username": "user", "credential": "p@ss:word"})")};
  const auto peer = run(createGstWebRtcPeer(configuration));
  run(peer->setRemoteDescription(offerer_.offer()));
  EXPECT_EQ(run(peer->createAnswer()).type, "answer");
  run(peer->dispose());
}

TEST_F(GstWebRtcStackTest, nothing_reaches_the_caller_after_dispose_while_candidates_are_gathered) {
  startPeer();
  settle(peer_->setRemoteDescription(offerer_.offer()));
  const auto answer = settle(peer_->createAnswer());
  auto describing = peer_->setLocalDescription(answer).start();
  // A busy loop: what webrtcbin reports meanwhile waits in its queue.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto disposing = peer_->dispose().start();
  const auto atDispose = peerEvents();
  ASSERT_TRUE(waitFor([&] { return disposing.isCompleted() && describing.isCompleted(); }));
  idleFor(std::chrono::milliseconds(1500));
  EXPECT_EQ(peerEvents(), atDispose);
  peer_.reset();
}

TEST_F(GstWebRtcStackTest, nothing_reaches_the_caller_after_dispose_while_messages_stream_in) {
  link();
  constexpr std::size_t kBurst = 1000;
  for (std::uint32_t i = 0; i < kBurst; ++i) offerer_.send(patterned(16384, i));
  ASSERT_TRUE(waitFor([&] { return !log_.messages.empty(); }));
  // A busy loop: what webrtcbin reports meanwhile waits in its queue.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto disposing = peer_->dispose().start();
  const auto atDispose = peerEvents();
  const std::size_t messagesAtDispose = log_.messages.size();
  const std::size_t statesAtDispose = log_.states.size();
  const int lowEventsAtDispose = log_.lowEvents;
  ASSERT_TRUE(waitFor([&] { return disposing.isCompleted(); }));
  idleFor(std::chrono::milliseconds(1500));
  EXPECT_EQ(peerEvents(), atDispose);
  EXPECT_EQ(log_.messages.size(), messagesAtDispose);
  EXPECT_LT(messagesAtDispose, kBurst) << "every message came before dispose: nothing was in flight";
  EXPECT_EQ(log_.states.size(), statesAtDispose);
  EXPECT_EQ(log_.lowEvents, lowEventsAtDispose);
  EXPECT_FALSE(log_.ended);
  EXPECT_EQ(channel_->state(), WebRtcDataChannelState::closed);
  const auto refused = failureOfReal(channel_->send("after dispose"));
  EXPECT_NE(errorAs<StateError>(refused), nullptr) << describeError(refused);
  peer_.reset();
}

TEST_F(GstWebRtcStackTest, dispose_returns_while_the_channel_is_full_and_the_other_side_is_gone) {
  link();
  const std::string chunk = patterned(16384, 3);
  for (int i = 0; i < 1000; ++i) settle(channel_->send(chunk));
  offerer_.stop();
  EXPECT_GT(channel_->bufferedAmount(), 0u);
  // Time for the transport to fill up and stall.
  idleFor(std::chrono::milliseconds(500));
  settle(peer_->dispose());
  peer_.reset();
}

struct IceCase {
  const char* name;
  const char* servers;
  std::optional<std::string> stunServer;
  std::vector<std::string> turnServers;
};

const IceCase kIceCases[] = {
    {"the first STUN URL wins, later ones in any object are left out",
     R"([{"urls": ["stun:one.example:3478", "stun:two.example"]}, {"urls": "stun:three.example:19302"}])",
     "stun://one.example:3478",
     {}},
    {"urls as a single string, ports spelled out where none was given",
     R"([{"urls": "stun:stun.example"}, {"urls": "turn:turn.example", "username": "u", "credential": "c"},
         {"urls": "turns:turn.example", "username": "u", "credential": "c"}])",
     "stun://stun.example:3478",
     {"turn://u:c@turn.example:3478", "turns://u:c@turn.example:5349"}},
    {"every TURN URL of an object carries that object's credentials",
     R"([{"urls": ["turn:a.example:3478", "turns:a.example:443"], "username": "alice", "credential": "one"},
         {"urls": ["turn:b.example:3479"], "username": "bob", "credential": "two"}])",
     std::nullopt,
     {"turn://alice:one@a.example:3478", "turns://alice:one@a.example:443", "turn://bob:two@b.example:3479"}},
    {"the transports webrtcbin knows are kept, others leave the URL out",
     R"([{"urls": ["turn:t.example:3478?transport=tcp", "turn:t.example:3478?transport=UDP",
                   "turns:t.example:443?transport=tcp", "turn:t.example:3478?transport=sctp",
                   "turn:t.example:3478?foo=bar"], "username": "u", "credential": "c"}])",
     std::nullopt,
     {"turn://u:c@t.example:3478?transport=tcp", "turn://u:c@t.example:3478?transport=udp",
      "turns://u:c@t.example:443?transport=tcp"}},
    {"credentials are escaped inside the URL",
     R"([{"urls": "turn:t.example", "username": "us er:1@x", "credential": "p@ss/w:rd%?#"}])",
     std::nullopt,
     {"turn://us%20er%3A1%40x:p%40ss%2Fw%3Ard%25%3F%23@t.example:3478"}},
    {"TURN without a username or a credential string is left out",
     R"([{"urls": "turn:a.example", "username": "u"}, {"urls": "turn:b.example", "credential": "c"},
         {"urls": "turn:c.example", "username": "u", "credential": {"accessToken": "x"}},
         {"urls": "turn:d.example", "username": "", "credential": "c"}])",
     std::nullopt,
     {}},
    {"malformed URLs are left out and the first good STUN URL still wins",
     R"([{"urls": ["stun:", "stun::3478", "stun:host.example:0", "stun:host.example:65536",
                   "stun:host.example:port", "stun:host.example:", "stun://host.example:3478",
                   "stun:host.example?transport=udp", "stun:2001:db8::1", "stun:[2001:db8::1", "stun:user@host.example",
                   "turn:user@host.example", "http://example.com", "stun", 42,
                   "stun:good.example:3478"], "username": "u", "credential": "c"}])",
     "stun://good.example:3478",
     {}},
    {"address literals and scheme case",
     R"([{"urls": ["STUN:[2001:db8::1]:3478", "TURN:192.0.2.7:3478", "turn:[::1]"], "username": "u", "credential": "c"}])",
     "stun://[2001:db8::1]:3478",
     {"turn://u:c@192.0.2.7:3478", "turn://u:c@[::1]:3478"}},
    {"STUN over TLS is left out, webrtcbin asks STUN over UDP only",
     R"([{"urls": "stuns:secure.example"}, {"urls": "stun:plain.example"}])",
     "stun://plain.example:3478",
     {}},
    {"entries that are no server object are left out",
     R"(["stun:not-an-object.example", {"username": "u"}, {"urls": null}, {"urls": {"stun": "x"}}])",
     std::nullopt,
     {}},
};

TEST(WebRtcBinIceServersTest, maps_configured_servers_to_the_forms_webrtcbin_takes) {
  for (const auto& c : kIceCases) {
    SCOPED_TRACE(c.name);
    std::vector<Json> servers;
    for (const auto& server : parseJson(c.servers)) servers.push_back(server);
    const auto mapped = webRtcBinIceServers(servers);
    EXPECT_EQ(mapped.stunServer, c.stunServer);
    EXPECT_EQ(mapped.turnServers, c.turnServers);
  }
}

TEST(WebRtcBinIceServersTest, webrtcbin_takes_every_server_the_mapping_gives_and_refuses_turn_without_credentials) {
  gst_init(nullptr, nullptr);
  const GstObjectPtr<GstElement> webrtcbin(GST_ELEMENT(gst_object_ref_sink(gst_element_factory_make("webrtcbin", nullptr))));
  ASSERT_TRUE(webrtcbin);
  for (const auto& c : kIceCases) {
    SCOPED_TRACE(c.name);
    std::vector<Json> servers;
    for (const auto& server : parseJson(c.servers)) servers.push_back(server);
    const auto mapped = webRtcBinIceServers(servers);
    for (const auto& turn : mapped.turnServers) {
      gboolean added = FALSE;
      g_signal_emit_by_name(webrtcbin.get(), "add-turn-server", turn.c_str(), &added);
      EXPECT_TRUE(added) << turn;
    }
    if (mapped.stunServer) {
      g_object_set(webrtcbin.get(), "stun-server", mapped.stunServer->c_str(), nullptr);
      gchar* raw = nullptr;
      g_object_get(webrtcbin.get(), "stun-server", &raw, nullptr);
      const GlibString taken(raw);
      EXPECT_STREQ(taken.get(), mapped.stunServer->c_str());
    }
  }
  gboolean added = TRUE;
  g_signal_emit_by_name(webrtcbin.get(), "add-turn-server", "turn://turn.example:3478", &added);
  EXPECT_FALSE(added);
}

}  // namespace
}  // namespace vessa
