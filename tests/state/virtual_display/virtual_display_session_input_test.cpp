#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "state/virtual_display/virtual_display_session.h"
#include "virtual_display_session_fixture.h"

namespace vessa {
namespace {

class VdViewerInputTest : public test::VirtualDisplaySessionTest {
 protected:
  // The kinds of pointer messages the peer received, in order.
  std::vector<std::string> pointerKinds() const {
    std::vector<std::string> kinds;
    for (const auto& message : peer_.controls()) {
      if (vdOp(message) == "input") kinds.push_back(message["kind"].get<std::string>());
      if (vdOp(message) == "scroll") kinds.push_back("scroll");
    }
    return kinds;
  }
};

TEST_F(VdViewerInputTest, a_burst_of_moves_sends_the_first_at_once_and_the_newest_one_interval_later) {
  streamOnPeer();
  for (int i = 0; i < 50; ++i) {
    session_->sendInput("move", i / 100.0, 0.5);
    advance(microseconds(100));
  }
  drain();
  auto moves = peer_.controlsWith("input");
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0], Json({{"op", "input"}, {"kind", "move"}, {"x", 0.0}, {"y", 0.5}})) << "moves carry no n";

  advance(microseconds(8333 - 5000 - 1));
  drain();
  EXPECT_EQ(peer_.count("input"), 1u);
  advance(microseconds(1));
  drain();
  moves = peer_.controlsWith("input");
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_DOUBLE_EQ(moves[1]["x"].get<double>(), 0.49);
  advance(milliseconds(100));
  drain();
  EXPECT_EQ(peer_.count("input"), 2u) << "nothing else";
}

TEST_F(VdViewerInputTest, a_pending_move_goes_out_before_the_press_or_scroll_after_it) {
  struct Case {
    const char* then;
    std::vector<std::string> kinds;
  };
  for (const Case& testCase : {Case{"down", {"move", "move", "down"}}, Case{"scroll", {"move", "move", "scroll"}}}) {
    SCOPED_TRACE(testCase.then);
    if (session_) session_->dispose();
    decoder_ = std::make_shared<test::DecoderRecord>();
    streamOnPeer();
    session_->sendInput("move", 0.1, 0.1);
    session_->sendInput("move", 0.2, 0.2);
    if (std::string(testCase.then) == "down") {
      session_->sendInput("down", 0.2, 0.2);
    } else {
      session_->sendScroll(0.2, 0.2, 0, -120);
    }
    drain();
    EXPECT_EQ(pointerKinds(), testCase.kinds);
  }
}

TEST_F(VdViewerInputTest, a_held_button_is_released_when_the_phase_drops) {
  streamOnPeer();
  session_->sendInput("down", 0.3, 0.4, 2);
  session_->sendInput("move", 0.6, 0.7);
  session_->sendInput("move", 0.8, 0.9);
  peer_.send({{"op", "error"}, {"code", "permission"}, {"msg", "no"}});
  drain();
  ASSERT_EQ(session_->phase.value(), VdPhase::error);
  const auto inputs = peer_.controlsWith("input");
  ASSERT_EQ(inputs.size(), 3u) << "the pending move was dropped";
  EXPECT_EQ(inputs[0]["kind"], "down");
  EXPECT_EQ(inputs[0]["n"], 2);
  EXPECT_EQ(inputs[1]["kind"], "move");
  EXPECT_EQ(inputs[2], Json({{"op", "input"}, {"kind", "up"}, {"x", 0.8}, {"y", 0.9}, {"n", 1}}));
}

TEST_F(VdViewerInputTest, only_releases_pass_while_not_streaming) {
  (void)makeSession()->start();
  acceptOnPeer();
  ASSERT_EQ(session_->phase.value(), VdPhase::connecting);
  session_->sendInput("click", 0.5, 0.5);
  session_->sendInput("move", 0.5, 0.5);
  session_->sendInput("rup", 0.5, 0.5);
  session_->sendInput("up", 0.5, 0.5);
  session_->sendKey("enter");
  session_->sendText("a");
  drain();
  EXPECT_EQ(pointerKinds(), (std::vector<std::string>{"rup", "up"}));
  EXPECT_EQ(peer_.count("key") + peer_.count("text"), 0u);
}

TEST_F(VdViewerInputTest, keys_and_text_carry_only_what_is_given) {
  streamOnPeer();
  session_->sendText("");
  session_->sendText("hé");
  session_->sendKey("c", {"ctrl"});
  session_->sendKey("enter");
  drain();
  EXPECT_EQ(peer_.controlsWith("text"), (std::vector<Json>{{{"op", "text"}, {"s", "hé"}}}));
  EXPECT_EQ(peer_.controlsWith("key"), (std::vector<Json>{{{"op", "key"}, {"k", "c"}, {"mods", {"ctrl"}}},
                                                          {{"op", "key"}, {"k", "enter"}}}));
}

TEST_F(VdViewerInputTest, the_viewport_before_the_first_create_is_carried_by_it) {
  struct Case {
    double w;
    double h;
    std::optional<std::pair<int, int>> sent;
  };
  const Case cases[] = {
      {1.4, 900, std::nullopt},
      {1919.5, 1080, std::pair{1920, 1080}},
      {0, 1080, std::nullopt},
      {32769, 1080, std::nullopt},
      {NAN, 1080, std::nullopt},
      {INFINITY, 1080, std::nullopt},
      {2, 32768, std::pair{2, 32768}},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.w);
    if (session_) session_->dispose();
    makeSession();
    session_->updateViewport(testCase.w, testCase.h);
    (void)session_->start();
    acceptOnPeer();
    peer_.send(displaysReply());
    ASSERT_TRUE(settle([&] { return peer_.count("create") == 1; }));
    const Json create = peer_.controlsWith("create").front();
    if (testCase.sent) {
      EXPECT_EQ(create["viewportW"], testCase.sent->first);
      EXPECT_EQ(create["viewportH"], testCase.sent->second);
    } else {
      EXPECT_FALSE(create.contains("viewportW"));
    }
  }
}

TEST_F(VdViewerInputTest, viewport_changes_while_streaming_cost_one_create_after_they_settle) {
  streamOnPeer();
  ASSERT_EQ(peer_.count("create"), 1u);
  session_->updateViewport(1600, 1000);
  advance(milliseconds(300));
  session_->updateViewport(1800, 1000);
  advance(milliseconds(499));
  drain();
  EXPECT_EQ(peer_.count("create"), 1u);
  advance(milliseconds(1));
  drain();
  ASSERT_EQ(peer_.count("create"), 2u);
  EXPECT_EQ(peer_.controlsWith("create").back()["viewportW"], 1800);
  peer_.send(displaysReply());
  drain();
  EXPECT_EQ(peer_.count("create"), 2u) << "an unchanged source is not asked for again";
}

TEST_F(VdViewerInputTest, one_wake_per_window_of_ten_seconds_or_until_answered) {
  streamOnPeer();
  EXPECT_TRUE(session_->wakeDisplay());
  EXPECT_FALSE(session_->wakeDisplay());
  EXPECT_TRUE(session_->wakeInFlight.value());
  advance(seconds(10));
  EXPECT_FALSE(session_->wakeInFlight.value());
  EXPECT_TRUE(session_->wakeDisplay());
  peer_.send({{"op", "wake"}, {"ok", true}, {"scope", "display"}});
  ASSERT_TRUE(settle([&] { return session_->wakeResult.value().has_value(); }));
  EXPECT_EQ(*session_->wakeResult.value(), (VdWakeResult{"", true}));
  EXPECT_FALSE(session_->wakeInFlight.value());
  EXPECT_FALSE(session_->consumeAutoWakeAck()) << "the user's own wake";
  drain();
  EXPECT_EQ(peer_.count("wake"), 2u);
}

TEST_F(VdViewerInputTest, a_sleeping_display_is_woken_once_instead_of_captured) {
  (void)makeSession()->start();
  acceptOnPeer();
  Json asleep = displaysReply();
  asleep["displays"][0]["asleep"] = true;
  peer_.send(asleep);
  peer_.send(asleep);
  drain();
  EXPECT_EQ(peer_.count("create"), 0u);
  EXPECT_EQ(peer_.count("wake"), 1u) << "the automatic wake fires once per arming";
  EXPECT_TRUE(session_->wakeOffered.value());
  peer_.send({{"op", "wake"}, {"ok", true}});
  peer_.send(displaysReply());
  drain();
  EXPECT_TRUE(session_->consumeAutoWakeAck()) << "the screen shows no success note for it";
  EXPECT_EQ(peer_.count("create"), 1u) << "the awake display is captured";
}

TEST_F(VdViewerInputTest, host_switches_report_whether_the_message_went_out) {
  makeSession();
  EXPECT_FALSE(await(session_->setCoverScreen(true))) << "no stream yet";
  session_->dispose();
  streamOnPeer();
  EXPECT_TRUE(await(session_->setQuickAccess(true)));
  peer_.send({{"op", "stateSync"}, {"coverScreen", true}, {"quickAccess", "yes"}});
  ASSERT_TRUE(settle([&] { return session_->hostStates.value().has_value(); }));
  EXPECT_EQ(*session_->hostStates.value(), (VdHostStates{true, false}));
  drain();
  EXPECT_EQ(peer_.controlsWith("quickAccess").front(), Json({{"op", "quickAccess"}, {"enabled", true}}));
}

}  // namespace
}  // namespace vessa
