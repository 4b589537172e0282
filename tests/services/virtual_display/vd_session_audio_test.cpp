// The host session's audio switch, from the viewer's end of a real loopback
// stream, against plugins that answer as Linux does (no method, no audio
// channel) and as a platform with audio capture would.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vd_session_fixture.h"

namespace vessa {
namespace {

using engine::Value;
using engine::ValueMap;
using test::PluginAnswer;

// Sends audio requests as the viewer and checks three things side by side: the reply on the
// stream, the arguments that reached the plugin's setAudioEnabled, and whether the audio channel
// is still listened to. A table runs one scripted plugin per case on a single fixture, with
// closeAndForget clearing the way for the next. The other two tests follow one capture through its
// life, from a withheld answer to a destroy, and from a start to the closing of the session. The
// plugin must be scripted before the request goes out, because its answer decides the reply.
constexpr std::uint8_t kAudioFrame[] = {0x21, 0x10, 0x05};

// Starts with a configuration when asked to enable, answers `stopped` when asked to stop.
PluginAnswer capture(ValueMap started, ValueMap stopped = {}) {
  // The answer is worked out at each call, so one script serves both the start and the stop that
  // may follow it. The maps are captured by copy because the lambda outlives the parameters.
  return PluginAnswer::computed([started, stopped](const Value& arguments) -> Value {
    return test::pluginArgumentIsTrue(arguments, "enabled") ? started : stopped;
  });
}

// Without a request id the field is left out rather than set to null, while the two mute flags are
// there in both forms.
Json offReply(std::optional<std::int64_t> requestId, bool canMuteHost = false, bool hostAudioMuted = false) {
  Json reply = {{"op", "audio"}, {"enabled", false}};
  if (requestId) reply["requestId"] = *requestId;
  reply["canMuteHost"] = canMuteHost;
  reply["hostAudioMuted"] = hostAudioMuted;
  return reply;
}

class VdSessionAudioTest : public test::VdSessionTest {
 protected:
  // Keeps the order of the calls, so comparing with {on, off} checks their number, their arguments
  // and that the start came first.
  Json setAudioCalls() const {
    Json calls = Json::array();
    for (const auto& arguments : argumentsOf("setAudioEnabled")) calls.push_back(vdJsonOfValue(arguments));
    return calls;
  }
  // Takes all the frames that have arrived and throws away those that are not audio, so a second
  // call sees only what came later.
  std::vector<std::int64_t> audioPtsReceived() {
    std::vector<std::int64_t> pts;
    for (const auto& frame : readUntilQuiet()) {
      if (const auto* audio = std::get_if<VdAudio>(&frame)) pts.push_back(audio->ptsUs);
    }
    return pts;
  }
};

TEST_F(VdSessionAudioTest, every_audio_request_is_answered_with_what_the_plugin_could_start) {
  const Json on = {{"enabled", true}, {"muteHost", true}};
  // A stop carries muteHost false even when the viewer's request said true, as in the case asked
  // to stop.
  const Json off = {{"enabled", false}, {"muteHost", false}};
  // The fractional rate shows the conversion to whole bits per second: 96000.7 is reported as
  // 96000.
  const ValueMap aac{{"asc", "EZA="}, {"bitrateBps", 96000.7}, {"canMuteHost", true}, {"hostAudioMuted", true}};
  struct Case {
    const char* name;
    PluginAnswer answer;
    bool audioChannel;
    Json request;
    Json reply;
    Json calls;
  };
  // A start that gives nothing usable must be taken back, hence {on, off}; a running capture sees
  // {on} alone. In the case of 0 bits per second, canMuteHost is true in the reply only because
  // the answer to the stop says so. The default format case leaves out codec, sample rate and
  // channels, and the session fills them in.
  const std::vector<Case> cases = {
      {"a Linux host, asked with a requestId", PluginAnswer::notImplemented(), false,
       {{"op", "audio"}, {"enabled", true}, {"muteHost", true}, {"requestId", 4}}, offReply(4), {on, off}},
      {"a Linux host, asked without one", PluginAnswer::notImplemented(), false,
       {{"op", "audio"}, {"enabled", true}, {"muteHost", true}}, offReply(std::nullopt), {on, off}},
      {"a Linux host, asked to stop", PluginAnswer::notImplemented(), false,
       {{"op", "audio"}, {"enabled", false}, {"muteHost", true}, {"requestId", 9}}, offReply(9), {off}},
      {"a configuration at 0 bits per second", capture({{"asc", "EZA="}, {"bitrateBps", 0}}, {{"canMuteHost", true}}),
       true, {{"op", "audio"}, {"enabled", true}, {"muteHost", true}, {"requestId", 5}}, offReply(5, true), {on, off}},
      {"a configuration without its decoder setup", capture({{"asc", ""}, {"bitrateBps", 128000}}), true,
       {{"op", "audio"}, {"enabled", true}, {"muteHost", true}, {"requestId", 6}}, offReply(6), {on, off}},
      {"a plugin that fails the call", PluginAnswer::error("audio_failed", "no capture device"), true,
       {{"op", "audio"}, {"enabled", true}, {"muteHost", true}, {"requestId", 7}}, offReply(7), {on, off}},
      {"a configuration with no audio channel to carry it", capture(aac), false,
       {{"op", "audio"}, {"enabled", true}, {"muteHost", true}, {"requestId", 8}}, offReply(8), {on, off}},
      {"a running capture in the default format", capture(aac), true,
       {{"op", "audio"}, {"enabled", true}, {"muteHost", true}, {"requestId", 2}},
       {{"op", "audio"},
        {"enabled", true},
        {"requestId", 2},
        {"codec", "aac-lc"},
        {"sampleRate", 48000},
        {"channels", 2},
        {"asc", "EZA="},
        {"bitrateBps", 96000},
        {"canMuteHost", true},
        {"hostAudioMuted", true}},
       {on}},
      {"a running capture in the plugin's own format",
       capture({{"codec", "opus"},
                {"sampleRate", 44100},
                {"channels", 1},
                {"asc", "EZA="},
                {"magicCookie", "AQI="},
                {"bitrateBps", 64000}}),
       true, {{"op", "audio"}, {"enabled", true}, {"muteHost", false}},
       {{"op", "audio"},
        {"enabled", true},
        {"codec", "opus"},
        {"sampleRate", 44100},
        {"channels", 1},
        {"asc", "EZA="},
        {"magicCookie", "AQI="},
        {"bitrateBps", 64000},
        {"canMuteHost", false},
        {"hostAudioMuted", false}},
       {{{"enabled", true}, {"muteHost", false}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plugin_.answer("setAudioEnabled", c.answer);
    plugin_.setAudioChannel(c.audioChannel);
    open();
    hello();
    // Calls made during the greeting are forgotten, so the list compared below holds only what
    // this request caused.
    plugin_.clearCalls();
    send(c.request);
    EXPECT_EQ(nextControl("audio"), c.reply);
    EXPECT_EQ(setAudioCalls(), c.calls);
    // A refusal must also let go of the channel; the listener stays only where the reply says
    // enabled.
    EXPECT_EQ(plugin_.audioListening(), c.reply["enabled"] == true);
    closeAndForget();
  }
}

TEST_F(VdSessionAudioTest, audio_frames_flow_only_between_the_plugins_answer_and_the_stop) {
  plugin_.answer("setAudioEnabled", PluginAnswer::held());
  open();
  hello();
  send({{"op", "audio"}, {"enabled", true}, {"muteHost", true}, {"requestId", 1}});
  // Waiting for both conditions proves that the session listens before the plugin has answered, so
  // the next frame does reach it and is dropped there.
  ASSERT_TRUE(runUntil([&] { return plugin_.heldCount() == 1 && plugin_.audioListening(); }, seconds(5)));
  plugin_.pushAudio(1000, kAudioFrame);
  ASSERT_TRUE(plugin_.release(PluginAnswer::of(ValueMap{{"asc", "EZA="}, {"bitrateBps", 64000}})));
  EXPECT_EQ(nextControl("audio")["enabled"], true);
  plugin_.pushAudio(2000, kAudioFrame);
  EXPECT_EQ(audioPtsReceived(), (std::vector<std::int64_t>{2000})) << "the frame before the answer is dropped";

  // Replaces the held answer; otherwise the stop that the destroy triggers would be left waiting
  // too.
  plugin_.answer("setAudioEnabled", PluginAnswer::of(ValueMap{}));
  send({{"op", "destroy"}});
  ASSERT_TRUE(runUntil([&] { return !plugin_.audioListening(); }, seconds(5)));
  plugin_.pushAudio(3000, kAudioFrame);
  EXPECT_TRUE(audioPtsReceived().empty());
  EXPECT_EQ(lastArgumentsOf("setAudioEnabled"), Json({{"enabled", false}, {"muteHost", false}}));
}

TEST_F(VdSessionAudioTest, closing_the_session_stops_a_running_capture) {
  plugin_.answer("setAudioEnabled", capture({{"asc", "EZA="}, {"bitrateBps", 64000}}));
  open();
  hello();
  send({{"op", "audio"}, {"enabled", true}, {"muteHost", true}, {"requestId", 1}});
  EXPECT_EQ(nextControl("audio")["enabled"], true);
  // Drops the start from the record, so the array below shows that closing makes exactly one call,
  // the stop.
  plugin_.clearCalls();
  (void)session_->close();
  ASSERT_TRUE(runUntil([&] { return closedCalls_ > 0; }, seconds(10)));
  // By the time the closed callback has run, the channel must already be released.
  EXPECT_FALSE(plugin_.audioListening());
  EXPECT_EQ(setAudioCalls(), Json::array({{{"enabled", false}, {"muteHost", false}}}));
}

}  // namespace
}  // namespace vessa
