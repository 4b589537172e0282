/*
 * Translates between the speech socket's text messages and typed values, in both directions,
 * keeping no state between calls. Incoming text is parsed, checked and turned into either a client
 * frame or a refusal, so text that is not JSON reaches the caller as a value rather than an
 * exception. Only a wrong audio format marks a refusal as ending the session; after the others it
 * can go on.
 */
#include "backend/speech_frames.h"

#include <optional>

#include "core/text/base64.h"
#include "core/base/errors.h"
#include "core/text/json.h"

namespace vessa::backend {

namespace {

SpeechFrameRefusal refusal(std::string code, std::string message, bool endsSession = false) {
  return SpeechFrameRefusal{std::move(code), std::move(message), endsSession};
}

// The pointer leads into `object` and holds only while that value lives unchanged. A key whose
// value is JSON null gives a non-null pointer, so a caller that accepts null has to test for it.
const Json* field(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// A format other than the one the recogniser takes would be heard as noise,
// so the session ends rather than answering nonsense.
std::optional<SpeechFrameRefusal> checkFormat(const Json& frame) {
  const Json* session = field(frame, "session");
  if (session == nullptr || session->is_null()) return std::nullopt;
  if (!session->is_object()) return refusal("invalid_event", "session must be an object");
  // Leaving a setting out is accepted, but an explicit null is not: it differs from "pcm" and ends
  // the session.
  if (const Json* format = field(*session, "input_audio_format"); format != nullptr && *format != "pcm") {
    return refusal("unsupported_format", "Only 16-bit PCM audio is supported.", true);
  }
  // Compared as a double, so 16000 and 16000.0 both pass, while the string "16000" is refused.
  if (const Json* rate = field(*session, "sample_rate");
      rate != nullptr && !(rate->is_number() && rate->get<double>() == kSpeechSampleRate)) {
    return refusal("unsupported_format", "Only audio at 16000 samples per second is supported.", true);
  }
  return std::nullopt;
}

}  // namespace

std::variant<SpeechClientFrame, SpeechFrameRefusal> readSpeechFrame(std::string_view text) {
  Json frame;
  try {
    frame = parseJson(text);
  } catch (const FormatError&) {
    return refusal("invalid_event", "The frame is not JSON.");
  }
  if (!frame.is_object()) return refusal("invalid_event", "The frame is not a JSON object.");
  const Json* type = field(frame, "type");
  if (type == nullptr || !type->is_string()) return refusal("invalid_event", "The frame has no type.");
  // Refers to the string inside `frame`, which must stay in place until the comparisons below are
  // done.
  const std::string& name = type->get_ref<const std::string&>();
  if (name == "session.update") {
    if (auto refused = checkFormat(frame)) return *refused;
    return SpeechClientFrame{SpeechClientFrame::Kind::sessionUpdate, {}};
  }
  if (name == "input_audio_buffer.append") {
    const Json* audio = field(frame, "audio");
    if (audio == nullptr || !audio->is_string()) return refusal("invalid_audio", "audio must be base64 text.");
    auto bytes = base64Decode(audio->get_ref<const std::string&>());
    if (!bytes) return refusal("invalid_audio", "audio must be base64 text.");
    return SpeechClientFrame{SpeechClientFrame::Kind::append, std::move(*bytes)};
  }
  if (name == "input_audio_buffer.commit") return SpeechClientFrame{SpeechClientFrame::Kind::commit, {}};
  if (name == "session.finish") return SpeechClientFrame{SpeechClientFrame::Kind::finish, {}};
  return refusal("unknown_event", "Unknown event type.");
}

std::string speechTextFrame(std::string_view hypothesis) {
  // The space stays with the settled part, so text and stash joined give the hypothesis again:
  // "hello wor" splits at 6 into "hello " and "wor". A single word has no settled part and goes
  // out wholly as stash.
  const std::size_t space = hypothesis.rfind(' ');
  const std::size_t split = space == std::string_view::npos ? 0 : space + 1;
  return toJsonText(Json{{"type", "conversation.item.input_audio_transcription.text"},
                         {"text", hypothesis.substr(0, split)},
                         {"stash", hypothesis.substr(split)}});
}

std::string speechCompletedFrame(std::string_view transcript) {
  return toJsonText(
      Json{{"type", "conversation.item.input_audio_transcription.completed"}, {"transcript", transcript}});
}

std::string speechFinishedFrame() { return toJsonText(Json{{"type", "session.finished"}}); }

std::string speechErrorFrame(std::string_view code, std::string_view message) {
  return toJsonText(Json{{"type", "error"},
                         {"error", Json{{"type", "invalid_request_error"}, {"code", code}, {"message", message}}}});
}

}  // namespace vessa::backend
