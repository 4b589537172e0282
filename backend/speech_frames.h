#pragma once

// The speech function's frames: one JSON object per WebSocket text message,
// each with a string "type". Clients send the session's audio format, base64
// audio, commits and the finish; the server answers with partial text, the
// committed transcript, the end of the session or an error.

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace vessa::backend {

// A text frame past this is refused with an error and the socket closes:
// about a second and a half of audio, many times what a recorder chunk holds.
inline constexpr std::size_t kMaxSpeechFrameBytes = 64 * 1024;
// Audio is 16-bit little-endian mono at this rate, and nothing else.
inline constexpr int kSpeechSampleRate = 16000;
inline constexpr std::size_t kSpeechBytesPerSecond = kSpeechSampleRate * 2;

struct SpeechClientFrame {
  enum class Kind { sessionUpdate, append, commit, finish };
  Kind kind = Kind::commit;
  // The decoded PCM bytes of an append; may have an odd length.
  std::string audio;
};

// A frame the server cannot take: the error event's code and message, and
// whether the session can go on after it.
struct SpeechFrameRefusal {
  std::string code;
  std::string message;
  bool endsSession = false;
};

std::variant<SpeechClientFrame, SpeechFrameRefusal> readSpeechFrame(std::string_view text);

// The running hypothesis of the audio not yet committed: its settled words
// as "text", the last word, which may still change, as "stash".
std::string speechTextFrame(std::string_view hypothesis);
std::string speechCompletedFrame(std::string_view transcript);
std::string speechFinishedFrame();
std::string speechErrorFrame(std::string_view code, std::string_view message);

}  // namespace vessa::backend
