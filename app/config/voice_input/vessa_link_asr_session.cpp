/*
 * Runs one dictation over a WebSocket: connect checks the sign-in, opens a routed channel and
 * wraps it in a session, which sends audio as text frames and turns the frames that come back into
 * events. Two marks steer a session: closing_ stops new audio, and done_ ends the event stream and
 * releases whoever waits in finish. The stream's end, a socket error and cancel all lead to
 * markDone. Failures to open are reworded on their way up so that they don't carry the address.
 */
#include "config/voice_input/vessa_link_asr_session.h"

#include "config/backend_client/backend_client.h"
#include "config/backend_client/supabase_runtime.h"
#include "config/backend_client/supabase_ws_route.h"
#include "core/async/async.h"
#include "core/async/future.h"
#include "core/base/log.h"

namespace vessa {

namespace {

class WebSocketVessaLinkAsrSession final : public VessaLinkAsrSession,
                                           public std::enable_shared_from_this<WebSocketVessaLinkAsrSession> {
 public:
  explicit WebSocketVessaLinkAsrSession(std::shared_ptr<WebSocketChannel> channel)
      : channel_(std::move(channel)), events_(StreamController<VessaLinkAsrEvent>::broadcast()) {}

  // Separate from the constructor because weak_from_this works only once a shared_ptr owns the
  // session. The callbacks hold weak pointers, since the session owns the subscription and strong
  // ones could keep it alive through its own member.
  void open() {
    std::weak_ptr<WebSocketVessaLinkAsrSession> weak = weak_from_this();
    incoming_ = channel_->stream().listen(
        [weak](const WebSocketMessage& message) {
          if (auto self = weak.lock()) self->onFrame(message);
        },
        [weak](std::exception_ptr) {
          if (auto self = weak.lock()) self->onSocketError();
        },
        [weak] {
          if (auto self = weak.lock()) self->markDone();
        });
    // Sent before connect hands the session out, so it precedes every audio append.
    send(vessaLinkAsrSessionUpdate());
  }

  void sendAudio(std::string_view chunk) override {
    if (closing_ || chunk.empty()) return;
    send(vessaLinkAsrAppend(chunk));
  }

  Task<void> finish() override {
    // Keeps the session alive across the waits, even if the caller lets go of it meanwhile.
    auto self = shared_from_this();
    // Also taken after cancel has begun: nothing is committed then, and the call returns once the
    // session is done.
    if (closing_) {
      co_await done_.future().settled();
      co_return;
    }
    // Set before the commit so that no append can follow it.
    closing_ = true;
    send(vessaLinkAsrCommit());
    send(vessaLinkAsrFinish());
    bool timedOut = false;
    try {
      co_await withTimeout(done_.future(), kFinishTimeout, "the speech session's finish");
    } catch (const TimeoutError&) {
      timedOut = true;
    }
    // The flag carries the time-out out of the handler, because co_await is not allowed inside a
    // catch block.
    if (timedOut) co_await cancel();
  }

  Task<void> cancel() override {
    auto self = shared_from_this();
    closing_ = true;
    try {
      co_await channel_->sink().close();
    } catch (const AppError& error) {
      // The socket is gone either way; the session only needs to end. Only
      // the kind is noted: socket errors name addresses.
      logFailure("voice input", "closing the speech socket", error.kind());
    } catch (const std::exception&) {
      logFailure("voice input", "closing the speech socket", "exception");
    }
    // Runs whether or not the close failed, so a finish that is still waiting is released.
    markDone();
  }

  Stream<VessaLinkAsrEvent> events() const override { return events_.stream(); }

 private:
  void onFrame(const WebSocketMessage& message) {
    // Once done, the event controller is closed, so late frames are dropped. Binary frames and
    // those that don't decode are skipped without ending the session.
    if (done_.isCompleted() || message.kind != WebSocketMessage::Kind::text) return;
    auto decoded = decodeVessaLinkAsrFrame(message.data);
    if (!decoded) return;
    // Finished is not passed on as an event and doesn't mark the session done; that happens when
    // the channel's stream ends.
    if (std::holds_alternative<VessaLinkAsrFinished>(*decoded)) {
      // The service ends the socket once our side is closed.
      channel_->sink().close();
      return;
    }
    std::visit(
        [this](auto& event) {
          // std::visit compiles this lambda for every alternative, so the finished one, already
          // handled above, has to be excluded at compile time.
          if constexpr (!std::is_same_v<std::decay_t<decltype(event)>, VessaLinkAsrFinished>) {
            events_.add(VessaLinkAsrEvent(std::move(event)));
          }
        },
        *decoded);
  }

  void onSocketError() {
    if (done_.isCompleted()) return;
    // The error has to go out before markDone, which closes the event stream.
    events_.add(VessaLinkAsrError{std::string(kVoiceTranscriptionConnectionFailed)});
    incoming_.cancel();
    markDone();
  }

  // Several endings can arrive for one session, such as a cancel followed by the stream's end;
  // only the first completes done_ and closes the events.
  void markDone() {
    if (done_.isCompleted()) return;
    done_.complete();
    events_.close();
  }

  void send(const std::string& frame) {
    try {
      channel_->sink().add(WebSocketMessage::text(frame));
    } catch (const AppError&) {
      // A frame after the socket died, such as a late append, has nowhere to go.
    }
  }

  std::shared_ptr<WebSocketChannel> channel_;
  StreamController<VessaLinkAsrEvent> events_;
  StreamSubscription incoming_;
  Completer<void> done_;
  // True from the start of finish or cancel. Until done_ completes as well, incoming frames still
  // become events, which lets the final transcript through after the commit.
  bool closing_ = false;
};

// The socket layer names the address in its failures, and the routes note
// them in the log; the speech function's address stays out of both.
std::exception_ptr withoutAddress(const std::exception_ptr& error) {
  const auto* channel = errorAs<WebSocketChannelError>(error);
  if (channel == nullptr) return error;
  const std::exception_ptr inner = channel->inner();
  // The outer message is replaced but the same inner error is nested again, so code that looks for
  // the cause still finds it.
  return WebSocketChannelError::wrapping("the speech function's socket did not open: " + describeError(inner), inner);
}

// Forwards everything to the inner channel except ready(), whose failure is reworded. As the
// connector returns this wrapper, the routing code sees the reworded error too.
class SpeechSocketChannel final : public WebSocketChannel {
 public:
  explicit SpeechSocketChannel(std::shared_ptr<WebSocketChannel> inner) : inner_(std::move(inner)) {
    // The callback captures a copy of the completer, which shares its outcome, rather than this,
    // so it may run after the wrapper is gone.
    Completer<void> ready = ready_;
    inner_->ready().onCompleteWith([ready](const Future<void>& opened) {
      if (auto error = opened.error()) {
        ready.tryCompleteError(withoutAddress(error));
      } else {
        ready.tryComplete();
      }
    });
  }
  Future<void> ready() const override { return ready_.future(); }
  Stream<WebSocketMessage> stream() const override { return inner_->stream(); }
  WebSocketSink& sink() override { return inner_->sink(); }
  std::optional<int> closeCode() const override { return inner_->closeCode(); }
  std::optional<std::string> closeReason() const override { return inner_->closeReason(); }

 private:
  std::shared_ptr<WebSocketChannel> inner_;
  Completer<void> ready_;
};

}  // namespace

std::shared_ptr<WebSocketChannel> connectVessaLinkAsrSocket(const std::string& uri, const WebSocketHeaders& headers) {
  return std::make_shared<SpeechSocketChannel>(openSupabaseRealtimeSocket(uri, headers));
}

VessaLinkAsrBackend environmentVessaLinkAsrBackend(std::shared_ptr<SupabaseRuntime> runtime) {
  const SupabaseClientEnvironment environment = supabaseClientConfigFromEnvironment();
  return VessaLinkAsrBackend{std::move(runtime), environment.projectUrl, environment.publishableKey,
                             supabaseRouteState()};
}

Task<std::shared_ptr<VessaLinkAsrSession>> VessaLinkAsrSession::connect(VessaLinkAsrBackend backend) {
  const std::shared_ptr<BackendClient> client = co_await backend.runtime->ready();
  // The token is read once, after the client is ready, and stays the same for every route tried.
  const std::optional<AuthSession> auth = client->currentSession();
  if (!auth) throw VoiceSignInRequiredError();
  const std::string url = vessaLinkAsrUrl(backend.baseUrl);
  WebSocketHeaders headers = {{"Authorization", "Bearer " + auth->accessToken},
                              {"apikey", backend.publishableKey}};
  // Adapts the connector to the routing code, which passes only an address; each route's attempt
  // gets the same headers.
  auto connector = [open = backend.connector, headers = std::move(headers)](const std::string& uri) {
    return open(uri, headers);
  };
  std::shared_ptr<WebSocketChannel> channel = openSupabaseWebSocket(url, std::move(connector), backend.routes);
  // A failure to open is thrown here, before a session exists, so it reaches the caller of connect
  // and not the event stream.
  co_await channel->ready();
  auto session = std::make_shared<WebSocketVessaLinkAsrSession>(std::move(channel));
  session->open();
  co_return session;
}

}  // namespace vessa
