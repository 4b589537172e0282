/*
 * Writes the JSON frames of a dictation and sorts the service's frames into partial, final, error
 * and finished values. No state is kept between calls, so the order of session update, audio,
 * commit and finish is up to the caller. Bad input is treated in two ways: the address builder
 * throws, while the decoder answers none for a frame it cannot use.
 */
#include "domain/voice_input/vessa_link_asr_protocol.h"

#include "core/text/ascii_text.h"
#include "core/text/base64.h"
#include "core/base/errors.h"
#include "core/text/json.h"
#include "core/text/regex.h"
#include "core/text/text_trim.h"

namespace vessa {

namespace {

constexpr std::string_view kTextType = "conversation.item.input_audio_transcription.text";
constexpr std::string_view kCompletedType = "conversation.item.input_audio_transcription.completed";

std::string eventOfType(std::string_view type) { return toJsonText(Json{{"type", type}}); }

// A string, absent or null: the text (empty for the latter two). Any other
// type drops the frame.
struct FieldText {
  bool valid = true;
  std::string text;
};
// Callers check valid before text, since a wrong type also leaves the text empty.
FieldText stringField(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return {};
  if (!found->is_string()) return {false, {}};
  return {true, found->get<std::string>()};
}

// Addresses in the service's errors would name its internals to the user.
std::string neutralErrorMessage(const Json& error) {
  std::string taken;
  if (error.is_object()) {
    const auto message = error.find("message");
    if (message != error.end() && !message->is_null()) {
      // A message that is not a string is shown as its JSON text, so a number 5 reads "5".
      taken = message->is_string() ? message->get<std::string>() : toJsonText(*message);
    }
  } else if (error.is_string()) {
    taken = error.get<std::string>();
  }
  // Covers a missing, null or blank message as well as an error that is neither object nor string.
  if (trimWhiteSpace(taken).empty()) return std::string(kVoiceTranscriptionFailed);
  // The match runs to the next white space, so a comma or bracket directly after an address is
  // replaced along with it.
  static const Regex address(R"(https?://\S+)");
  return std::string(trimWhiteSpace(address.replaceAll(taken, "AI service")));
}

}  // namespace

std::string vessaLinkAsrUrl(std::string_view baseAddress) {
  const std::size_t schemeEnd = baseAddress.find("://");
  if (schemeEnd == std::string_view::npos || schemeEnd == 0) {
    throw ArgumentError("the backend address has no scheme");
  }
  const std::string_view rest = baseAddress.substr(schemeEnd + 3);
  // Cuts at the first path, query or fragment mark: "host:8443/base?x=1" leaves "host:8443".
  // Without such a mark find_first_of gives npos and substr keeps the whole rest.
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty()) throw ArgumentError("the backend address has no host");
  const std::string scheme = equalsIgnoringAsciiCase(baseAddress.substr(0, schemeEnd), "http") ? "ws" : "wss";
  return scheme + "://" + std::string(authority) + std::string(kVessaLinkAsrPath);
}

std::string vessaLinkAsrSessionUpdate() {
  // The format and rate declared here must match the bytes given to vessaLinkAsrAppend.
  const Json session = {
      {"modalities", Json::array({"text"})},
      {"input_audio_format", "pcm"},
      {"sample_rate", 16000},
      {"input_audio_transcription", {{"language", "auto"}}},
      // Null on purpose: the client ends the audio by its commit.
      {"turn_detection", nullptr},
  };
  return toJsonText(Json{{"type", "session.update"}, {"session", session}});
}

std::string vessaLinkAsrAppend(std::string_view pcm) {
  return toJsonText(Json{{"type", "input_audio_buffer.append"}, {"audio", base64Encode(pcm)}});
}

std::string vessaLinkAsrCommit() { return eventOfType("input_audio_buffer.commit"); }

std::string vessaLinkAsrFinish() { return eventOfType("session.finish"); }

std::optional<VessaLinkAsrIncoming> decodeVessaLinkAsrFrame(std::string_view text) {
  Json frame;
  try {
    frame = parseJson(text);
  } catch (const FormatError&) {
    return std::nullopt;
  }
  if (!frame.is_object()) return std::nullopt;
  const FieldText typeField = stringField(frame, "type");
  if (!typeField.valid) return std::nullopt;
  // An absent or null type becomes empty text, matches no branch and ends as none.
  const std::string_view type = trimWhiteSpace(typeField.text);
  if (type == kTextType) {
    const FieldText running = stringField(frame, "text");
    const FieldText stash = stringField(frame, "stash");
    if (!running.valid || !stash.valid) return std::nullopt;
    // The two fields are one running text in this order: "good mor" and "ning" give "good
    // morning". Either may be absent.
    std::string partial = running.text + stash.text;
    if (partial.empty()) return std::nullopt;
    return VessaLinkAsrPartial{std::move(partial)};
  }
  if (type == kCompletedType) {
    const FieldText transcript = stringField(frame, "transcript");
    if (!transcript.valid) return std::nullopt;
    // An empty transcript is passed on, unlike an empty partial, so the caller still learns that
    // the committed audio was dealt with.
    return VessaLinkAsrFinal{transcript.text};
  }
  if (type == "session.finished") return VessaLinkAsrFinished{};
  if (type == "error" || type == "vessa_link.error") {
    const auto error = frame.find("error");
    // A frame without an error field passes null, which yields the general failure text.
    return VessaLinkAsrError{neutralErrorMessage(error == frame.end() ? Json() : *error)};
  }
  return std::nullopt;
}

}  // namespace vessa
