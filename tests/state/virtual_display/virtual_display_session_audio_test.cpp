// The viewer session's audio: what a Linux viewer reports, how replies are
// checked, the mute choice, and playback, suspension and takeover against
// the real host session with a plugin and an output that have audio.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/virtual_display/vd_session_internal.h"
#include "state/virtual_display/virtual_display_screen_model.h"
#include "support/english_texts.h"
#include "support/test_audio_output.h"
#include "virtual_display_session_fixture.h"

namespace vessa {
namespace {

using engine::Value;
using engine::ValueList;
using engine::ValueMap;
using test::AudioOutputRecord;
using test::PluginAnswer;

// Checked twice below, as the error's message and as the input of displayAudioErrorText, which
// shows the user a longer sentence built around it.
constexpr const char* kUnavailableText = "audio is not supported by this host or device";

// Gives the whole control message, not a part of it, so comparing it with what the peer received
// also fails on a missing or an additional field. Request ids start at 1 in a new session, so a
// test can name them in advance.
Json audioRequest(bool enabled, bool muteHost, std::int64_t requestId) {
  return {{"op", "audio"}, {"enabled", enabled}, {"muteHost", muteHost}, {"requestId", requestId}};
}

// Starts from a reply the viewer accepts and applies `extra` on top, so a case names just the
// field it spoils.
Json aacReply(Json extra = Json::object()) {
  Json reply = {{"op", "audio"},     {"enabled", true}, {"requestId", 1},         {"codec", "aac-lc"},
                {"sampleRate", 48000}, {"channels", 2},  {"asc", "EZA="},         {"bitrateBps", 128000},
                {"canMuteHost", true}, {"hostAudioMuted", true}};
  for (const auto& [key, value] : extra.items()) {
    // A null stands for "leave this key out", not for a JSON null in the message. {"requestId",
    // nullptr} therefore yields a reply without requestId, while {"sampleRate", 0} keeps the key
    // and replaces 48000.
    if (value.is_null()) {
      reply.erase(key);
    } else {
      reply[key] = value;
    }
  }
  return reply;
}

class VdViewerAudioTest : public test::VirtualDisplaySessionTest {
 protected:
  // A session whose player has `output`'s record behind it, or this build's
  // player when none is given.
  std::shared_ptr<VirtualDisplaySession> makeAudioSession(bool audioEnabled, bool muteHostAudio,
                                                          std::shared_ptr<AudioOutputRecord> output = nullptr) {
    // Cases in a loop share one fixture, so the session of the previous case has to end before the
    // next one connects.
    if (session_) session_->dispose();
    VirtualDisplaySessionParams params;
    params.connection = connection_;
    params.audioEnabled = audioEnabled;
    params.muteHostAudio = muteHostAudio;
    params.decoder = std::make_unique<test::RecordingDecoder>(decoder_);
    // The player stays unset without a record, which is how the first test reaches the player this
    // build has.
    if (output) {
      params.audioPlayer = std::make_unique<VdAudioPlayer>(std::make_shared<test::TestAudioOutput>(output),
                                                           &engine_.appMessenger());
    }
    // A port_ that has been set wins over the peer's, so the same helper serves tests against the
    // scripted peer and tests that started the real host first.
    params.options.port = port_ != 0 ? port_ : peer_.port();
    session_ = VirtualDisplaySession::create(std::move(params));
    // Taken before the caller starts the session, so that the connection about to come is not yet
    // counted.
    acceptedBefore_ = peer_.accepted();
    return session_;
  }
  // On the peer: a host that offers audio (or not) up to its `ready`.
  void readyOnPeer(bool offersAudio) {
    // The steps follow the protocol's order: the create is sent on the displays reply, and `ready`
    // is sent once that create has arrived. A video size shows that the session has handled the
    // `ready`, so callers may expect the audio request from here on.
    acceptOnPeer();
    Json capabilities = offersAudio ? Json{"bitrate", "audio"} : Json{"bitrate"};
    peer_.send(displaysReply({{"capabilities", capabilities}}));
    ASSERT_TRUE(settle([&] { return peer_.count("create") > 0; }));
    peer_.send(readyMessage());
    ASSERT_TRUE(settle([&] { return session_->videoSize.value().has_value(); }));
  }
  Json lastSetAudioCall() const {
    // Without a call the result is a JSON null, which equals none of the expected argument maps,
    // so a comparison fails or keeps waiting instead of reading the back of an empty list.
    const auto calls = plugin_.callsOf("setAudioEnabled");
    return calls.empty() ? Json(nullptr) : vdJsonOfValue(calls.back().arguments);
  }
  // The real host's plugin with audio capture; `locked` is read at every listing.
  void startHostWithAudio() {
    // Computed at the time of the call rather than stored, so a test that flips hostLocked_
    // changes what the host reads at its next listing.
    plugin_.answer("listDisplays", PluginAnswer::computed([this](const Value&) -> Value {
                     return ValueMap{{"hevc", false},
                                     {"displays", ValueList{test::pluginDisplay(0, 1920, 1080, true)}},
                                     {"headless", false},
                                     {"canCaptureAudio", true},
                                     {"locked", hostLocked_}};
                   }));
    // Switching off returns no configuration. Switching on returns the one that aacReply also uses
    // and reports the host as muted exactly when muteHost was asked, which lets a test follow the
    // mute choice through the host and back.
    plugin_.answer("setAudioEnabled", PluginAnswer::computed([](const Value& arguments) -> Value {
                     if (!test::pluginArgumentIsTrue(arguments, "enabled")) return ValueMap{{"canMuteHost", true}};
                     return ValueMap{{"asc", "EZA="},
                                     {"bitrateBps", 128000},
                                     {"canMuteHost", true},
                                     {"hostAudioMuted", test::pluginArgumentIsTrue(arguments, "muteHost")}};
                   }));
    // Comes last, so the host finds both answers in place from its first call.
    startRealHost();
  }

  bool hostLocked_ = false;
  // The suspension test puts a new record here for each case, so that its counts of starts begin
  // at zero.
  std::shared_ptr<AudioOutputRecord> output_ = std::make_shared<AudioOutputRecord>();
};

// Runs with the player this build has. Only a session that wanted sound reports the error; one
// that did not stays silent, and in both the audio request is never sent although the host offers
// audio.
TEST_F(VdViewerAudioTest, a_linux_viewer_reports_audio_unavailable_once_and_never_asks_for_it) {
  for (const bool wanted : {true, false}) {
    SCOPED_TRACE(wanted ? "sound wanted" : "sound not wanted");
    (void)makeAudioSession(wanted, true)->start();
    acceptOnPeer();
    peer_.send(displaysReply({{"capabilities", {"bitrate", "audio"}}}));
    // The create is sent on the displays reply, so its arrival shows that the session has seen the
    // offer of audio.
    ASSERT_TRUE(settle([&] { return peer_.count("create") > 0; }));
    if (wanted) {
      ASSERT_TRUE(settle([&] { return session_->audioError.value().has_value(); }));
      EXPECT_EQ(*session_->audioError.value(), (VdError{"audio_unavailable", kUnavailableText}));
      EXPECT_EQ(displayAudioErrorText(*test::english, session_->audioError.value()->msg),
                "Sound could not start on this connection. The picture keeps going. Audio is not supported by this "
                "host or device.");
      // Cleared by hand so that a second report would be visible; otherwise the old error would
      // still be there and hide it.
      session_->audioError.setValue(std::nullopt);
    }
    peer_.send(readyMessage());
    // The host's offer is repeated three times after `ready`. A session that judged each displays
    // reply afresh would set the error again here.
    for (int poll = 0; poll < 3; ++poll) peer_.send(displaysReply({{"capabilities", {"bitrate", "audio"}}}));
    drain();
    EXPECT_FALSE(session_->audioError.value().has_value()) << "reported once per session";
    // Holds for the session that wanted sound as well: with audio unavailable, the choice itself
    // is switched off.
    EXPECT_FALSE(session_->audioEnabled.value());
    EXPECT_FALSE(session_->audioAvailable.value());
    EXPECT_EQ(peer_.count("audio"), 0u);
  }
}

// Each case answers request 1 with one reply and then checks the player, the error and what the
// viewer writes next. A refused configuration must not reach the output at all, so `starts` stays
// 0 for it.
TEST_F(VdViewerAudioTest, a_reply_is_checked_before_anything_plays) {
  struct Case {
    const char* name;
    Json reply;
    // What the output answers when it is asked to start; only the last case answers no.
    bool outputStarts;
    std::optional<VdError> failure;
    // Counts attempts, not successes: the output that refuses is still asked once, so that case
    // expects 1 together with a failure.
    std::size_t starts;
    // The audio requests after the first one, which is checked separately.
    std::vector<Json> laterRequests;
  };
  // After a reply it cannot use, the viewer tells the host to stop capturing, with the next
  // request id, 2. The host that could not capture has already answered enabled false, so nothing
  // is sent to it.
  const std::vector<Json> turnedOff = {audioRequest(false, false, 2)};
  // A reply with request id 7 does not answer request 1: nothing starts, nothing fails and the
  // choice stays on. "E@A=" contains a character outside the base64 alphabet, and "AQ" lacks its
  // padding.
  const std::vector<Case> cases = {
      {"a working configuration", aacReply(), true, std::nullopt, 1, {}},
      {"a reply without requestId answers the pending request", aacReply({{"requestId", nullptr}}), true,
       std::nullopt, 1, {}},
      {"another request's reply", aacReply({{"requestId", 7}}), true, std::nullopt, 0, {}},
      {"an unsupported codec", aacReply({{"codec", "opus"}}), true,
       VdError{"audio_unsupported", "the host selected an unsupported audio codec"}, 0, turnedOff},
      {"no decoder configuration", aacReply({{"asc", nullptr}}), true,
       VdError{"audio_failed", "the host sent no AAC decoder configuration"}, 0, turnedOff},
      {"a decoder configuration that is not base64", aacReply({{"asc", "E@A="}}), true,
       VdError{"audio_failed", "the host sent an invalid AAC decoder configuration"}, 0, turnedOff},
      {"a magic cookie that is not base64", aacReply({{"magicCookie", "AQ"}}), true,
       VdError{"audio_failed", "the host sent an invalid AAC decoder configuration"}, 0, turnedOff},
      {"no sample rate", aacReply({{"sampleRate", 0}}), true,
       VdError{"audio_failed", "the host sent an incomplete audio configuration"}, 0, turnedOff},
      {"no bitrate", aacReply({{"bitrateBps", 0}}), true,
       VdError{"audio_failed", "the host sent an incomplete audio configuration"}, 0, turnedOff},
      {"the host could not capture",
       {{"op", "audio"}, {"enabled", false}, {"requestId", 1}, {"canMuteHost", true}, {"hostAudioMuted", false}},
       true, VdError{"audio_unavailable", "the host could not start audio capture"}, 0, {}},
      {"this device could not play", aacReply(), false,
       VdError{"audio_failed", "this device could not start audio playback"}, 1, turnedOff},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto output = std::make_shared<AudioOutputRecord>();
    output->startAnswer = c.outputStarts;
    (void)makeAudioSession(true, true, output)->start();
    readyOnPeer(true);
    ASSERT_TRUE(settle([&] { return peer_.count("audio") == 1; }));
    EXPECT_EQ(peer_.controlsWith("audio").front(), audioRequest(true, true, 1));
    EXPECT_TRUE(session_->audioAvailable.value());

    peer_.send(c.reply);
    // Some cases expect that nothing happens, which leaves no condition to wait for, so the work
    // in flight is run out before the checks.
    drain();
    // Both parts are needed: another request's reply has no failure but no start either, and the
    // refusing output has a start but also a failure.
    const bool plays = !c.failure && c.starts > 0;
    EXPECT_EQ(session_->audioPlaying.value(), plays);
    EXPECT_EQ(output->playing, plays);
    EXPECT_EQ(session_->audioError.value(), c.failure);
    EXPECT_EQ(session_->audioEnabled.value(), !c.failure.has_value());
    EXPECT_EQ(output->starts.size(), c.starts);
    const auto requests = peer_.controlsWith("audio");
    // Skipping the first element is possible because exactly one audio request was asserted above.
    EXPECT_EQ(std::vector<Json>(requests.begin() + 1, requests.end()), c.laterRequests);
    if (plays) {
      // 0x11, 0x90 is what the base64 text "EZA=" decodes to, so the output receives bytes and not
      // the text of the message.
      EXPECT_EQ(output->starts.front(), (VdAudioFormat{48000, 2, {0x11, 0x90}, {}}));
      EXPECT_TRUE(session_->canMuteHost.value());
      EXPECT_TRUE(session_->hostAudioMuted.value());
    }
  }
}

// A missing requestId is accepted only while a request is pending. Here the host has not sent
// `ready`, so no request exists and the same reply that plays in the test above is ignored.
TEST_F(VdViewerAudioTest, a_reply_nobody_asked_for_changes_nothing) {
  (void)makeAudioSession(true, true, output_)->start();
  acceptOnPeer();
  peer_.send(displaysReply({{"capabilities", {"bitrate", "audio"}}}));
  ASSERT_TRUE(settle([&] { return peer_.count("create") > 0; }));
  peer_.send(aacReply({{"requestId", nullptr}}));
  drain();
  EXPECT_FALSE(session_->audioPlaying.value());
  EXPECT_FALSE(session_->canMuteHost.value());
  EXPECT_TRUE(output_->starts.empty());
  EXPECT_EQ(peer_.count("audio"), 0u) << "before ready nothing is asked";
}

// The sessions begin with mute on, so `true` is the unchanged choice. The host offers no audio
// here, yet a change after `ready` is still sent, with enabled false because no sound is being
// asked for.
TEST_F(VdViewerAudioTest, a_change_of_the_mute_choice_reaches_the_host_only_after_ready) {
  struct Case {
    const char* name;
    bool audioWanted;
    bool afterReady;
    bool mute;
    std::vector<Json> requests;
  };
  const std::vector<Case> cases = {
      {"sound not wanted, after ready", false, true, false, {audioRequest(false, false, 1)}},
      {"a Linux viewer that wanted sound, after ready", true, true, false, {audioRequest(false, false, 1)}},
      {"before ready", false, false, false, {}},
      {"the same choice again", false, true, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)makeAudioSession(c.audioWanted, true)->start();
    if (c.afterReady) {
      readyOnPeer(false);
    } else {
      acceptOnPeer();
    }
    drain();
    session_->setMuteHostAudio(c.mute);
    drain();
    EXPECT_EQ(session_->muteHostAudio.value(), c.mute);
    EXPECT_EQ(peer_.controlsWith("audio"), c.requests);
    // The peer never answers, and the session does not take its own wish for the host's state.
    EXPECT_FALSE(session_->hostAudioMuted.value());
  }
}

TEST_F(VdViewerAudioTest, playback_follows_the_host_and_an_unchanged_configuration_keeps_running) {
  startHostWithAudio();
  (void)makeAudioSession(true, true, output_)->start();
  ASSERT_TRUE(settle([&] { return session_->audioPlaying.value(); }));
  EXPECT_EQ(output_->starts, (std::vector<VdAudioFormat>{{48000, 2, {0x11, 0x90}, {}}}));
  EXPECT_TRUE(session_->canMuteHost.value());
  EXPECT_TRUE(session_->hostAudioMuted.value());
  EXPECT_EQ(lastSetAudioCall(), Json({{"enabled", true}, {"muteHost", true}}));

  // The frame is pushed once the host listens to the plugin's audio; before that nobody would
  // receive it.
  ASSERT_TRUE(settle([&] { return plugin_.audioListening(); }));
  const std::vector<std::uint8_t> frame = {0x21, 0x10, 0x05};
  plugin_.pushAudio(5000, frame);
  ASSERT_TRUE(settle([&] { return !output_->playedPts.empty(); }));
  // The time stamp goes through host and viewer unchanged.
  EXPECT_EQ(output_->playedPts, std::vector<std::int64_t>{5000});

  // The host answers the new choice with the configuration that already plays.
  session_->setMuteHostAudio(false);
  ASSERT_TRUE(settle([&] { return !session_->hostAudioMuted.value(); }));
  EXPECT_EQ(lastSetAudioCall(), Json({{"enabled", true}, {"muteHost", false}}));
  EXPECT_TRUE(session_->audioPlaying.value());
  // The reply carries the same codec data with a different mute state, so the running output is
  // kept; a restart would be heard as a gap.
  EXPECT_EQ(output_->starts.size(), 1u);

  session_->setAudioEnabled(false);
  // Switching sound off also gives up the mute, so a host that was muted for the viewer does not
  // stay silent.
  ASSERT_TRUE(settle([&] { return lastSetAudioCall() == Json({{"enabled", false}, {"muteHost", false}}); }));
  EXPECT_FALSE(session_->audioPlaying.value());
  EXPECT_FALSE(output_->playing);
  EXPECT_FALSE(session_->audioError.value().has_value());
}

TEST_F(VdViewerAudioTest, a_locked_host_or_a_paused_session_suspends_audio_until_it_ends) {
  struct Case {
    const char* name;
    std::function<void()> suspend;
    std::function<void()> end;
  };
  // The functions read session_ when they are called, not when the list is built, so they act on
  // the session that the loop creates later.
  const std::vector<Case> cases = {
      {"the host locks and unlocks",
       [&] {
         hostLocked_ = true;
         advance(seconds(1));
       },
       [&] {
         hostLocked_ = false;
         advance(seconds(1));
       }},
      {"the session pauses and resumes", [&] { session_->pause(); }, [&] { session_->resume(); }},
  };
  startHostWithAudio();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    output_ = std::make_shared<AudioOutputRecord>();
    (void)makeAudioSession(true, true, output_)->start();
    ASSERT_TRUE(settle([&] { return session_->audioPlaying.value(); }));

    c.suspend();
    ASSERT_TRUE(settle([&] { return session_->audioSuspended.value(); }));
    EXPECT_FALSE(session_->audioPlaying.value());
    // Both ends have to stop: the host's capture as well as the output on this device.
    ASSERT_TRUE(settle([&] { return !plugin_.audioListening() && !output_->playing; }));
    EXPECT_EQ(lastSetAudioCall(), Json({{"enabled", false}, {"muteHost", false}}));
    advance(seconds(1));
    // The condition never holds, so the call spends its whole allowance. That gives an unwanted
    // restart the chance to happen before the starts are counted.
    settle([] { return false; }, 20);
    EXPECT_EQ(output_->starts.size(), 1u) << "nothing starts while suspended";
    EXPECT_TRUE(session_->audioEnabled.value()) << "the user's choice outlives the suspension";

    c.end();
    ASSERT_TRUE(settle([&] { return session_->audioPlaying.value(); }));
    EXPECT_FALSE(session_->audioSuspended.value());
    // One start before the suspension and one after it: the output is started anew, not continued.
    EXPECT_EQ(output_->starts.size(), 2u);
    EXPECT_FALSE(session_->audioError.value().has_value());
  }
}

// Unlike a lock or a pause, losing the output sets an error for the user to read. The choice stays
// on all the same, and the host is told to stop capturing.
TEST_F(VdViewerAudioTest, another_app_taking_the_output_suspends_audio_with_a_notice) {
  startHostWithAudio();
  (void)makeAudioSession(true, true, output_)->start();
  ASSERT_TRUE(settle([&] { return session_->audioPlaying.value(); }));

  // Delivered through the platform messenger, the way the platform side reports it, not by a call
  // on the session.
  test::reportAudioSuspended(engine_.platformMessenger());
  ASSERT_TRUE(settle([&] { return session_->audioError.value().has_value(); }));
  EXPECT_EQ(*session_->audioError.value(),
            (VdError{"audio_suspended", "another app took over audio playback on this device"}));
  EXPECT_TRUE(session_->audioSuspended.value());
  EXPECT_FALSE(session_->audioPlaying.value());
  EXPECT_TRUE(session_->audioEnabled.value());
  ASSERT_TRUE(settle([&] { return lastSetAudioCall() == Json({{"enabled", false}, {"muteHost", false}}); }));
  EXPECT_FALSE(output_->playing);
}

}  // namespace
}  // namespace vessa
