/*
 * Drives a webrtcbin element and its data channels from one event loop, while GStreamer raises
 * their signals on threads of its own. Each signal handler copies what it needs out of its
 * arguments and posts it through a LoopLink, so the completers and streams in the two State
 * structs change on the loop. Commands go the other way as emitted action signals, and their
 * GstPromise replies return through PromiseReply as completions on the loop. Handlers are
 * connected before the pipeline plays and disconnected before the object they are connected to is
 * let go.
 */
#include "support/webrtc_offerer/webrtc_bin_peer.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "core/async/event_loop.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/memory/gobject_ptr.h"
#include "services/voice_input/gst_owned.h"

namespace vessa::test {
namespace {

// Starts GStreamer and looks the plugin up once for the process. The failure text is kept in a
// static and thrown outside call_once: an exception inside it would leave the flag unset and run
// the start again, while this way each later call throws the same PlatformError at once.
void ensureWebRtcBin() {
  static std::once_flag once;
  static std::string failure;
  std::call_once(once, [] {
    GErrorPtr error;
    if (!gst_init_check(nullptr, nullptr, outPtr(error))) {
      failure = error ? error->message : "GStreamer did not start";
      return;
    }
    const GstObjectPtr<GstElementFactory> factory(gst_element_factory_find("webrtcbin"));
    if (!factory) failure = "GStreamer has no webrtcbin (gstreamer1.0-plugins-bad, gstreamer1.0-nice)";
  });
  if (!failure.empty()) throw PlatformError("ENOENT", failure);
}

// What a GStreamer thread holds to reach a main-loop object: it only ever
// posts, and the posted work finds the object gone or alive on the loop.
template <class Target>
struct LoopLink {
  // The loop EventLoop::current() names when the handler is connected; GStreamer's threads reach
  // it through postFromAnyThread.
  EventLoop* loop;
  // Weak because the State owns the GObject, whose closure owns this link. A strong pointer would
  // make them keep each other alive until the handlers are disconnected.
  std::weak_ptr<Target> target;

  template <class Work>
  void post(Work work) const {
    // The weak pointer is copied into the posted work, since the link itself may be deleted with
    // its closure before the loop gets to run the work.
    loop->postFromAnyThread([target = target, work = std::move(work)]() mutable {
      if (const auto alive = target.lock()) work(*alive);
    });
  }
  // GLib calls this when the closure goes, so disconnecting a handler is also what frees its link.
  static void release(gpointer data, GClosure*) { delete static_cast<LoopLink*>(data); }
};

// Ownership of the new link passes to the closure. The callback gets it as its last argument and
// must cast it back to a LoopLink of the same Target.
template <class Target, class Callback>
gulong connectPosting(gpointer instance, const char* signal, const std::shared_ptr<Target>& target, Callback callback) {
  return g_signal_connect_data(instance, signal, G_CALLBACK(callback),
                               new LoopLink<Target>{&EventLoop::current(), target}, &LoopLink<Target>::release,
                               GConnectFlags(0));
}

// The handler ids are valid only while the instance lives, so this has to run before its last
// reference goes. Clearing the list makes a second call do nothing.
void disconnectAll(gpointer instance, std::vector<gulong>& handlers) {
  for (const gulong handler : handlers) g_signal_handler_disconnect(instance, handler);
  handlers.clear();
}

std::exception_ptr stateFailure(std::string message) { return std::make_exception_ptr(StateError(std::move(message))); }

}  // namespace

// Held by a shared_ptr so that posted work can check whether it is still there. `open` returns to
// false on closing, while `opened` and `closed` settle once and keep their outcome.
struct WebRtcBinChannel::State {
  GObjectPtr<GstWebRTCDataChannel> channel;
  std::vector<gulong> handlers;
  Completer<void> opened;
  Completer<void> closed;
  StreamController<WebRtcBinMessage> messages;
  // The byte limit of each pending drainedTo call, with the completer to settle when the queued
  // amount is at or below it.
  std::vector<std::pair<std::uint64_t, Completer<void>>> drainWaiters;
  bool open = false;

  std::uint64_t buffered() const {
    guint64 amount = 0;
    g_object_get(channel.get(), "buffered-amount", &amount, nullptr);
    return amount;
  }
  // An opening may be reported twice, by on-open and by the constructor's ready-state check, and
  // may be run after a close. Both a repeat and a late report are ignored, so a closed channel
  // never turns open again.
  void markOpen() {
    if (closed.isCompleted() || open) return;
    open = true;
    opened.tryComplete();
  }
  // Failing `opened` matters only for a channel that never opened; otherwise it already has its
  // outcome. Drain waiters are released as well, because no further fall of the queue would come
  // to wake them.
  void markClosed(const std::string& why) {
    open = false;
    opened.tryCompleteError(stateFailure("The data channel " + why + " before it opened"));
    closed.tryComplete();
    messages.close();
    releaseDrained(true);
  }
  // With `all` set the amount is not read and each waiter completes. Otherwise, with 1000 bytes
  // queued, a waiter for 65536 completes and is removed, while a waiter for 0 stays.
  void releaseDrained(bool all) {
    const std::uint64_t now = all ? 0 : buffered();
    std::erase_if(drainWaiters, [all, now](auto& waiter) {
      if (!all && now > waiter.first) return false;
      waiter.second.tryComplete();
      return true;
    });
  }
};

WebRtcBinChannel::WebRtcBinChannel(void* channel) : state_(std::make_shared<State>()) {
  using Link = LoopLink<State>;
  // Takes the reference over without adding one: create-data-channel hands one out, and the
  // on-data-channel handler adds its own before it wraps the channel.
  state_->channel.reset(static_cast<GstWebRTCDataChannel*>(channel));
  auto connect = [this](const char* signal, auto callback) {
    state_->handlers.push_back(connectPosting(state_->channel.get(), signal, state_, callback));
  };
  // The plus sign turns the captureless lambda into a plain function pointer, which G_CALLBACK
  // needs. A handler therefore reaches the channel's state through `data` alone.
  connect("on-open", +[](GstWebRTCDataChannel*, gpointer data) {
    static_cast<Link*>(data)->post([](State& state) { state.markOpen(); });
  });
  connect("on-close", +[](GstWebRTCDataChannel*, gpointer data) {
    static_cast<Link*>(data)->post([](State& state) { state.markClosed("closed"); });
  });
  // The GError belongs to the signal's emission, so its text is logged here and only the fact of
  // the failure is posted.
  connect("on-error", +[](GstWebRTCDataChannel*, GError* error, gpointer data) {
    logLine(std::string("webrtc test peer: data channel error: ") + (error != nullptr ? error->message : "unknown"));
    static_cast<Link*>(data)->post([](State& state) { state.markClosed("failed"); });
  });
  connect("on-message-data", +[](GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
    gsize size = 0;
    // g_bytes_get_data gives null for an empty buffer. The size is then 0 and an empty binary
    // message is passed on, not dropped.
    const auto* start = bytes != nullptr ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
    WebRtcBinMessage message{std::string(start != nullptr ? start : "", size), false};
    static_cast<Link*>(data)->post([message = std::move(message)](State& state) mutable {
      // Work posted before a close can still run after it, and a message that comes that late is
      // dropped.
      if (!state.messages.isClosed()) state.messages.add(std::move(message));
    });
  });
  connect("on-message-string", +[](GstWebRTCDataChannel*, gchar* text, gpointer data) {
    // A null text becomes an empty message that is still marked as text, so the receiver can tell
    // it from empty binary data.
    WebRtcBinMessage message{text != nullptr ? std::string(text) : std::string(), true};
    static_cast<Link*>(data)->post([message = std::move(message)](State& state) mutable {
      if (!state.messages.isClosed()) state.messages.add(std::move(message));
    });
  });
  // The signal carries no amount, so releaseDrained reads the present one and compares it with
  // each waiter's own limit.
  connect("on-buffered-amount-low", +[](GstWebRTCDataChannel*, gpointer data) {
    static_cast<Link*>(data)->post([](State& state) { state.releaseDrained(false); });
  });
  // A channel the other side opened may be open before its handlers were
  // connected; the check goes through the loop behind any event already
  // posted.
  Link{&EventLoop::current(), state_}.post([](State& state) {
    GstWebRTCDataChannelState ready = GST_WEBRTC_DATA_CHANNEL_STATE_CONNECTING;
    g_object_get(state.channel.get(), "ready-state", &ready, nullptr);
    // When a posted on-open was handled first, markOpen returns without effect, so both paths may
    // report the same opening.
    if (ready == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) state.markOpen();
    if (ready == GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED) state.markClosed("closed");
  });
}

// Drops the handlers and, with state_, the reference to the channel; it does not ask the channel
// to close. Work already posted finds its weak target gone.
WebRtcBinChannel::~WebRtcBinChannel() { disconnectAll(state_->channel.get(), state_->handlers); }

std::string WebRtcBinChannel::label() const {
  gchar* label = nullptr;
  g_object_get(state_->channel.get(), "label", &label, nullptr);
  // g_object_get hands out a copy of a string property, which the caller has to free; GlibString
  // does that on each way out.
  const GlibString owned(label);
  return owned ? std::string(owned.get()) : std::string();
}

bool WebRtcBinChannel::ordered() const {
  gboolean ordered = FALSE;
  g_object_get(state_->channel.get(), "ordered", &ordered, nullptr);
  return ordered != FALSE;
}

bool WebRtcBinChannel::isOpen() const { return state_->open; }
Future<void> WebRtcBinChannel::opened() const { return state_->opened.future(); }
Future<void> WebRtcBinChannel::closed() const { return state_->closed.future(); }
Stream<WebRtcBinMessage> WebRtcBinChannel::messages() const { return state_->messages.stream(); }
std::uint64_t WebRtcBinChannel::bufferedAmount() const { return state_->buffered(); }

void WebRtcBinChannel::send(const WebRtcBinMessage& message) {
  // This flag is the loop's view and trails webrtcbin by the time posted work waits, so the result
  // of the send call is checked as well.
  if (!state_->open) throw StateError("The data channel is not open");
  GErrorPtr error;
  gboolean sent = FALSE;
  // Text is passed as a NUL-terminated string and must hold no NUL byte, while binary data is
  // passed with its size and may hold any byte.
  if (message.text) {
    sent = gst_webrtc_data_channel_send_string_full(state_->channel.get(), message.bytes.c_str(), outPtr(error));
  } else {
    const GBytesPtr bytes(g_bytes_new(message.bytes.data(), message.bytes.size()));
    sent = gst_webrtc_data_channel_send_data_full(state_->channel.get(), bytes.get(), outPtr(error));
  }
  if (!sent) {
    throw StateError(std::string("The data channel refused a message: ") + (error ? error->message : "unknown"));
  }
}

Future<void> WebRtcBinChannel::drainedTo(std::uint64_t bytes) {
  Completer<void> drained;
  if (state_->closed.isCompleted()) {
    drained.complete();
    return drained.future();
  }
  // The threshold goes first: an amount that falls meanwhile still signals.
  g_object_set(state_->channel.get(), "buffered-amount-low-threshold", static_cast<guint64>(bytes), nullptr);
  // The list keeps a copy of the completer, which shares its outcome with the future returned
  // below.
  state_->drainWaiters.emplace_back(bytes, drained);
  // The low signal comes when the amount falls, so an amount already at or below the limit would
  // never raise it. This check completes such a call at once.
  state_->releaseDrained(false);
  return drained.future();
}

// Only asks for the close. isOpen() may stay true until on-close comes back through the loop and
// markClosed runs.
void WebRtcBinChannel::close() {
  if (state_->closed.isCompleted()) return;
  gst_webrtc_data_channel_close(state_->channel.get());
}

struct WebRtcBinPeer::State {
  GstPipelinePtr pipeline;
  GstElement* webrtc = nullptr;  // held by the pipeline
  std::vector<gulong> handlers;
  StreamController<WebRtcBinCandidate> candidates;
  StreamController<std::shared_ptr<WebRtcBinChannel>> channels;
  Completer<void> gathered;
  Completer<void> failed;
};

namespace {

// Runs on the thread that posts the message. Each message is dropped because nothing here pops the
// bus, where they would otherwise pile up; errors are logged first.
GstBusSyncReply dropBusMessage(GstBus*, GstMessage* message, gpointer) {
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    GErrorPtr error;
    gst_message_parse_error(message, outPtr(error), nullptr);
    logLine(std::string("webrtc test peer: pipeline error: ") + (error ? error->message : "unknown"));
  }
  return GST_BUS_DROP;
}

// A promise whose reply reaches `done` on the loop: the named description's
// SDP text, or nothing for a promise that only tells success.
struct PromiseReply {
  EventLoop* loop;
  Completer<std::string> done;
  // Null for the set-description calls, which expect no text back. Only the pointer is kept, so
  // the string must outlive the promise; the callers pass literals.
  const char* field;

  // Called on the thread that settles the promise. It sorts the outcome into a failure text or an
  // SDP text, gives the promise back and posts the result to the loop.
  static void changed(GstPromise* promise, gpointer data) {
    auto* reply = static_cast<PromiseReply*>(data);
    std::string failure;
    std::string sdp;
    // The promise has already changed when this is called, so the wait returns its result without
    // blocking.
    const GstPromiseResult result = gst_promise_wait(promise);
    const GstStructure* answer = result == GST_PROMISE_RESULT_REPLIED ? gst_promise_get_reply(promise) : nullptr;
    if (result != GST_PROMISE_RESULT_REPLIED) {
      failure = "webrtcbin gave no reply";
    } else if (answer != nullptr && gst_structure_has_field(answer, "error")) {
      // A refusal also arrives as a promise that was replied to, so it has to be looked for inside
      // the reply before the description is read.
      GErrorPtr error;
      gst_structure_get(answer, "error", G_TYPE_ERROR, outPtr(error), nullptr);
      failure = std::string("webrtcbin refused: ") + (error ? error->message : "unknown");
    } else if (reply->field != nullptr) {
      GstWebRTCSessionDescription* description = nullptr;
      if (answer != nullptr) {
        // The structure hands out a copy of the description, which is why it is freed here once
        // its text is taken.
        gst_structure_get(answer, reply->field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
      }
      if (description == nullptr) {
        failure = std::string("webrtcbin replied without an ") + reply->field;
      } else {
        const GlibString text(gst_sdp_message_as_text(description->sdp));
        sdp = text ? text.get() : "";
        gst_webrtc_session_description_free(description);
      }
    }
    // The last reference may go with this unref, and the reply with it.
    EventLoop* loop = reply->loop;
    Completer<std::string> done = reply->done;
    gst_promise_unref(promise);
    loop->postFromAnyThread([done = std::move(done), failure = std::move(failure), sdp = std::move(sdp)]() mutable {
      // An empty failure text means success, so each failing branch above has to set a text that
      // is not empty.
      if (failure.empty()) {
        done.tryComplete(std::move(sdp));
      } else {
        done.tryCompleteError(stateFailure(failure));
      }
    });
  }
  static void release(gpointer data) { delete static_cast<PromiseReply*>(data); }
};

// The promise starts with one reference, which changed() gives back, so callers must not unref it.
// The PromiseReply belongs to the promise and is deleted with it.
GstPromise* promiseInto(Completer<std::string> done, const char* field) {
  return gst_promise_new_with_change_func(&PromiseReply::changed, new PromiseReply{&EventLoop::current(), done, field},
                                          &PromiseReply::release);
}

Task<std::string> replyOf(Future<std::string> reply) {
  // webrtcbin answers from its own thread: a virtual-time driver waits for it.
  ExternalWorkScope answering;
  co_return co_await reply;
}

// The caller owns the result. The text is parsed before the type is checked, so bad SDP under a
// bad type gives a FormatError, and both failing paths free the parsed message.
GstWebRTCSessionDescription* descriptionOf(const std::string& type, const std::string& sdp) {
  GstSDPMessage* message = nullptr;
  if (gst_sdp_message_new_from_text(sdp.c_str(), &message) != GST_SDP_OK || message == nullptr) {
    if (message != nullptr) gst_sdp_message_free(message);
    throw FormatError("The " + type + " is not SDP");
  }
  if (type != "offer" && type != "answer") {
    gst_sdp_message_free(message);
    throw ArgumentError("A session description is an offer or an answer, not " + type);
  }
  // The new description takes the message over, so it must not be freed separately from here on.
  return gst_webrtc_session_description_new(type == "offer" ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER,
                                            message);
}

}  // namespace

WebRtcBinPeer::WebRtcBinPeer() : state_(std::make_shared<State>()) {
  using PeerLink = LoopLink<State>;
  ensureWebRtcBin();
  state_->pipeline.reset(gst_pipeline_new(nullptr));
  state_->webrtc = gst_element_factory_make("webrtcbin", nullptr);
  if (!state_->pipeline || state_->webrtc == nullptr) throw PlatformError("ENOENT", "webrtcbin could not be made");
  // The bin takes the element's floating reference, so the bare `webrtc` pointer is valid exactly
  // as long as the pipeline holds it.
  gst_bin_add(GST_BIN(state_->pipeline.get()), state_->webrtc);
  // No STUN or TURN server: host candidates of this machine's own interfaces only.
  g_object_set(state_->webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
  const GstObjectPtr<GstBus> bus(gst_element_get_bus(state_->pipeline.get()));
  gst_bus_set_sync_handler(bus.get(), dropBusMessage, nullptr, nullptr);

  // The handlers are connected while the pipeline is not yet playing, so no event can come before
  // there is a handler for it.
  auto connect = [this](const char* signal, auto callback) {
    state_->handlers.push_back(connectPosting(state_->webrtc, signal, state_, callback));
  };
  connect("on-ice-candidate", +[](GstElement*, guint mLine, gchar* text, gpointer data) {
    WebRtcBinCandidate candidate{static_cast<std::int64_t>(mLine), text != nullptr ? std::string(text) : std::string()};
    static_cast<PeerLink*>(data)->post([candidate = std::move(candidate)](State& state) mutable {
      if (!state.candidates.isClosed()) state.candidates.add(std::move(candidate));
    });
  });
  connect("on-data-channel", +[](GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
    // Wrapped here, on webrtcbin's thread, so no message of it can come
    // before its handlers are connected.
    auto wrapped = std::make_shared<WebRtcBinChannel>(g_object_ref(channel));
    // The posted work owns the wrapper: if the peer is gone by then, the channel's wrapper goes
    // with the work.
    static_cast<PeerLink*>(data)->post([wrapped = std::move(wrapped)](State& state) mutable {
      if (!state.channels.isClosed()) state.channels.add(std::move(wrapped));
    });
  });
  connect("notify::ice-gathering-state", +[](GstElement* webrtc, GParamSpec*, gpointer data) {
    // A notify signal tells only that the property changed, so its value is read back, and each
    // state before completion is ignored.
    GstWebRTCICEGatheringState gathering = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
    g_object_get(webrtc, "ice-gathering-state", &gathering, nullptr);
    if (gathering != GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) return;
    static_cast<PeerLink*>(data)->post([](State& state) { state.gathered.tryComplete(); });
  });
  connect("notify::connection-state", +[](GstElement* webrtc, GParamSpec*, gpointer data) {
    GstWebRTCPeerConnectionState connection = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "connection-state", &connection, nullptr);
    // The disconnected state is left out, since a connection can recover from it; failed and
    // closed are final.
    const bool over =
        connection == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED || connection == GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED;
    if (!over) return;
    static_cast<PeerLink*>(data)->post([](State& state) { state.failed.tryComplete(); });
  });

  if (gst_element_set_state(state_->pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    // The destructor does not run when a constructor throws, so the handlers have to be
    // disconnected here.
    disconnectAll(state_->webrtc, state_->handlers);
    throw PlatformError("EIO", "The webrtcbin pipeline did not start");
  }
}

WebRtcBinPeer::~WebRtcBinPeer() {
  // Comes first because `webrtc` is only borrowed from the pipeline and is no longer valid once
  // that is reset.
  disconnectAll(state_->webrtc, state_->handlers);
  // Joins webrtcbin's threads; nothing of them is posted after this.
  state_->pipeline.reset();
  state_->candidates.close();
  state_->channels.close();
}

// Create the channel before the offer: with no media, it is what gives the offer a section to
// negotiate.
std::shared_ptr<WebRtcBinChannel> WebRtcBinPeer::createDataChannel(const std::string& label) {
  GstStructure* options = gst_structure_new("application/data-channel", "ordered", G_TYPE_BOOLEAN, TRUE, nullptr);
  GstWebRTCDataChannel* channel = nullptr;
  g_signal_emit_by_name(state_->webrtc, "create-data-channel", label.c_str(), options, &channel);
  // The emission leaves the options with the caller, whereas the returned channel comes with a
  // reference that the wrapper takes over.
  gst_structure_free(options);
  if (channel == nullptr) throw StateError("webrtcbin made no data channel");
  return std::make_shared<WebRtcBinChannel>(channel);
}

// Only produces the text. It takes effect when the caller passes it to setLocalDescription.
Task<std::string> WebRtcBinPeer::createOffer() {
  Completer<std::string> done;
  g_signal_emit_by_name(state_->webrtc, "create-offer", nullptr, promiseInto(done, "offer"));
  co_return co_await replyOf(done.future());
}

Task<std::string> WebRtcBinPeer::createAnswer() {
  Completer<std::string> done;
  g_signal_emit_by_name(state_->webrtc, "create-answer", nullptr, promiseInto(done, "answer"));
  co_return co_await replyOf(done.future());
}

// The strings are taken by value so that they live in the coroutine's frame however late it runs.
// An SDP or type error is thrown before a promise is made.
Task<void> WebRtcBinPeer::setLocalDescription(std::string type, std::string sdp) {
  GstWebRTCSessionDescription* description = descriptionOf(type, sdp);
  Completer<std::string> done;
  g_signal_emit_by_name(state_->webrtc, "set-local-description", description, promiseInto(done, nullptr));
  // webrtcbin keeps a copy of its own, so the description can be freed before the reply arrives.
  gst_webrtc_session_description_free(description);
  co_await replyOf(done.future());
}

Task<void> WebRtcBinPeer::setRemoteDescription(std::string type, std::string sdp) {
  GstWebRTCSessionDescription* description = descriptionOf(type, sdp);
  Completer<std::string> done;
  g_signal_emit_by_name(state_->webrtc, "set-remote-description", description, promiseInto(done, nullptr));
  gst_webrtc_session_description_free(description);
  co_await replyOf(done.future());
}

void WebRtcBinPeer::addIceCandidate(const WebRtcBinCandidate& candidate) {
  // An empty candidate only marks the end of the other side's candidates.
  if (candidate.candidate.empty()) return;
  // The index is cast to unsigned, so it must not be negative; a connection with just a data
  // section uses 0.
  g_signal_emit_by_name(state_->webrtc, "add-ice-candidate", static_cast<guint>(candidate.mLineIndex),
                        candidate.candidate.c_str());
}

Stream<WebRtcBinCandidate> WebRtcBinPeer::localCandidates() const { return state_->candidates.stream(); }
Stream<std::shared_ptr<WebRtcBinChannel>> WebRtcBinPeer::remoteChannels() const { return state_->channels.stream(); }
Future<void> WebRtcBinPeer::gatheringComplete() const { return state_->gathered.future(); }
Future<void> WebRtcBinPeer::connectionFailed() const { return state_->failed.future(); }

}  // namespace vessa::test
