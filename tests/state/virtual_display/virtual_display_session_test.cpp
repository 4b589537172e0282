#include "state/virtual_display/virtual_display_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/virtual_display/vd_session_internal.h"
#include "virtual_display_session_fixture.h"

namespace vessa {
namespace {

using test::PluginAnswer;

class VdViewerSessionTest : public test::VirtualDisplaySessionTest {};

TEST_F(VdViewerSessionTest, reaches_streaming_through_the_real_host_and_drives_it) {
  startRealHost();
  (void)makeSession()->start();
  ASSERT_TRUE(settle([&] { return plugin_.count("create") == 1 && session_->videoSize.value().has_value(); }));
  EXPECT_EQ(vdJsonOfValue(plugin_.callsOf("create").front().arguments)["mode"], "mirror")
      << "the stored source is a mirror of the primary";
  EXPECT_EQ(session_->phase.value(), VdPhase::connecting);
  EXPECT_TRUE(session_->awaitingFirstFrame.value());
  EXPECT_EQ(session_->textureId.value(), 7);

  ASSERT_TRUE(settle([&] { return plugin_.framesListening(); }));
  const std::vector<std::uint8_t> unit = {0, 0, 0, 1, 0x65, 0x88};
  plugin_.pushFrame(true, 33'000, unit);
  ASSERT_TRUE(settle([&] { return session_->phase.value() == VdPhase::streaming; }));
  EXPECT_EQ(decoder_->packets.front(), *packVdDecoderFeed(true, 33'000, unit));
  EXPECT_FALSE(session_->awaitingFirstFrame.value());

  session_->sendInput("click", 0.5, 0.25);
  ASSERT_TRUE(settle([&] { return plugin_.count("input") == 1; }));
  const Json input = vdJsonOfValue(plugin_.callsOf("input").front().arguments);
  EXPECT_EQ(input["kind"], "click");
  EXPECT_EQ(input["x"], 0.5);

  session_->dispose();
  EXPECT_TRUE(settle([&] { return plugin_.count("destroy") > 0; })) << "the host heard the viewer's destroy";
  EXPECT_TRUE(settle([&] { return decoder_->disposes == 1; }));
}

TEST_F(VdViewerSessionTest, start_connects_once_and_never_after_dispose) {
  struct Case {
    const char* name;
    bool disposeFirst;
    int starts;
    std::size_t forwards;
  };
  for (const Case& testCase : {Case{"twice", false, 2, 1}, Case{"after dispose", true, 1, 0}}) {
    SCOPED_TRACE(testCase.name);
    links_->forwards.clear();
    auto session = makeSession();
    if (testCase.disposeFirst) session->dispose();
    for (int i = 0; i < testCase.starts; ++i) (void)session->start();
    settle([] { return false; }, 20);
    EXPECT_EQ(links_->forwards.size(), testCase.forwards);
    session->dispose();
    settle([] { return false; }, 5);
  }
}

TEST_F(VdViewerSessionTest, a_deferred_start_opens_nothing_until_start_now) {
  (void)makeSession(true)->start();
  settle([] { return false; }, 10);
  advance(seconds(30));
  EXPECT_TRUE(links_->forwards.empty());
  EXPECT_EQ(session_->phase.value(), VdPhase::connecting);

  session_->startNow();
  acceptOnPeer();
  EXPECT_FALSE(session_->deferredStart.value());
  EXPECT_EQ(links_->forwards, std::vector<std::string>{"127.0.0.1:" + std::to_string(peer_.port())});
}

TEST_F(VdViewerSessionTest, a_refused_forward_waits_for_a_retry) {
  links_->refuseForward = true;
  (void)makeSession()->start();
  ASSERT_TRUE(settle([&] { return session_->error.value().has_value(); }));
  EXPECT_EQ(session_->error.value()->code, "forward_failed");
  EXPECT_NE(session_->error.value()->msg.find("open refused"), std::string::npos);
  EXPECT_EQ(session_->phase.value(), VdPhase::error);
  advance(seconds(60));
  EXPECT_EQ(links_->forwards.size(), 1u) << "no new forward until woken";

  links_->refuseForward = false;
  session_->retry();
  acceptOnPeer();
  EXPECT_FALSE(session_->error.value().has_value());
  EXPECT_EQ(session_->phase.value(), VdPhase::connecting);
}

TEST_F(VdViewerSessionTest, a_decoder_that_cannot_start_is_an_error_until_retried) {
  decoder_->initFailure = "install a GStreamer H.264 decoder (avdec_h264 or openh264dec)";
  (void)makeSession()->start();
  ASSERT_TRUE(settle([&] { return session_->error.value().has_value(); }));
  EXPECT_EQ(*session_->error.value(),
            (VdError{"internal", "decoder init failed: install a GStreamer H.264 decoder (avdec_h264 or openh264dec)"}));
  EXPECT_TRUE(settle([&] { return peer_.accepted() == 1 && peer_.ended(); })) << "the stream is closed";
  advance(seconds(60));
  EXPECT_EQ(decoder_->inits, 1);

  decoder_->initFailure.reset();
  session_->retry();
  acceptOnPeer();
  answerUntilReady();
  EXPECT_EQ(session_->textureId.value(), 7);
  peer_.closeConnection();
  advance(seconds(1));
  ASSERT_TRUE(settle([&] { return peer_.accepted() == 3 && peer_.count("ping") > 0; }));
  EXPECT_EQ(decoder_->inits, 2) << "initialised once it worked, and never again";
  EXPECT_EQ(session_->textureId.value(), 7);
}

TEST_F(VdViewerSessionTest, hello_offers_stream_chunks_only_and_asks_for_displays) {
  (void)makeSession()->start();
  acceptOnPeer();
  ASSERT_GE(peer_.controls().size(), 3u);
  const Json hello = peer_.controls()[0];
  EXPECT_EQ(vdOp(hello), "hello");
  EXPECT_EQ(hello["proto"], 2);
  EXPECT_EQ(hello["capabilities"], Json::array({"videoChunk"}));
  EXPECT_FALSE(hello.contains("datagramConnectionId"));
  EXPECT_EQ(vdOp(peer_.controls()[1]), "displays");
  EXPECT_EQ(peer_.controls()[2], Json({{"op", "ping"}, {"id", 1}}));

  advance(seconds(1));
  settle([&] { return peer_.count("displays") >= 2; });
  EXPECT_EQ(peer_.count("displays"), 2u) << "the displays poll runs every second";
}

TEST_F(VdViewerSessionTest, a_silent_host_loses_its_stream_after_25_seconds) {
  (void)makeSession()->start();
  acceptOnPeer();
  advance(seconds(24));
  settle([] { return false; }, 5);
  EXPECT_FALSE(peer_.ended());
  EXPECT_EQ(peer_.count("ping"), 2u) << "pings at 0 and 15 s";
  advance(seconds(1));
  ASSERT_TRUE(settle([&] { return peer_.ended(); }));
  advance(seconds(1));
  EXPECT_TRUE(settle([&] { return peer_.accepted() == 2; })) << "reconnects 1 s later";
}

TEST_F(VdViewerSessionTest, only_the_pong_of_the_last_ping_measures_the_round_trip) {
  (void)makeSession()->start();
  acceptOnPeer();
  advance(milliseconds(40));
  peer_.send({{"op", "pong"}, {"id", 9}});
  settle([] { return false; }, 10);
  EXPECT_FALSE(session_->lastRoundTripMs().has_value());
  peer_.send({{"op", "pong"}, {"id", 1}});
  ASSERT_TRUE(settle([&] { return session_->lastRoundTripMs().has_value(); }));
  EXPECT_DOUBLE_EQ(*session_->lastRoundTripMs(), 40.0);
}

TEST_F(VdViewerSessionTest, an_unsupported_host_is_an_error_and_is_tried_again_15_seconds_later) {
  (void)makeSession()->start();
  acceptOnPeer();
  peer_.send({{"op", "displays"}, {"supported", false}, {"msg", "no display plugin here"}});
  ASSERT_TRUE(settle([&] { return peer_.ended(); }));
  EXPECT_EQ(session_->error.value(), (VdError{"internal", "no display plugin here"}));
  EXPECT_EQ(peer_.count("create"), 0u);
  advance(seconds(14));
  settle([] { return false; }, 5);
  EXPECT_EQ(peer_.accepted(), 1);
  advance(seconds(1));
  ASSERT_TRUE(settle([&] { return peer_.accepted() == 2 && peer_.count("ping") > 0; }));
  EXPECT_EQ(session_->phase.value(), VdPhase::connecting);
  EXPECT_EQ(session_->error.value()->code, "internal") << "the error stays through the reconnection";
}

TEST_F(VdViewerSessionTest, host_errors_while_streaming) {
  struct Case {
    const char* code;
    VdPhase phase;
    bool error;
    bool inputError;
    bool wakeResult;
  };
  const Case cases[] = {
      {"input_permission", VdPhase::streaming, false, true, false},
      {"input_unavailable", VdPhase::streaming, false, true, false},
      {"close_failed", VdPhase::streaming, false, false, false},
      {"wake_failed", VdPhase::streaming, false, false, true},
      {"busy", VdPhase::error, true, false, false},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.code);
    streamOnPeer();
    peer_.send({{"op", "error"}, {"code", testCase.code}, {"msg", "host text"}});
    drain();
    EXPECT_EQ(session_->phase.value(), testCase.phase);
    EXPECT_EQ(session_->error.value().has_value(), testCase.error);
    EXPECT_EQ(session_->inputError.value().has_value(), testCase.inputError);
    EXPECT_EQ(session_->wakeResult.value(),
              testCase.wakeResult ? std::optional<VdWakeResult>(VdWakeResult{"host text", false}) : std::nullopt);
    session_->dispose();
    session_.reset();
    decoder_ = std::make_shared<test::DecoderRecord>();
  }
}

TEST_F(VdViewerSessionTest, a_host_error_survives_the_reconnection_and_holds_back_create) {
  streamOnPeer();
  peer_.send({{"op", "error"}, {"code", "busy"}, {"msg", "Screen sharing moved to another device."}});
  peer_.closeConnection();
  advance(seconds(15));
  ASSERT_TRUE(settle([&] { return peer_.accepted() == 2 && peer_.count("ping") > 0; }));
  EXPECT_EQ(session_->phase.value(), VdPhase::connecting);
  peer_.send(displaysReply());
  peer_.send(displaysReply());
  drain();
  EXPECT_EQ(peer_.count("create"), 0u);
  EXPECT_EQ(session_->error.value()->code, "busy");

  session_->retry();
  peer_.send(displaysReply());
  EXPECT_TRUE(settle([&] { return peer_.count("create") == 1; })) << "retry clears the error";
}

TEST_F(VdViewerSessionTest, a_local_takeover_ends_the_session_for_good) {
  streamOnPeer();
  peer_.send({{"op", "localTakeover"}});
  ASSERT_TRUE(settle([&] { return peer_.ended(); }));
  EXPECT_TRUE(session_->localTakeover.value());
  advance(seconds(60));
  settle([] { return false; }, 10);
  EXPECT_EQ(peer_.accepted(), 1);
  EXPECT_TRUE(session_->start().isCompleted()) << "the connect loop has stopped";
}

TEST_F(VdViewerSessionTest, pause_closes_the_stream_and_resume_reconnects) {
  streamOnPeer();
  session_->pause();
  session_->pause();
  ASSERT_TRUE(settle([&] { return peer_.ended(); }));
  advance(seconds(30));
  settle([] { return false; }, 5);
  EXPECT_EQ(peer_.accepted(), 1) << "nothing while paused";
  session_->resume();
  EXPECT_TRUE(settle([&] { return peer_.accepted() == 2 && peer_.count("hello") == 1; }));
}

TEST_F(VdViewerSessionTest, dispose_says_destroy_on_an_open_stream_and_always_disposes_the_decoder) {
  streamOnPeer();
  session_->dispose();
  ASSERT_TRUE(settle([&] { return peer_.ended(); }));
  EXPECT_EQ(peer_.count("destroy"), 1u);
  EXPECT_EQ(decoder_->disposes, 1);
  session_->sendInput("up", 0, 0);
  EXPECT_EQ(peer_.count("input"), 0u);

  auto record = std::make_shared<test::DecoderRecord>();
  decoder_ = record;
  makeSession()->dispose();
  EXPECT_TRUE(settle([&] { return record->disposes == 1; })) << "never started";
}

TEST_F(VdViewerSessionTest, the_connection_leaving_connected_closes_the_stream_until_it_returns) {
  streamOnPeer();
  links_->links.back()->close();
  ASSERT_TRUE(settle([&] { return peer_.ended(); }));
  ASSERT_TRUE(runUntil([&] { return connection_->currentState().phase == ConnPhase::connected; }));
  EXPECT_TRUE(settle([&] { return peer_.accepted() == 2 && peer_.count("hello") == 1; }));
}

TEST_F(VdViewerSessionTest, the_displays_reply_picks_the_display_to_mirror) {
  const Json one = {{"id", 1}, {"pixelWidth", 1920}, {"pixelHeight", 1080}, {"isPrimary", true}};
  const Json two = {{"id", 2}, {"pixelWidth", 2560}, {"pixelHeight", 1440}};
  const Json unsized = {{"id", 3}};
  struct Case {
    const char* name;
    std::optional<std::int64_t> stored;
    Json displays;
    std::optional<std::int64_t> mirrored;
    std::size_t preferencesReset;
  };
  const Case cases[] = {
      {"the stored display", 2, Json::array({one, two}), 2, 0},
      {"a stored display the host lacks", 7, Json::array({one, two}), 1, 1},
      {"nothing stored", std::nullopt, Json::array({two, one}), 1, 0},
      {"an entry without its size", 1, Json::array({one, unsized}), std::nullopt, 0},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    if (session_) session_->dispose();
    VdSourcePreference preference;
    preference.displayId = testCase.stored;
    storedMirrors_.clear();
    (void)makeSession(false, preference)->start();
    acceptOnPeer();
    peer_.send(displaysReply({{"displays", testCase.displays}}));
    if (testCase.mirrored) {
      peer_.send(displaysReply({{"displays", testCase.displays}}));
      drain();
      ASSERT_EQ(peer_.count("create"), 1u) << "an unchanged reply asks for nothing again";
      EXPECT_EQ(storedMirrors_.size(), testCase.preferencesReset);
      const Json create = peer_.controlsWith("create").front();
      EXPECT_EQ(create["mode"], "mirror");
      EXPECT_EQ(create["displayId"], *testCase.mirrored);
      EXPECT_EQ(session_->displays.value().size(), testCase.displays.size());
    } else {
      ASSERT_TRUE(settle([&] { return peer_.ended(); })) << "an unreadable reply ends the stream";
      EXPECT_EQ(session_->error.value()->code, "internal");
      EXPECT_EQ(peer_.count("create"), 0u);
    }
  }
}

TEST_F(VdViewerSessionTest, an_application_capture_follows_its_windows) {
  const auto app = [](Json windows) {
    return Json::array({{{"bundleId", "org.example.editor"}, {"name", "Editor"}, {"windows", windows}}});
  };
  const Json five = {{"id", 5}, {"title", "one"}, {"onScreen", true}};
  const Json offScreen = {{"id", 6}, {"title", "two"}, {"onScreen", false}};
  const Json seven = {{"id", 7}, {"title", "three"}, {"onScreen", true}};
  VdSourcePreference preference;
  preference.mode = "app";
  preference.bundleId = "org.example.editor";
  (void)makeSession(false, preference)->start();
  acceptOnPeer();
  peer_.send(displaysReply({{"applications", app(Json::array({five}))}}));
  peer_.send(displaysReply({{"applications", app(Json::array({five, offScreen}))}}));
  drain();
  ASSERT_EQ(peer_.count("create"), 1u) << "a new window off screen is not followed";
  EXPECT_EQ(peer_.controlsWith("create").back()["windowId"], 5);
  peer_.send(displaysReply({{"applications", app(Json::array({five, offScreen, seven}))}}));
  drain();
  ASSERT_EQ(peer_.count("create"), 2u);
  EXPECT_EQ(peer_.controlsWith("create").back()["windowId"], 7);
  EXPECT_EQ(session_->selectedWindowId.value(), 7);

  for (int reply = 0; reply < 7; ++reply) peer_.send(displaysReply({{"applications", app(Json::array())}}));
  drain();
  EXPECT_FALSE(session_->error.value().has_value()) << "a just created app capture waits for its window";
  peer_.send(displaysReply({{"applications", app(Json::array())}}));
  drain();
  ASSERT_TRUE(session_->error.value().has_value()) << "eight replies without a window end the capture";
  EXPECT_EQ(*session_->error.value(), (VdError{"window_gone", "the captured app has no windows to share"}));
}

}  // namespace
}  // namespace vessa
