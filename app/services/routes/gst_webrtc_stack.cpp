#include "services/routes/gst_webrtc_stack.h"

#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string_view>
#include <utility>

#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/async/stream.h"
#include "core/async/worker_pool.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/text/ascii_text.h"
#include "core/memory/gobject_ptr.h"
#include "services/routes/gst_webrtc_data_channel.h"
#include "services/routes/gst_webrtc_relay.h"
#include "services/voice_input/gst_owned.h"

namespace vessa {

namespace {

constexpr char kLogArea[] = "webrtc-gst";
// How long close() lets the channels' closing handshakes run before the
// transport may be torn down under them.
constexpr Duration kChannelCloseWait = seconds(1);

// ---- ICE servers -----------------------------------------------------------

struct IceUrl {
  std::string scheme;
  std::string hostPort;
  std::optional<std::string> transport;
};

bool isAsciiAlphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool isHostName(std::string_view host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return isAsciiAlphanumeric(c) || c == '-' || c == '.' || c == '_' || c == '~';
  });
}

bool isBracketedAddress(std::string_view host) {
  if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
  const auto inside = host.substr(1, host.size() - 2);
  return std::all_of(inside.begin(), inside.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
  });
}

// "stun:host[:port]", "turn:host[:port][?transport=udp|tcp]" and their TLS
// forms; none when the URL is anything else.
std::optional<IceUrl> parseIceUrl(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  IceUrl parsed;
  parsed.scheme = lowerCaseAscii(url.substr(0, colon));
  const bool turn = parsed.scheme == "turn" || parsed.scheme == "turns";
  const bool secure = parsed.scheme == "stuns" || parsed.scheme == "turns";
  if (!turn && parsed.scheme != "stun" && parsed.scheme != "stuns") return std::nullopt;
  std::string_view rest = url.substr(colon + 1);
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    const std::string query = lowerCaseAscii(rest.substr(question + 1));
    rest = rest.substr(0, question);
    // Only TURN URLs take a query, and webrtcbin knows these transports only.
    if (!turn || (query != "transport=udp" && query != "transport=tcp")) return std::nullopt;
    parsed.transport = query.substr(std::string_view("transport=").size());
  }
  std::string_view host = rest;
  std::string_view port;
  const auto portColon = rest.starts_with('[') ? rest.find(':', rest.find(']')) : rest.rfind(':');
  if (portColon != std::string_view::npos) {
    host = rest.substr(0, portColon);
    port = rest.substr(portColon + 1);
    if (port.empty()) return std::nullopt;
  }
  if (!isHostName(host) && !isBracketedAddress(host)) return std::nullopt;
  int portNumber = secure ? 5349 : 3478;
  if (!port.empty()) {
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    portNumber = std::stoi(std::string(port));
    if (portNumber < 1 || portNumber > 65535) return std::nullopt;
  }
  // webrtcbin wants the port spelled out.
  parsed.hostPort = std::string(host) + ":" + std::to_string(portNumber);
  return parsed;
}

// Userinfo of a URI: everything but the unreserved characters escaped.
std::string uriEscaped(const std::string& text) {
  return GlibString(g_uri_escape_string(text.c_str(), nullptr, FALSE)).get();
}

std::optional<std::string> nonEmptyString(const Json& server, const char* key) {
  const auto found = server.find(key);
  if (found == server.end() || !found->is_string()) return std::nullopt;
  auto text = found->get<std::string>();
  if (text.empty()) return std::nullopt;
  return text;
}

std::vector<std::string> urlsOf(const Json& server) {
  const auto found = server.find("urls");
  if (found == server.end()) return {};
  if (found->is_string()) return {found->get<std::string>()};
  std::vector<std::string> urls;
  if (found->is_array()) {
    for (const auto& url : *found) {
      if (url.is_string()) urls.push_back(url.get<std::string>());
    }
  }
  return urls;
}

std::string withoutCredentials(const std::string& url) {
  const auto scheme = url.find("://");
  const auto at = url.find('@');
  if (scheme == std::string::npos || at == std::string::npos) return url;
  return url.substr(0, scheme + 3) + url.substr(at + 1);
}

// ---- GStreamer plumbing ----------------------------------------------------

using GstPromisePtr = std::unique_ptr<GstPromise, ReleaseWith<gst_promise_unref>>;
using GstSdpMessagePtr = std::unique_ptr<GstSDPMessage, ReleaseWith<gst_sdp_message_free>>;
using GstSessionDescriptionPtr =
    std::unique_ptr<GstWebRTCSessionDescription, ReleaseWith<gst_webrtc_session_description_free>>;

void startGstreamerOnce() {
  if (const auto& failure = gstreamerStartFailure(); !failure.empty()) {
    throw PlatformError("gstreamer_unavailable", "GStreamer cannot start: " + failure);
  }
}

std::optional<WebRtcIceConnectionState> iceConnectionStateOf(GstWebRTCICEConnectionState state) {
  switch (state) {
    case GST_WEBRTC_ICE_CONNECTION_STATE_NEW:
      return WebRtcIceConnectionState::fresh;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING:
      return WebRtcIceConnectionState::checking;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED:
      return WebRtcIceConnectionState::connected;
    case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED:
      return WebRtcIceConnectionState::completed;
    case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED:
      return WebRtcIceConnectionState::failed;
    case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED:
      return WebRtcIceConnectionState::disconnected;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED:
      return WebRtcIceConnectionState::closed;
  }
  return std::nullopt;
}

std::optional<WebRtcPeerConnectionState> peerConnectionStateOf(GstWebRTCPeerConnectionState state) {
  switch (state) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_NEW:
      return WebRtcPeerConnectionState::fresh;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING:
      return WebRtcPeerConnectionState::connecting;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED:
      return WebRtcPeerConnectionState::connected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED:
      return WebRtcPeerConnectionState::disconnected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED:
      return WebRtcPeerConnectionState::failed;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED:
      return WebRtcPeerConnectionState::closed;
  }
  return std::nullopt;
}

// ---- Promises --------------------------------------------------------------

// What a promise's reply said, read on the thread that replied.
struct PromiseReply {
  std::optional<std::string> failure;
  std::optional<WebRtcSessionDescription> answer;
};

WebRtcSessionDescription descriptionOf(const GstWebRTCSessionDescription& description) {
  const GlibString sdp(gst_sdp_message_as_text(description.sdp));
  WebRtcSessionDescription read;
  read.type = gst_webrtc_sdp_type_to_string(description.type);
  read.sdp = sdp ? sdp.get() : "";
  return read;
}

PromiseReply readReply(GstPromise* promise) {
  PromiseReply reply;
  switch (gst_promise_wait(promise)) {
    case GST_PROMISE_RESULT_REPLIED:
      break;
    case GST_PROMISE_RESULT_INTERRUPTED:
      reply.failure = "webrtcbin interrupted the request";
      return reply;
    case GST_PROMISE_RESULT_EXPIRED:
      reply.failure = "the request expired";
      return reply;
    case GST_PROMISE_RESULT_PENDING:
      reply.failure = "webrtcbin gave no reply";
      return reply;
  }
  const GstStructure* structure = gst_promise_get_reply(promise);
  if (structure == nullptr) return reply;
  if (gst_structure_has_field(structure, "error")) {
    GError* raw = nullptr;
    gst_structure_get(structure, "error", G_TYPE_ERROR, &raw, nullptr);
    const GErrorPtr error(raw);
    reply.failure = error ? error->message : "webrtcbin refused without a reason";
    return reply;
  }
  if (gst_structure_has_field_typed(structure, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION)) {
    GstWebRTCSessionDescription* raw = nullptr;
    gst_structure_get(structure, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &raw, nullptr);
    const GstSessionDescriptionPtr answer(raw);
    if (answer) reply.answer = descriptionOf(*answer);
  }
  return reply;
}

// The loop's end of one request to webrtcbin; only the loop touches it.
struct ReplyWaiter {
  Completer<PromiseReply> reply;
  // Until GStreamer lets go of the promise: drivers of virtual time wait for
  // the reply, and the loop outlives the posts.
  ExternalWorkScope work;
};

struct PromiseHandoff {
  EventLoop* loop;
  std::shared_ptr<ReplyWaiter> waiter;
};

void onPromiseReplied(GstPromise* promise, gpointer data) {
  const auto& handoff = *static_cast<PromiseHandoff*>(data);
  handoff.loop->postFromAnyThread([waiter = handoff.waiter, reply = readReply(promise)]() mutable {
    (void)waiter->reply.tryComplete(std::move(reply));
  });
}

// Without a reply by the time GStreamer drops the promise, none will come.
// The waiter's last reference goes on the loop, never on GStreamer's thread.
void releasePromiseHandoff(gpointer data) {
  const std::unique_ptr<PromiseHandoff> handoff(static_cast<PromiseHandoff*>(data));
  handoff->loop->postFromAnyThread([waiter = std::move(handoff->waiter)] {
    (void)waiter->reply.tryCompleteError(std::make_exception_ptr(StateError("webrtcbin dropped the request")));
  });
}

GstSessionDescriptionPtr sessionDescriptionOf(const WebRtcSessionDescription& description, const std::string& step) {
  GstWebRTCSDPType type = GST_WEBRTC_SDP_TYPE_OFFER;
  if (description.type == "answer") {
    type = GST_WEBRTC_SDP_TYPE_ANSWER;
  } else if (description.type != "offer") {
    throw ArgumentError(step + ": a description is an offer or an answer, not \"" + description.type + "\"");
  }
  // The parser asserts on empty text and reads any other text as some
  // description, and webrtcbin takes one without media as valid: refuse
  // both here.
  if (description.sdp.empty()) throw StateError(step + ": the SDP is empty");
  GstSDPMessage* raw = nullptr;
  const GstSDPResult parsed = gst_sdp_message_new_from_text(description.sdp.c_str(), &raw);
  GstSdpMessagePtr message(raw);
  if (parsed != GST_SDP_OK || !message) throw StateError(step + ": the SDP cannot be read");
  if (gst_sdp_message_medias_len(message.get()) == 0) throw StateError(step + ": the SDP has no media section");
  return GstSessionDescriptionPtr(gst_webrtc_session_description_new(type, message.release()));
}

// Setting a pipeline to NULL joins its streaming threads: never on the loop.
void stopPipeline(GstPipelinePtr pipeline) {
  if (!pipeline) return;
  unblockDataChannelEncoders(pipeline.get());
  pipeline.reset();
}

Task<void> awaitEach(std::vector<Future<void>> futures) {
  for (const auto& future : futures) co_await future;
}

Task<void> releaseOffLoop(GstPipelinePtr pipeline, WebRtcBinSignals element) {
  auto release = [pipeline = std::move(pipeline), element = std::move(element)]() mutable {
    stopPipeline(std::move(pipeline));
    element = WebRtcBinSignals();
  };
  co_await WorkerPool::shared().run(std::move(release));
}

// ---- Peer connection -------------------------------------------------------

class WebRtcBinPeer final : public WebRtcStackPeer, public std::enable_shared_from_this<WebRtcBinPeer> {
 public:
  using Relay = WebRtcBinRelay<WebRtcBinPeer>;

  static std::shared_ptr<WebRtcBinPeer> create(const WebRtcPeerConfiguration& configuration);

  explicit WebRtcBinPeer(EventLoop& loop) : relay_(std::make_shared<Relay>(loop)) {}
  ~WebRtcBinPeer() override;
  WebRtcBinPeer(const WebRtcBinPeer&) = delete;
  WebRtcBinPeer& operator=(const WebRtcBinPeer&) = delete;

  Task<void> setRemoteDescription(WebRtcSessionDescription description) override;
  Task<void> setLocalDescription(WebRtcSessionDescription description) override;
  Task<WebRtcSessionDescription> createAnswer() override;
  Task<void> addIceCandidate(WebRtcIceCandidate candidate) override;
  Task<void> close() override;
  Task<void> dispose() override;

  Stream<WebRtcIceCandidate> localCandidates() override { return candidates_.stream(); }
  Stream<WebRtcIceConnectionState> iceConnectionStates() override { return iceStates_.stream(); }
  Stream<WebRtcPeerConnectionState> connectionStates() override { return connectionStates_.stream(); }
  Stream<std::shared_ptr<WebRtcStackDataChannel>> dataChannels() override { return dataChannels_.stream(); }

  void deliverCandidate(WebRtcIceCandidate candidate);
  void deliverIceConnectionState(WebRtcIceConnectionState state);
  void deliverConnectionState(WebRtcPeerConnectionState state);
  void adoptChannel(std::shared_ptr<WebRtcBinDataChannel> channel);

 private:
  void start(const WebRtcPeerConfiguration& configuration);
  void requireUsable(const std::string& step) const;
  Task<void> describe(WebRtcSessionDescription description, const char* action, std::string step);
  // Emits an action that answers through a promise; the reply, on the loop.
  Future<PromiseReply> request(const char* action, gpointer argument);
  Task<void> closeChannels();
  void detachEverything();

  std::shared_ptr<Relay> relay_;
  GstPipelinePtr pipeline_;
  WebRtcBinSignals webrtcbin_;
  StreamController<WebRtcIceCandidate> candidates_;
  StreamController<WebRtcIceConnectionState> iceStates_;
  StreamController<WebRtcPeerConnectionState> connectionStates_;
  StreamController<std::shared_ptr<WebRtcStackDataChannel>> dataChannels_;
  std::vector<std::shared_ptr<WebRtcBinDataChannel>> channels_;
  bool closed_ = false;
  std::optional<Future<void>> closing_;
  std::optional<Future<void>> disposing_;
};

using PeerRelay = WebRtcBinPeer::Relay;

void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
  WebRtcIceCandidate found;
  found.candidate = candidate != nullptr ? candidate : "";
  found.sdpMLineIndex = mline;
  PeerRelay::post(PeerRelay::of(data), [found = std::move(found)](WebRtcBinPeer& peer) mutable {
    peer.deliverCandidate(std::move(found));
  });
}

// The value is read here: read later on the loop, quick changes would merge.
void onIceConnectionState(GObject* object, GParamSpec*, gpointer data) {
  GstWebRTCICEConnectionState raw{};
  g_object_get(object, "ice-connection-state", &raw, nullptr);
  const auto state = iceConnectionStateOf(raw);
  if (!state) return;
  PeerRelay::post(PeerRelay::of(data), [state = *state](WebRtcBinPeer& peer) { peer.deliverIceConnectionState(state); });
}

void onConnectionState(GObject* object, GParamSpec*, gpointer data) {
  GstWebRTCPeerConnectionState raw{};
  g_object_get(object, "connection-state", &raw, nullptr);
  const auto state = peerConnectionStateOf(raw);
  if (!state) return;
  PeerRelay::post(PeerRelay::of(data), [state = *state](WebRtcBinPeer& peer) { peer.deliverConnectionState(state); });
}

void onDataChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
  const auto& relay = PeerRelay::of(data);
  auto adapter = WebRtcBinDataChannel::attach(relay->loop(), channel);
  PeerRelay::post(relay, [adapter = std::move(adapter)](WebRtcBinPeer& peer) mutable {
    peer.adoptChannel(std::move(adapter));
  });
}

// Nobody pops the pipeline's bus; without a handler its messages pile up.
GstBusSyncReply logBusErrors(GstBus*, GstMessage* message, gpointer) {
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    GError* raw = nullptr;
    gst_message_parse_error(message, &raw, nullptr);
    const GErrorPtr error(raw);
    logFailure(kLogArea, "pipeline", error ? error->message : "unknown error");
  }
  return GST_BUS_DROP;
}

void requireSupported(const WebRtcPeerConfiguration& configuration) {
  static constexpr std::string_view kBundlePolicies[] = {"none", "balanced", "max-compat", "max-bundle"};
  if (std::find(std::begin(kBundlePolicies), std::end(kBundlePolicies), configuration.bundlePolicy) ==
      std::end(kBundlePolicies)) {
    throw PlatformError("webrtc_configuration", "webrtcbin has no bundle policy \"" + configuration.bundlePolicy + "\"");
  }
  // The peer answers with data channels only; webrtcbin gets no transceivers.
  if (configuration.offerToReceiveAudio || configuration.offerToReceiveVideo) {
    throw PlatformError("webrtc_configuration", "this WebRTC stack carries no audio or video");
  }
}

void applyIceServers(GstElement* webrtcbin, const WebRtcBinIceServers& servers) {
  if (servers.stunServer) g_object_set(webrtcbin, "stun-server", servers.stunServer->c_str(), nullptr);
  for (const auto& turn : servers.turnServers) {
    gboolean added = FALSE;
    g_signal_emit_by_name(webrtcbin, "add-turn-server", turn.c_str(), &added);
    if (!added) throw PlatformError("webrtc_configuration", "webrtcbin refused the TURN server " + withoutCredentials(turn));
  }
}

// libnice only answers keepalives by default, so a peer that vanishes without
// a word leaves the connection "connected" for good. With connectivity checks
// as keepalives, a peer that stops answering fails the connection (after
// about 50 s here).
void failSilentPeers(GstElement* webrtcbin) {
  GObject* rawIce = nullptr;
  g_object_get(webrtcbin, "ice-agent", &rawIce, nullptr);
  const GObjectPtr<GObject> ice(rawIce);
  if (!ice || g_object_class_find_property(G_OBJECT_GET_CLASS(ice.get()), "agent") == nullptr) return;
  GObject* rawAgent = nullptr;
  g_object_get(ice.get(), "agent", &rawAgent, nullptr);
  const GObjectPtr<GObject> agent(rawAgent);
  if (agent && g_object_class_find_property(G_OBJECT_GET_CLASS(agent.get()), "keepalive-conncheck") != nullptr) {
    g_object_set(agent.get(), "keepalive-conncheck", TRUE, nullptr);
  }
}

std::shared_ptr<WebRtcBinPeer> WebRtcBinPeer::create(const WebRtcPeerConfiguration& configuration) {
  startGstreamerOnce();
  requireSupported(configuration);
  auto peer = std::make_shared<WebRtcBinPeer>(EventLoop::current());
  peer->start(configuration);
  return peer;
}

void WebRtcBinPeer::start(const WebRtcPeerConfiguration& configuration) {
  pipeline_.reset(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
  GstElement* webrtcbin = gst_element_factory_make("webrtcbin", nullptr);
  if (webrtcbin == nullptr) {
    throw PlatformError("webrtcbin_missing", "GStreamer has no webrtcbin element (gst-plugins-bad with libnice)");
  }
  gst_bin_add(GST_BIN(pipeline_.get()), webrtcbin);
  gst_util_set_object_arg(G_OBJECT(webrtcbin), "bundle-policy", configuration.bundlePolicy.c_str());
  applyIceServers(webrtcbin, webRtcBinIceServers(configuration.iceServers));
  failSilentPeers(webrtcbin);
  const GstObjectPtr<GstBus> bus(gst_element_get_bus(pipeline_.get()));
  gst_bus_set_sync_handler(bus.get(), logBusErrors, nullptr, nullptr);

  relay_->attach(weak_from_this());
  webrtcbin_ = WebRtcBinSignals(webrtcbin);
  webrtcbin_.connect("on-ice-candidate", G_CALLBACK(onIceCandidate), relay_);
  webrtcbin_.connect("notify::ice-connection-state", G_CALLBACK(onIceConnectionState), relay_);
  webrtcbin_.connect("notify::connection-state", G_CALLBACK(onConnectionState), relay_);
  webrtcbin_.connect("on-data-channel", G_CALLBACK(onDataChannel), relay_);
  if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    throw PlatformError("webrtcbin_not_started", "webrtcbin did not start");
  }
}

WebRtcBinPeer::~WebRtcBinPeer() {
  detachEverything();
  if (!pipeline_) return;
  if (EventLoop::exists() && EventLoop::current().isLoopThread()) {
    spawn(releaseOffLoop(std::move(pipeline_), std::move(webrtcbin_)), "webrtcbin release");
  } else {
    stopPipeline(std::move(pipeline_));
  }
}

void WebRtcBinPeer::requireUsable(const std::string& step) const {
  if (disposing_) throw StateError(step + ": the peer connection is disposed");
  if (closed_) throw StateError(step + ": the peer connection is closed");
}

Future<PromiseReply> WebRtcBinPeer::request(const char* action, gpointer argument) {
  auto waiter = std::make_shared<ReplyWaiter>();
  auto reply = waiter->reply.future();
  const GstPromisePtr promise(gst_promise_new_with_change_func(
      onPromiseReplied, new PromiseHandoff{&relay_->loop(), std::move(waiter)}, releasePromiseHandoff));
  g_signal_emit_by_name(webrtcbin_.object(), action, argument, promise.get());
  return reply;
}

Task<void> WebRtcBinPeer::describe(WebRtcSessionDescription description, const char* action, std::string step) {
  const auto self = shared_from_this();
  requireUsable(step);
  const auto session = sessionDescriptionOf(description, step);
  auto reply = request(action, session.get());
  const PromiseReply answered = co_await reply;
  if (answered.failure) throw StateError(step + ": " + *answered.failure);
}

Task<void> WebRtcBinPeer::setRemoteDescription(WebRtcSessionDescription description) {
  return describe(std::move(description), "set-remote-description", "setting the remote description");
}

Task<void> WebRtcBinPeer::setLocalDescription(WebRtcSessionDescription description) {
  return describe(std::move(description), "set-local-description", "setting the local description");
}

Task<WebRtcSessionDescription> WebRtcBinPeer::createAnswer() {
  const auto self = shared_from_this();
  const std::string step = "creating the answer";
  requireUsable(step);
  auto reply = request("create-answer", nullptr);
  PromiseReply answered = co_await reply;
  if (answered.failure) throw StateError(step + ": " + *answered.failure);
  if (!answered.answer) throw StateError(step + ": webrtcbin replied without an answer");
  co_return std::move(*answered.answer);
}

Task<void> WebRtcBinPeer::addIceCandidate(WebRtcIceCandidate candidate) {
  const std::string step = "adding a remote candidate";
  requireUsable(step);
  // webrtcbin knows candidates by m-line index only; a media id means nothing
  // to it.
  const std::int64_t mline = candidate.sdpMLineIndex.value_or(0);
  if (mline < 0 || mline > static_cast<std::int64_t>(UINT_MAX)) {
    throw ArgumentError(step + ": no m-line has the index " + std::to_string(mline));
  }
  g_signal_emit_by_name(webrtcbin_.object(), "add-ice-candidate", static_cast<guint>(mline),
                        candidate.candidate.c_str());
  co_return;
}

// As a closed peer connection, it reports nothing more of its own; only its
// channels still tell that they closed.
Task<void> WebRtcBinPeer::close() {
  const auto self = shared_from_this();
  if (!closing_) {
    closed_ = true;
    closing_ = closeChannels().start();
  }
  const auto closing = *closing_;
  co_await closing;
}

// webrtcbin has no close of its own. Closing each channel sends its stream
// reset, which the other side reports at once; a transport merely stopped
// says nothing, and the other side would wait out its ICE timeouts. Bounded,
// since a vanished peer never answers the reset.
Task<void> WebRtcBinPeer::closeChannels() {
  const auto self = shared_from_this();
  std::vector<Future<void>> closing;
  closing.reserve(channels_.size());
  for (const auto& channel : channels_) closing.push_back(channel->closeForPeer());
  auto all = awaitEach(std::move(closing));
  auto bounded = withTimeout(std::move(all), kChannelCloseWait, "closing the data channels");
  try {
    co_await std::move(bounded);
  } catch (const TimeoutError&) {
    logFailure(kLogArea, "close", "a data channel did not finish closing; dispose stops it anyway");
  }
}

Task<void> WebRtcBinPeer::dispose() {
  const auto self = shared_from_this();
  if (!disposing_) {
    closed_ = true;
    detachEverything();
    disposing_ = releaseOffLoop(std::move(pipeline_), std::move(webrtcbin_)).start();
  }
  const auto disposing = *disposing_;
  co_await disposing;
}

void WebRtcBinPeer::detachEverything() {
  webrtcbin_.disconnectAll();
  relay_->detach();
  for (const auto& channel : channels_) channel->detach();
  channels_.clear();
}

void WebRtcBinPeer::deliverCandidate(WebRtcIceCandidate candidate) {
  if (!closed_) candidates_.add(std::move(candidate));
}

void WebRtcBinPeer::deliverIceConnectionState(WebRtcIceConnectionState state) {
  if (!closed_) iceStates_.add(state);
}

void WebRtcBinPeer::deliverConnectionState(WebRtcPeerConnectionState state) {
  if (!closed_) connectionStates_.add(state);
}

void WebRtcBinPeer::adoptChannel(std::shared_ptr<WebRtcBinDataChannel> channel) {
  if (closed_) {
    // Opened by the other side while this one was closing.
    (void)channel->closeForPeer();
    channel->detach();
    return;
  }
  channels_.push_back(channel);
  dataChannels_.add(std::move(channel));
}

}  // namespace

WebRtcBinIceServers webRtcBinIceServers(const std::vector<Json>& servers) {
  WebRtcBinIceServers mapped;
  for (const auto& server : servers) {
    if (!server.is_object()) continue;
    const auto username = nonEmptyString(server, "username");
    const auto credential = nonEmptyString(server, "credential");
    for (const auto& url : urlsOf(server)) {
      const auto parsed = parseIceUrl(url);
      if (!parsed) continue;
      if (parsed->scheme == "stun") {
        if (!mapped.stunServer) mapped.stunServer = "stun://" + parsed->hostPort;
      } else if (parsed->scheme != "stuns" && username && credential) {
        // webrtcbin refuses a TURN server without credentials, and asks
        // STUN over UDP only, so "stuns:" has no place either.
        std::string turn =
            parsed->scheme + "://" + uriEscaped(*username) + ":" + uriEscaped(*credential) + "@" + parsed->hostPort;
        if (parsed->transport) turn += "?transport=" + *parsed->transport;
        mapped.turnServers.push_back(std::move(turn));
      }
    }
  }
  return mapped;
}

Task<std::shared_ptr<WebRtcStackPeer>> createGstWebRtcPeer(WebRtcPeerConfiguration configuration) {
  co_return WebRtcBinPeer::create(configuration);
}

WebRtcPeerFactory gstWebRtcPeerFactory() { return createGstWebRtcPeer; }

namespace {

using GstIteratorPtr = std::unique_ptr<GstIterator, ReleaseWith<gst_iterator_free>>;

void flushPad(const GValue* item, gpointer) {
  gst_pad_send_event(GST_PAD(g_value_get_object(item)), gst_event_new_flush_start());
}

void flushIfDataChannelEncoder(const GValue* item, gpointer) {
  auto* element = GST_ELEMENT(g_value_get_object(item));
  GstElementFactory* factory = gst_element_get_factory(element);
  if (factory == nullptr || g_strcmp0(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), "sctpenc") != 0) return;
  const GstIteratorPtr pads(gst_element_iterate_sink_pads(element));
  while (gst_iterator_foreach(pads.get(), flushPad, nullptr) == GST_ITERATOR_RESYNC) gst_iterator_resync(pads.get());
}

}  // namespace

void unblockDataChannelEncoders(GstElement* pipeline) {
  const GstIteratorPtr elements(gst_bin_iterate_recurse(GST_BIN(pipeline)));
  while (gst_iterator_foreach(elements.get(), flushIfDataChannelEncoder, nullptr) == GST_ITERATOR_RESYNC) {
    gst_iterator_resync(elements.get());
  }
}

}  // namespace vessa
