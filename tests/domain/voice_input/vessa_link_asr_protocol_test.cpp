/*
 * Covers the wire format of the transcription socket in both directions: deriving its address from
 * the backend's, building the outgoing JSON frames, and decoding incoming text into a partial, a
 * final, an error, a finish or nothing. A bad base address throws, while a frame that cannot be
 * understood is ignored, so stray input does not end a session.
 */
#include "domain/voice_input/vessa_link_asr_protocol.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/text/json.h"

namespace vessa {
namespace {

// The scheme is matched without regard to case: http gives ws, and the other schemes tried give
// wss. Host and port are kept, including the brackets of an IPv6 address, while the base's own
// path and query are dropped.
TEST(VessaLinkAsrProtocol, the_socket_follows_the_backend_scheme_host_and_port) {
  struct Case {
    std::string base;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:54321", "ws://127.0.0.1:54321/functions/v1/vessa_link-asr"},
      {"https://abcd.example.co", "wss://abcd.example.co/functions/v1/vessa_link-asr"},
      {"HTTP://[::1]:8000/sb?apikey=x", "ws://[::1]:8000/functions/v1/vessa_link-asr"},
      {"ftp://files.example.com/", "wss://files.example.com/functions/v1/vessa_link-asr"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.base);
    EXPECT_EQ(vessaLinkAsrUrl(test.base), test.expected);
  }
  // Without a scheme, or with an empty host as in the next line, there is nothing to connect to,
  // and the call throws ArgumentError.
  EXPECT_THROW(vessaLinkAsrUrl("127.0.0.1:54321"), ArgumentError);
  EXPECT_THROW(vessaLinkAsrUrl("http:///path"), ArgumentError);
}

TEST(VessaLinkAsrProtocol, outgoing_frames_declare_the_format_and_carry_audio_as_padded_base64) {
  // Comparing parsed values leaves member order and spacing free.
  const Json update = parseJson(vessaLinkAsrSessionUpdate());
  const Json expectedUpdate = parseJson(R"({"type": "session.update", "session": {
      "modalities": ["text"], "input_audio_format": "pcm", "sample_rate": 16000,
      "input_audio_transcription": {"language": "auto"}, "turn_detection": null}})");
  EXPECT_EQ(update, expectedUpdate);
  // turn_detection has to be sent as an explicit null; leaving the member out would be a different
  // message.
  ASSERT_TRUE(update["session"].contains("turn_detection"));

  // The length is given because the audio contains a zero byte, which would otherwise end the
  // string after its first byte. Three bytes make exactly four base64 characters, so no padding
  // appears; the single byte in the next check needs two "=" signs.
  EXPECT_EQ(parseJson(vessaLinkAsrAppend(std::string("\x01\x00\xff", 3))),
            parseJson(R"({"type": "input_audio_buffer.append", "audio": "AQD/"})"));
  EXPECT_EQ(parseJson(vessaLinkAsrAppend("\x10")), parseJson(R"({"type": "input_audio_buffer.append", "audio": "EA=="})"));
  EXPECT_EQ(parseJson(vessaLinkAsrCommit()), parseJson(R"({"type": "input_audio_buffer.commit"})"));
  EXPECT_EQ(parseJson(vessaLinkAsrFinish()), parseJson(R"({"type": "session.finish"})"));
}

// An empty optional means the frame is ignored. Malformed JSON, unknown types and mistyped text
// end there, but an error frame with an unusable message still yields an error, with a fixed
// fallback text.
TEST(VessaLinkAsrProtocol, incoming_frames_become_partials_finals_errors_or_nothing) {
  struct Case {
    std::string name;
    std::string frame;
    std::optional<VessaLinkAsrIncoming> expected;
  };
  const std::string text = "conversation.item.input_audio_transcription.text";
  const std::string completed = "conversation.item.input_audio_transcription.completed";
  // A partial joins text and stash, so "hel" and "lo" give "hello". The type is trimmed before
  // matching, which lets " error " through, and an error message is trimmed and has its web
  // address replaced by "AI service".
  const std::vector<Case> cases = {
      {"text and stash", R"({"type": ")" + text + R"(", "text": "hel", "stash": "lo"})", VessaLinkAsrPartial{"hello"}},
      {"stash alone", R"({"type": ")" + text + R"(", "stash": "wor"})", VessaLinkAsrPartial{"wor"}},
      {"no running text", R"({"type": ")" + text + R"(", "text": null})", std::nullopt},
      {"text of the wrong type", R"({"type": ")" + text + R"(", "text": 5, "stash": "x"})", std::nullopt},
      {"completed", R"({"type": ")" + completed + R"(", "transcript": "Done."})", VessaLinkAsrFinal{"Done."}},
      {"completed without transcript", R"({"type": ")" + completed + R"("})", VessaLinkAsrFinal{""}},
      {"finished", R"({"type": "session.finished"})", VessaLinkAsrFinished{}},
      {"error with an address", R"({"type": " error ", "error": {"message": " boom at https://x.io/a "}})",
       VessaLinkAsrError{"boom at AI service"}},
      {"backend error string", R"({"type": "vessa_link.error", "error": "quota used up"})",
       VessaLinkAsrError{"quota used up"}},
      {"error number", R"({"type": "error", "error": 5})", VessaLinkAsrError{"Voice transcription failed."}},
      {"error without a field", R"({"type": "error"})", VessaLinkAsrError{"Voice transcription failed."}},
      {"blank message", R"({"type": "error", "error": {"message": "  "}})",
       VessaLinkAsrError{"Voice transcription failed."}},
      {"unknown type", R"({"type": "session.updated"})", std::nullopt},
      {"type of the wrong type", R"({"type": 3})", std::nullopt},
      {"not an object", R"(["error"])", std::nullopt},
      {"not JSON", "error", std::nullopt},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(decodeVessaLinkAsrFrame(test.frame), test.expected);
  }
}

}  // namespace
}  // namespace vessa
