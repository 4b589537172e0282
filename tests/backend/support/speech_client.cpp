/*
 * Talks to the speech function in JSON text messages over one WebSocket. Constructing the client
 * connects and configures the session, so the settings precede any audio; after that the caller
 * sends chunks and events and picks frames out of the replies by type.
 */
#include "backend/support/speech_client.h"

#include "core/text/base64.h"

namespace vessa::backend_test {

namespace {

std::vector<std::pair<std::string, std::string>> speechHeaders(const std::optional<std::string>& publishableKey,
                                                               const std::optional<std::string>& accessToken) {
  std::vector<std::pair<std::string, std::string>> headers;
  if (publishableKey) headers.emplace_back("apikey", *publishableKey);
  if (accessToken) headers.emplace_back("Authorization", "Bearer " + *accessToken);
  return headers;
}

}  // namespace

SpeechClient::SpeechClient(const std::string& baseUrl, const std::optional<std::string>& publishableKey,
                           const std::optional<std::string>& accessToken)
    : JsonSocket(baseUrl + "/functions/v1/vessa_link-asr", speechHeaders(publishableKey, accessToken)) {
  // When the connection did not open there is nobody to configure; the caller can see this through
  // isOpen.
  if (!isOpen()) return;
  // The audio passed to sendAudio has to be 16 kHz PCM to match. With turn_detection null the
  // server does not cut the speech into turns, so the caller must send the commit itself.
  sendText(toJsonText(Json{{"type", "session.update"},
                           {"session", Json{{"modalities", Json::array({"text"})},
                                            {"input_audio_format", "pcm"},
                                            {"sample_rate", 16000},
                                            {"input_audio_transcription", Json{{"language", "auto"}}},
                                            {"turn_detection", nullptr}}}}));
}

void SpeechClient::sendAudio(std::string_view pcm) {
  if (pcm.empty()) return;
  sendText(toJsonText(Json{{"type", "input_audio_buffer.append"}, {"audio", base64Encode(pcm)}}));
}

void SpeechClient::sendEvent(const std::string& type) { sendText(toJsonText(Json{{"type", type}})); }

std::optional<Json> SpeechClient::nextOfType(const std::string& type, std::chrono::milliseconds wait) {
  return nextWhere([&](const Json& frame) { return frame.value("type", "") == type; }, wait);
}

// A missing field counts as empty: text "hel" with stash "lo" gives "hello", and "hel" alone stays
// "hel".
std::string partialOf(const Json& frame) { return frame.value("text", "") + frame.value("stash", ""); }

// A frame without an error object, or an error without a code, gives an empty string.
std::string errorCodeOf(const Json& frame) {
  return frame.value("error", Json::object()).value("code", "");
}

}  // namespace vessa::backend_test
