#pragma once

// A minimal client of the speech function, speaking its wire protocol as the
// app's dictation session does: the publishable key and the bearer token as
// headers, session.update once open, each PCM chunk as one base64 append,
// then commit and finish. Frames read back as JSON.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "backend/support/json_socket.h"

namespace vessa::backend_test {

class SpeechClient : public JsonSocket {
 public:
  // `baseUrl` is the server's http base (direct or proxy); an absent key or
  // token sends no header.
  SpeechClient(const std::string& baseUrl, const std::optional<std::string>& publishableKey,
               const std::optional<std::string>& accessToken);

  // One input_audio_buffer.append; nothing for no bytes.
  void sendAudio(std::string_view pcm);
  // {"type": type}, as the commit and the finish are.
  void sendEvent(const std::string& type);
  // The next frame of this type within `wait`, skipping others.
  std::optional<Json> nextOfType(const std::string& type, std::chrono::milliseconds wait = 3s);
};

inline constexpr const char* kTextEvent = "conversation.item.input_audio_transcription.text";
inline constexpr const char* kCompletedEvent = "conversation.item.input_audio_transcription.completed";

// The running text a text frame stands for, as clients read it: its text
// followed by its stash.
std::string partialOf(const Json& frame);
// The error frame's error.code.
std::string errorCodeOf(const Json& frame);

}  // namespace vessa::backend_test
