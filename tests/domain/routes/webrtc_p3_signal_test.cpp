#include "domain/routes/webrtc_p3_signal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessa {
namespace {

Json signalOf(const std::string& kind) {
  return Json{{"v", 1},
              {"kind", kind},
              {"session_id", "session-1"},
              {"from_installation_id", "inst-laptop"},
              {"to_installation_id", "inst-desktop"},
              {"endpoint_epoch", "epoch-1"}};
}
Json with(Json object, const std::string& key, Json value) {
  object[key] = std::move(value);
  return object;
}
Json without(Json object, const std::string& key) {
  object.erase(key);
  return object;
}
// Two bytes per character: lengths in characters and in bytes part ways.
std::string twoByteText(std::size_t bytes) {
  std::string text;
  for (std::size_t index = 0; index < bytes / 2; ++index) text += "\xc3\xa9";
  if (bytes % 2 == 1) text += "a";
  return text;
}

TEST(WebRtcP3Signal, reads_only_the_members_each_kind_carries_within_their_limits) {
  const Json anOffer = with(signalOf("offer"), "sdp", "v=0");
  const Json anAnswer = with(signalOf("answer"), "sdp", "v=0");
  const Json anIce = with(signalOf("ice"), "candidate", "candidate:1 1 udp 1 127.0.0.1 5000 typ host");
  const Json aClose = signalOf("close");
  struct SignalCase {
    std::string name;
    Json object;
    bool accepted;
  };
  const std::vector<SignalCase> cases = {
      {"offer", anOffer, true},
      {"offer with an empty sdp", with(anOffer, "sdp", ""), false},
      {"offer without sdp", without(anOffer, "sdp"), false},
      {"offer whose sdp is null", with(anOffer, "sdp", nullptr), false},
      {"offer with a candidate", with(anOffer, "candidate", "candidate:1"), false},
      {"offer whose candidate is null", with(anOffer, "candidate", nullptr), true},
      {"offer with an sdp_mline_index", with(anOffer, "sdp_mline_index", 0), false},
      {"answer", anAnswer, true},
      {"answer with an sdp_mid", with(anAnswer, "sdp_mid", "0"), false},
      {"answer with an empty sdp", with(anAnswer, "sdp", ""), false},
      {"ice with candidate only", anIce, true},
      {"ice with mid and index 0", with(with(anIce, "sdp_mid", "0"), "sdp_mline_index", 0), true},
      {"ice with index 65535", with(anIce, "sdp_mline_index", 65535), true},
      {"ice with index 65536", with(anIce, "sdp_mline_index", 65536), false},
      {"ice with index -1", with(anIce, "sdp_mline_index", -1), false},
      {"ice with index 1.5", with(anIce, "sdp_mline_index", 1.5), false},
      {"ice with index 0.0", with(anIce, "sdp_mline_index", 0.0), false},
      {"ice with index as text", with(anIce, "sdp_mline_index", "0"), false},
      {"ice with a huge unsigned index", with(anIce, "sdp_mline_index", 18446744073709551615ULL), false},
      {"ice with a null index", with(anIce, "sdp_mline_index", nullptr), true},
      {"ice without candidate", without(anIce, "candidate"), false},
      {"ice with an empty candidate", with(anIce, "candidate", ""), false},
      {"ice with an sdp", with(anIce, "sdp", "v=0"), false},
      {"close", aClose, true},
      {"close with sdp", with(aClose, "sdp", "v=0"), false},
      {"close with candidate", with(aClose, "candidate", "candidate:1"), false},
      {"close with sdp_mid", with(aClose, "sdp_mid", "0"), false},
      {"close with sdp_mline_index", with(aClose, "sdp_mline_index", 0), false},
      {"close with every optional member null",
       with(with(with(with(aClose, "sdp", nullptr), "candidate", nullptr), "sdp_mid", nullptr), "sdp_mline_index",
            nullptr),
       true},
      {"unknown member", with(anOffer, "note", "hi"), false},
      {"unknown member that is null", with(anOffer, "note", nullptr), false},
      {"broadcast envelope member left in", with(anOffer, "event", "webrtc-p3-v1"), false},
      {"version 2", with(anOffer, "v", 2), false},
      {"version as text", with(anOffer, "v", "1"), false},
      {"no version", without(anOffer, "v"), false},
      {"kind of another case", with(anOffer, "kind", "Offer"), false},
      {"kind as a number", with(anOffer, "kind", 0), false},
      {"session id of 128 bytes", with(anOffer, "session_id", twoByteText(128)), true},
      {"session id of 129 bytes", with(anOffer, "session_id", twoByteText(129)), false},
      {"sender id of 129 bytes", with(anOffer, "from_installation_id", std::string(129, 'f')), false},
      {"addressee id of 129 bytes", with(anOffer, "to_installation_id", std::string(129, 't')), false},
      {"endpoint epoch of 128 bytes", with(anOffer, "endpoint_epoch", std::string(128, 'e')), true},
      {"endpoint epoch of 129 bytes", with(anOffer, "endpoint_epoch", twoByteText(129)), false},
      {"empty sender id", with(anOffer, "from_installation_id", ""), false},
      {"null addressee id", with(anOffer, "to_installation_id", nullptr), false},
      {"numeric session id", with(anOffer, "session_id", 7), false},
      {"sdp of 131072 bytes", with(anOffer, "sdp", twoByteText(131072)), true},
      {"sdp of 131073 bytes", with(anOffer, "sdp", twoByteText(131073)), false},
      {"sdp that is not text", with(anOffer, "sdp", Json::object()), false},
      {"candidate of 4096 bytes", with(anIce, "candidate", twoByteText(4096)), true},
      {"candidate of 4097 bytes", with(anIce, "candidate", twoByteText(4097)), false},
      {"sdp_mid of 128 bytes", with(anIce, "sdp_mid", twoByteText(128)), true},
      {"sdp_mid of 129 bytes", with(anIce, "sdp_mid", twoByteText(129)), false},
      {"sdp_mid that is not text", with(anIce, "sdp_mid", 0), false},
      {"not an object", Json::array({anOffer}), false},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(WebRtcP3Signal::tryParse(each.object).has_value(), each.accepted) << each.name;
  }
}

TEST(WebRtcP3Signal, writes_its_members_in_wire_order_and_reads_back_the_same_signal) {
  const WebRtcP3Signal ice{WebRtcP3SignalKind::ice, "s", "a", "b", "e", std::nullopt, "candidate:1", "0", 3};
  EXPECT_EQ(toJsonText(ice.toJson()),
            R"({"v":1,"kind":"ice","session_id":"s","from_installation_id":"a","to_installation_id":"b",)"
            R"("endpoint_epoch":"e","candidate":"candidate:1","sdp_mid":"0","sdp_mline_index":3})");
  const WebRtcP3Signal closing{WebRtcP3SignalKind::close, "s", "a", "b", "e", std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt};
  EXPECT_EQ(toJsonText(closing.toJson()),
            R"({"v":1,"kind":"close","session_id":"s","from_installation_id":"a","to_installation_id":"b",)"
            R"("endpoint_epoch":"e"})");
  const WebRtcP3Signal answer{WebRtcP3SignalKind::answer, "s", "a", "b", "e", "v=0\r\n", std::nullopt,
                              std::nullopt, std::nullopt};
  for (const auto& signal : {ice, closing, answer}) {
    EXPECT_EQ(WebRtcP3Signal::tryParse(signal.toJson()), signal) << toJsonText(signal.toJson());
  }
  // A null optional member reads as absent, not as an empty value.
  const auto read = WebRtcP3Signal::tryParse(with(answer.toJson(), "sdp_mid", nullptr));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, answer);
}

TEST(WebRtcP3Signal, finds_the_signal_in_an_envelope_or_flat_but_keeps_a_foreign_event) {
  const Json signal = with(signalOf("offer"), "sdp", "v=0");
  const Json enveloped = {{"type", "broadcast"}, {"event", "webrtc-p3-v1"}, {"payload", signal}};
  EXPECT_EQ(webRtcP3SignalObject(enveloped), signal);
  EXPECT_EQ(webRtcP3SignalObject(with(with(signal, "type", "broadcast"), "event", "webrtc-p3-v1")), signal);
  const Json foreign = with(with(signal, "type", "broadcast"), "event", "hidden-reveal-v1");
  EXPECT_EQ(webRtcP3SignalObject(foreign), without(foreign, "type"));
  EXPECT_FALSE(WebRtcP3Signal::tryParse(webRtcP3SignalObject(foreign)).has_value());
}

}  // namespace
}  // namespace vessa
