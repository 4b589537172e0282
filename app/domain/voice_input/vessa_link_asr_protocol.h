#pragma once

// The speech function's wire protocol: where its socket is, the JSON frames
// a dictation sends, and what the service's frames mean to the client.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vessa {

struct VessaLinkAsrPartial {
  // The running transcript of the audio not committed yet.
  std::string text;
  friend bool operator==(const VessaLinkAsrPartial&, const VessaLinkAsrPartial&) = default;
};
struct VessaLinkAsrFinal {
  // Of the committed audio; may be empty.
  std::string transcript;
  friend bool operator==(const VessaLinkAsrFinal&, const VessaLinkAsrFinal&) = default;
};
struct VessaLinkAsrError {
  // Fit to show the user as it stands.
  std::string message;
  friend bool operator==(const VessaLinkAsrError&, const VessaLinkAsrError&) = default;
};
using VessaLinkAsrEvent = std::variant<VessaLinkAsrPartial, VessaLinkAsrFinal, VessaLinkAsrError>;

// The service is done with the session and will end the socket.
struct VessaLinkAsrFinished {
  friend bool operator==(const VessaLinkAsrFinished&, const VessaLinkAsrFinished&) = default;
};
using VessaLinkAsrIncoming =
    std::variant<VessaLinkAsrPartial, VessaLinkAsrFinal, VessaLinkAsrError, VessaLinkAsrFinished>;

inline constexpr std::string_view kVessaLinkAsrPath = "/functions/v1/vessa_link-asr";
inline constexpr std::string_view kVoiceTranscriptionFailed = "Voice transcription failed.";
inline constexpr std::string_view kVoiceTranscriptionConnectionFailed = "Voice transcription connection failed.";

// The socket of the backend at `baseAddress` (an absolute http or https
// URL): ws for http, wss for anything else, the same host and port, no
// query. Throws ArgumentError for an address without a scheme and host.
std::string vessaLinkAsrUrl(std::string_view baseAddress);

// The outgoing frames, each one WebSocket text frame.
std::string vessaLinkAsrSessionUpdate();
// `pcm` is 16 kHz little-endian 16-bit mono, sent whole as padded base64.
std::string vessaLinkAsrAppend(std::string_view pcm);
std::string vessaLinkAsrCommit();
std::string vessaLinkAsrFinish();

// What one text frame of the service means; none for anything the client
// ignores (not JSON, not an object, an unknown type, a field of the wrong
// type, a running text that is still empty).
std::optional<VessaLinkAsrIncoming> decodeVessaLinkAsrFrame(std::string_view text);

}  // namespace vessa
