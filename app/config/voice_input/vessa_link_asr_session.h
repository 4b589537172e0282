#pragma once

// One dictation through the speech function: a WebSocket on the backend's
// routes that takes the microphone's PCM and answers with running and final
// transcripts. The bearer token goes over plain ws only to a loopback
// backend. Nothing here logs an address, a header, audio or a transcript.
// Main loop only.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "config/backend_client/supabase_realtime_socket_io.h"
#include "core/async/clock.h"
#include "core/base/errors.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "domain/voice_input/vessa_link_asr_protocol.h"

namespace vessa {

class SupabaseRouteState;
class SupabaseRuntime;

using VessaLinkAsrSocketConnector =
    std::function<std::shared_ptr<WebSocketChannel>(const std::string& uri, const WebSocketHeaders& headers)>;

// A plain client WebSocket to `uri` with `headers` on the upgrade, returned
// at once (the handshake completes through ready()).
std::shared_ptr<WebSocketChannel> connectVessaLinkAsrSocket(const std::string& uri, const WebSocketHeaders& headers);

// Where the speech function is and how it is reached.
struct VessaLinkAsrBackend {
  std::shared_ptr<SupabaseRuntime> runtime;
  // The direct route's base address, such as "http://127.0.0.1:54321".
  std::string baseUrl;
  std::string publishableKey;
  std::shared_ptr<SupabaseRouteState> routes;
  VessaLinkAsrSocketConnector connector = connectVessaLinkAsrSocket;
};

// The backend the environment names, on the process's routes.
VessaLinkAsrBackend environmentVessaLinkAsrBackend(std::shared_ptr<SupabaseRuntime> runtime);

// Dictation needs a signed-in user; the message is fit to show.
class VoiceSignInRequiredError : public AppError {
 public:
  VoiceSignInRequiredError() : AppError("Sign in to use voice input.") {}
  std::string_view kind() const noexcept override { return "voice-sign-in"; }
};

class VessaLinkAsrSession {
 public:
  // How long finish waits for the service to end the socket.
  static constexpr Duration kFinishTimeout = seconds(12);

  virtual ~VessaLinkAsrSession() = default;

  // Waits for the backend client, then opens the socket on the first route
  // that answers and declares the audio format. Fails with
  // VoiceSignInRequiredError without a signed-in user, else with the routed
  // socket's error.
  static Task<std::shared_ptr<VessaLinkAsrSession>> connect(VessaLinkAsrBackend backend);

  // One append per non-empty chunk until finish or cancel begins.
  virtual void sendAudio(std::string_view chunk) = 0;
  // Commits the audio and waits for the service to end the socket, at most
  // kFinishTimeout, then cancels. A second call only waits.
  virtual Task<void> finish() = 0;
  // Closes the socket without a commit. Never fails.
  virtual Task<void> cancel() = 0;
  // Broadcast; ends once the session is done.
  virtual Stream<VessaLinkAsrEvent> events() const = 0;
};

}  // namespace vessa
