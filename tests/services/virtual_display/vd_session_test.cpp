#include "services/virtual_display/vd_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vd_session_fixture.h"

namespace vessa {
namespace {

using engine::Value;
using engine::ValueList;
using engine::ValueMap;
using test::PluginAnswer;

class VdSessionControlTest : public test::VdSessionTest {};

// --- handshake ------------------------------------------------------------------

struct HandshakeCase {
  const char* name;
  std::vector<Json> messages;
  std::vector<Json> replies;
  bool closes;
};

TEST_F(VdSessionControlTest, the_handshake_answers_and_closes_as_the_protocol_says) {
  const Json hello = {{"op", "hello"}, {"proto", 2}};
  const Json stateSync = {{"op", "stateSync"}, {"quickAccess", true}, {"coverScreen", false}};
  const std::vector<HandshakeCase> cases = {
      {"accepted", {hello}, {stateSync}, false},
      {"fractional proto", {{{"op", "hello"}, {"proto", 2.9}}}, {stateSync}, false},
      {"newer proto", {{{"op", "hello"}, {"proto", 3}}}, {errorJson("bad_proto", "unsupported proto 3")}, true},
      {"missing proto", {{{"op", "hello"}}}, {errorJson("bad_proto", "unsupported proto null")}, true},
      {"second hello",
       {hello, hello, {{"op", "ping"}, {"id", 4}}},
       {stateSync, errorJson("bad_proto", "hello already completed"), {{"op", "pong"}, {"id", 4}}},
       false},
      {"ping and transport before hello are ignored",
       {{{"op", "ping"}, {"id", 1}}, {{"op", "videoTransport"}, {"videoTransport", "ssh"}}, hello},
       {stateSync},
       false},
      {"create needs hello",
       {{{"op", "create"}, {"mode", "virtual"}, {"w", 800}, {"h", 600}}},
       {errorJson("bad_proto", "hello required before create")},
       true},
      {"bitrate needs hello",
       {{{"op", "bitrate"}, {"videoBps", 1000000}}},
       {errorJson("bad_proto", "hello required before bitrate")},
       true},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    hostState_ = {false, true};
    open();
    for (const auto& message : testCase.messages) send(message);
    for (const auto& reply : testCase.replies) EXPECT_EQ(nextControl(), reply);
    if (testCase.closes) {
      EXPECT_TRUE(streamEnds());
      EXPECT_TRUE(runUntil([&] { return closedCalls_ == 1; }, seconds(10)));
    } else {
      EXPECT_FALSE(session_->isClosed());
    }
    closeAndForget();
  }
}

TEST_F(VdSessionControlTest, a_malformed_frame_is_refused_and_ends_the_session) {
  open();
  hello();
  // A control frame whose body is not a JSON object.
  sendBytes({2, 0, 0, 0, 0, '['});
  EXPECT_EQ(nextControl(), errorJson("bad_proto", "malformed frame"));
  EXPECT_TRUE(streamEnds());
  EXPECT_TRUE(runUntil([&] { return closedCalls_ == 1; }, seconds(10)));
}

TEST_F(VdSessionControlTest, host_events_reach_the_viewer_only_when_the_handshake_allows) {
  open();
  session_->sendTextFocus(true, false, false);
  session_->sendStateSync();
  session_->sendLocalTakeover();
  EXPECT_EQ(nextControl(), Json({{"op", "localTakeover"}}));
  hello();
  session_->sendTextFocus(true, true, false);
  session_->sendTextFocus(false, true, true);
  hostState_ = {true, true};
  session_->sendStateSync();
  EXPECT_EQ(nextControl(), Json({{"op", "textFocus"}, {"active", true}, {"secure", false}, {"multiline", true}}));
  EXPECT_EQ(nextControl(), Json({{"op", "textFocus"}, {"active", false}}));
  EXPECT_EQ(nextControl(), Json({{"op", "stateSync"}, {"quickAccess", true}, {"coverScreen", true}}));
}

TEST_F(VdSessionControlTest, settings_go_to_the_host_without_a_reply) {
  open();
  hello();
  send({{"op", "coverScreen"}, {"enabled", true}});
  send({{"op", "quickAccess"}, {"enabled", "yes"}});
  send({{"op", "ping"}, {"id", 9}});
  EXPECT_EQ(nextControl(), Json({{"op", "pong"}, {"id", 9}}));
  EXPECT_EQ(settings_, (std::vector<std::string>{"coverScreen on", "quickAccess off"}));
}

// --- create -----------------------------------------------------------------------

struct CreateCase {
  const char* name;
  Json fields;
  // The refusal, or null when the plugin is asked to create.
  Json error;
  // Fields the plugin's create must carry, when it is asked.
  Json pluginFields;
};

TEST_F(VdSessionControlTest, create_arguments_are_checked_and_bounded_before_the_plugin_sees_them) {
  const Json viewportError = errorJson("bad_proto", "invalid viewport or frame QP");
  const Json sizeError = errorJson("internal", "bad create/resize arguments");
  const std::vector<CreateCase> cases = {
      {"defaults", {{"mode", "virtual"}, {"w", 1280}, {"h", 800}}, nullptr,
       {{"mode", "virtual"}, {"w", 1280}, {"h", 800}, {"scale", 2}, {"fps", 30}, {"bitrate", 6000000},
        {"maxAllowedFrameQP", 38}, {"codec", "h264"}}},
      {"viewport and QP kept", {{"w", 1280}, {"h", 800}, {"viewportW", 1000}, {"viewportH", 700}, {"maxAllowedFrameQP", 51}},
       nullptr, {{"viewportW", 1000}, {"viewportH", 700}, {"maxAllowedFrameQP", 51}}},
      {"viewport width alone", {{"w", 1280}, {"h", 800}, {"viewportW", 1000}}, viewportError, nullptr},
      {"viewport fraction", {{"w", 1280}, {"h", 800}, {"viewportW", 1000.5}, {"viewportH", 700}}, viewportError, nullptr},
      {"viewport too small", {{"w", 1280}, {"h", 800}, {"viewportW", 1}, {"viewportH", 700}}, viewportError, nullptr},
      {"viewport too large", {{"w", 1280}, {"h", 800}, {"viewportW", 32769}, {"viewportH", 700}}, viewportError, nullptr},
      {"QP 0", {{"w", 1280}, {"h", 800}, {"maxAllowedFrameQP", 0}}, viewportError, nullptr},
      {"QP 52", {{"w", 1280}, {"h", 800}, {"maxAllowedFrameQP", 52}}, viewportError, nullptr},
      {"fps and bitrate below the floor", {{"w", 1280}, {"h", 800}, {"fps", 0}, {"bitrate", 10}}, nullptr,
       {{"fps", 1}, {"bitrate", 100000}}},
      {"fps and bitrate above the ceiling", {{"w", 1280}, {"h", 800}, {"fps", 500}, {"bitrate", 1e9}}, nullptr,
       {{"fps", 120}, {"bitrate", 50000000}}},
      {"largest virtual side", {{"w", 8192}, {"h", 100}, {"scale", 1}}, nullptr, {{"w", 8192}, {"scale", 1}}},
      {"virtual side above the limit", {{"w", 8193}, {"h", 100}, {"scale", 1}}, sizeError, nullptr},
      {"virtual side above the limit at scale 2", {{"w", 4097}, {"h", 100}}, sizeError, nullptr},
      {"no height", {{"w", 1280}}, sizeError, nullptr},
      {"zero width", {{"w", 0}, {"h", 800}}, sizeError, nullptr},
      {"unknown mode", {{"mode", "tv"}}, errorJson("internal", "unknown create mode"), nullptr},
      {"app without bundle", {{"mode", "app"}}, errorJson("internal", "app mode requires bundleId"), nullptr},
      // Without fps and bitrate a create keeps the last accepted ones.
      {"mirror without display", {{"mode", "mirror"}}, nullptr,
       {{"mode", "mirror"}, {"fps", 120}, {"bitrate", 50000000}}},
  };
  open();
  hello();
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    plugin_.clearCalls();
    Json message = {{"op", "create"}};
    for (const auto& [key, value] : testCase.fields.items()) message[key] = value;
    send(message);
    Json reply = nextControl();
    if (!testCase.error.is_null()) {
      EXPECT_EQ(reply, testCase.error);
      EXPECT_EQ(plugin_.count("create"), 0u);
      continue;
    }
    EXPECT_EQ(vdOp(reply), "ready") << toJsonText(reply);
    Json arguments = lastArgumentsOf("create");
    for (const auto& [key, value] : testCase.pluginFields.items()) EXPECT_EQ(arguments[key], value) << key;
    if (message.value("mode", "virtual") == "mirror") {
      EXPECT_FALSE(arguments.contains("displayId"));
    }
    send({{"op", "destroy"}});
    send({{"op", "ping"}, {"id", 0}});
    nextControl("pong");
  }
}

TEST_F(VdSessionControlTest, a_repeated_create_resends_ready_without_a_second_capture) {
  open();
  hello();
  Json ready = createVirtual();
  EXPECT_EQ(ready, Json({{"op", "ready"}, {"videoTransport", "ssh"}, {"sessionId", 0}, {"generation", 0},
                         {"fecPercent", 20}, {"codec", "h264"}, {"inputAvailable", true}, {"displayId", 0},
                         {"w", 1280}, {"h", 800}, {"scale", 2.0}}));
  const auto keyframeRequests = plugin_.count("requestKeyframe");
  EXPECT_EQ(createVirtual(), ready);
  EXPECT_EQ(plugin_.count("create"), 1u);
  EXPECT_TRUE(runUntil([&] { return plugin_.count("requestKeyframe") == keyframeRequests + 1; }, seconds(1)));
  // Another size is another capture.
  EXPECT_EQ(createVirtual(1024, 768)["w"], 1024);
  EXPECT_EQ(plugin_.count("create"), 2u);
}

struct FailureCase {
  const char* name;
  PluginAnswer answer;
  Json error;
  int permissionReports;
};

TEST_F(VdSessionControlTest, a_failed_create_is_reported_and_the_same_create_tries_again) {
  const std::vector<FailureCase> cases = {
      {"permission", PluginAnswer::error("permission", "allow screen recording"),
       errorJson("permission", "allow screen recording"), 1},
      {"create failed", PluginAnswer::error("create_failed", "Xvfb is required for a headless virtual display"),
       errorJson("create_failed", "Xvfb is required for a headless virtual display"), 0},
      {"unknown code", PluginAnswer::error("weird", "it broke"), errorJson("internal", "it broke"), 0},
      {"code without message", PluginAnswer::error("create_failed"), errorJson("create_failed", "create_failed"), 0},
      {"no create method", PluginAnswer::notImplemented(),
       errorJson("internal", "screen sharing is not supported on this host"), 0},
  };
  open();
  hello();
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    plugin_.clearCalls();
    permissionReports_ = 0;
    plugin_.answerNext("create", testCase.answer);
    EXPECT_EQ(createVirtual(), testCase.error);
    EXPECT_EQ(permissionReports_, testCase.permissionReports);
    EXPECT_EQ(vdOp(createVirtual()), "ready");
    EXPECT_EQ(plugin_.count("create"), 2u);
    send({{"op", "destroy"}});
  }
}

TEST_F(VdSessionControlTest, the_virtual_display_is_parked_when_another_mode_takes_over) {
  open();
  hello();
  createVirtual();
  send({{"op", "create"}, {"mode", "mirror"}, {"displayId", 0}});
  nextControl("ready");
  createVirtual();
  send({{"op", "destroy"}});
  send({{"op", "ping"}, {"id", 1}});
  nextControl("pong");
  EXPECT_EQ(virtualDisplay_, (std::vector<std::string>{"activate", "park", "activate", "park"}));
  EXPECT_EQ(plugin_.count("destroy"), 1u);
}

struct ResizeCase {
  const char* name;
  Json create;
  bool recreates;
};

TEST_F(VdSessionControlTest, resize_recreates_only_a_virtual_capture) {
  const std::vector<ResizeCase> cases = {
      {"virtual", {{"op", "create"}, {"mode", "virtual"}, {"w", 1280}, {"h", 800}}, true},
      {"mirror", {{"op", "create"}, {"mode", "mirror"}, {"displayId", 0}}, false},
      {"app", {{"op", "create"}, {"mode", "app"}, {"bundleId", "org.example.editor"}, {"windowId", 7}}, false},
  };
  open();
  hello();
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    send(testCase.create);
    nextControl("ready");
    plugin_.clearCalls();
    send({{"op", "resize"}, {"w", 1600}, {"h", 900}, {"videoTransport", "datagram"}, {"sessionId", 1},
          {"generation", 1}});
    send({{"op", "ping"}, {"id", 2}});
    if (testCase.recreates) {
      Json ready = nextControl("ready");
      EXPECT_EQ(ready["w"], 1600);
      // No primary-only check and no transport change.
      EXPECT_EQ(ready["sessionId"], 0);
      EXPECT_EQ(plugin_.count("listDisplays"), 0u);
      EXPECT_EQ(plugin_.count("create"), 1u);
      EXPECT_EQ(lastArgumentsOf("create")["h"], 900);
    }
    nextControl("pong");
    if (!testCase.recreates) {
      EXPECT_EQ(plugin_.count("create"), 0u);
    }
  }
}

TEST_F(VdSessionControlTest, a_primary_only_host_answers_virtual_and_app_creates_with_its_displays) {
  plugin_.answer("listDisplays",
                 PluginAnswer::of(ValueMap{{"displays", ValueList{test::pluginDisplay(0, 2560, 1600, true)}},
                                           {"headless", false},
                                           {"primaryOnly", true}}));
  open();
  hello();
  for (const Json& create : {Json{{"op", "create"}, {"mode", "virtual"}, {"w", 1280}, {"h", 800}},
                             Json{{"op", "create"}, {"mode", "app"}, {"bundleId", "org.example.editor"}}}) {
    send(create);
    Json displays = nextControl("displays");
    EXPECT_EQ(displays["primaryOnly"], true);
    EXPECT_EQ(displays["displays"][0]["pixelWidth"], 2560);
  }
  EXPECT_EQ(plugin_.count("create"), 0u);
  send({{"op", "create"}, {"mode", "mirror"}, {"displayId", 0}});
  nextControl("ready");
  EXPECT_EQ(plugin_.count("create"), 1u);
}

struct DisplaysCase {
  const char* name;
  PluginAnswer answer;
  Json reply;
};

TEST_F(VdSessionControlTest, displays_carry_the_host_capabilities_or_the_failure) {
  const Value display = test::pluginDisplay(0, 1920, 1080, true);
  const Json displayJson = vdJsonOfValue(display);
  const std::vector<DisplaysCase> cases = {
      {"Linux defaults", PluginAnswer::of(ValueMap{{"hevc", false}, {"displays", ValueList{display}}}),
       {{"op", "displays"}, {"displays", Json::array({displayJson})}, {"applications", Json::array()},
        {"headless", true}, {"primaryOnly", false}, {"locked", false}, {"supported", true},
        {"capabilities", {"bitrate"}}}},
      {"everything offered",
       PluginAnswer::of(ValueMap{{"hevc", true}, {"displays", ValueList{}}, {"headless", false}, {"locked", true},
                                 {"canWake", true}, {"canCaptureAudio", true},
                                 {"applications", ValueList{ValueMap{{"bundleId", "org.example.editor"}}}}}),
       {{"op", "displays"}, {"displays", Json::array()},
        {"applications", Json::array({{{"bundleId", "org.example.editor"}}})}, {"headless", false},
        {"primaryOnly", false}, {"locked", true}, {"supported", true},
        {"capabilities", {"bitrate", "hevc", "wake", "audio"}}}},
      {"no plugin", PluginAnswer::notImplemented(),
       {{"op", "displays"}, {"displays", Json::array()}, {"headless", true}, {"supported", false},
        {"msg", "screen sharing is not supported on this host"}}},
      {"plugin error", PluginAnswer::error("internal", "no X display"), errorJson("internal", "no X display")},
      {"plugin error without message", PluginAnswer::error("busy"), errorJson("internal", "busy")},
  };
  open();
  hello();
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    plugin_.answerNext("listDisplays", testCase.answer);
    send({{"op", "displays"}});
    EXPECT_EQ(nextControl(), testCase.reply);
  }
}

TEST_F(VdSessionControlTest, the_codec_asks_for_hevc_only_when_both_ends_have_it) {
  plugin_.answer("listDisplays", PluginAnswer::of(ValueMap{{"hevc", true}, {"displays", ValueList{}}}));
  plugin_.answerNext("create", PluginAnswer::of(ValueMap{{"codec", "hevc"}, {"w", 1280}, {"h", 800}}));
  open();
  hello({"videoChunk", "hevc"});
  // The display list tells whether the host encodes HEVC.
  send({{"op", "displays"}});
  nextControl("displays");
  EXPECT_EQ(createVirtual()["codec"], "hevc");
  EXPECT_EQ(lastArgumentsOf("create")["codec"], "hevc");
}

// --- windows -------------------------------------------------------------------------

class VdSessionWindowTest : public test::VdSessionTest {
 protected:
  // An app capture of window 42 whose ready says 1000 x 700.
  void startAppCapture() {
    plugin_.answer("create", PluginAnswer::of(ValueMap{{"w", 1000}, {"h", 700}, {"windowId", 42}}));
    open();
    hello();
    send({{"op", "create"}, {"mode", "app"}, {"bundleId", "org.example.editor"}, {"windowId", 42}});
    nextControl("ready");
    plugin_.clearCalls();
  }
  // The window list reports window 42 so; `displays` then follows it.
  void reportWindow(std::int64_t w, std::int64_t h, bool onScreen = true, std::optional<double> tolerance = {}) {
    ValueMap window{{"id", 42}, {"w", w}, {"h", h}, {"onScreen", onScreen}};
    ValueMap list{{"displays", ValueList{}},
                  {"applications", ValueList{Value("not a map"),
                                             ValueMap{{"bundleId", "org.example.editor"},
                                                      {"windows", ValueList{ValueMap{{"id", 41}}, window}}}}}};
    if (tolerance) list.append("windowResizeTolerance", *tolerance);
    plugin_.answerNext("listDisplays", PluginAnswer::of(list));
    send({{"op", "displays"}});
    nextControl("displays");
    send({{"op", "ping"}, {"id", 0}});
  }
  // Replies after the displays of one report, up to its pong.
  std::vector<Json> repliesUntilPong() {
    std::vector<Json> replies;
    for (Json reply = nextControl(); vdOp(reply) != "pong" && !reply.is_null(); reply = nextControl()) {
      replies.push_back(reply);
    }
    return replies;
  }
};

TEST_F(VdSessionWindowTest, a_resized_window_is_recreated_beyond_the_tolerance_at_most_every_three_seconds) {
  startAppCapture();
  struct Step {
    Duration wait;
    std::int64_t w;
    std::optional<double> tolerance;
    bool recreates;
  };
  const std::vector<Step> steps = {
      {seconds(0), 1004, {}, false}, {seconds(0), 1005, {}, true},     {seconds(2), 1100, {}, false},
      {seconds(1), 1100, {}, true},  {seconds(5), 1150, 200.0, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.w);
    advance(step.wait);
    plugin_.clearCalls();
    reportWindow(step.w, 700, true, step.tolerance);
    auto replies = repliesUntilPong();
    EXPECT_EQ(plugin_.count("create"), step.recreates ? 1u : 0u);
    if (step.recreates) {
      ASSERT_EQ(replies.size(), 1u);
      EXPECT_EQ(vdOp(replies[0]), "ready");
      EXPECT_EQ(lastArgumentsOf("create"),
                Json({{"mode", "app"}, {"bundleId", "org.example.editor"}, {"windowId", 42}, {"fps", 30},
                      {"bitrate", 6000000}, {"maxAllowedFrameQP", 38}, {"codec", "h264"}}));
    }
  }
}

TEST_F(VdSessionWindowTest, a_window_off_screen_is_recovered_three_times_then_reported_once) {
  startAppCapture();
  struct Step {
    Duration wait;
    bool onScreen;
    int creates;
    bool reports;
  };
  const std::vector<Step> steps = {
      {seconds(0), false, 1, false},  {seconds(1), false, 0, false}, {seconds(4), false, 1, false},
      {seconds(5), false, 1, false},  {seconds(5), false, 0, true},  {seconds(5), false, 0, false},
      // On screen 10 s after the last recovery: the count starts again.
      {seconds(0), true, 0, false},   {seconds(0), false, 1, false},
  };
  int index = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(index++);
    advance(step.wait);
    plugin_.clearCalls();
    reportWindow(1000, 700, step.onScreen);
    auto replies = repliesUntilPong();
    EXPECT_EQ(plugin_.count("create"), static_cast<std::size_t>(step.creates));
    std::vector<Json> errors;
    for (const auto& reply : replies) {
      if (vdOp(reply) == "error") errors.push_back(reply);
    }
    EXPECT_EQ(errors, step.reports ? std::vector<Json>{errorJson("window_off_screen",
                                                                 "the captured window keeps leaving the screen")}
                                   : std::vector<Json>{});
  }
}

struct CloseWindowCase {
  const char* name;
  Json id;
  PluginAnswer answer;
  Json reply;
};

TEST_F(VdSessionControlTest, close_window_and_wake_answer_every_plugin_outcome) {
  const std::vector<CloseWindowCase> closes = {
      {"no id", nullptr, PluginAnswer::of(true), errorJson("close_failed", "closeWindow requires a window id")},
      {"id 0", 0, PluginAnswer::of(true), errorJson("close_failed", "closeWindow requires a window id")},
      {"closed", 42.9, PluginAnswer::of(true), {{"op", "closeWindow"}, {"ok", true}, {"id", 42}}},
      {"refused", 42, PluginAnswer::of(false), errorJson("close_failed", "that window could not be closed")},
      {"plugin error", 42, PluginAnswer::error("gone", "the window is gone"),
       errorJson("close_failed", "the window is gone")},
      {"Linux", 42, PluginAnswer::notImplemented(),
       errorJson("close_failed", "closing windows is not supported on this host")},
  };
  open();
  hello();
  for (const auto& testCase : closes) {
    SCOPED_TRACE(testCase.name);
    plugin_.clearCalls();
    Json message = {{"op", "closeWindow"}};
    if (!testCase.id.is_null()) message["id"] = testCase.id;
    if (vdInt(message, "id", 0) != 0) plugin_.answerNext("closeWindow", testCase.answer);
    send(message);
    EXPECT_EQ(nextControl(), testCase.reply);
    if (vdOp(testCase.reply) == "closeWindow") {
      EXPECT_EQ(lastArgumentsOf("closeWindow"), Json({{"windowId", 42}}));
    }
  }
  const std::vector<std::pair<PluginAnswer, Json>> wakes = {
      {PluginAnswer::of(), {{"op", "wake"}, {"ok", true}, {"scope", "display"}}},
      {PluginAnswer::error("asleep", "the lid is closed"), errorJson("wake_failed", "the lid is closed")},
      {PluginAnswer::error("asleep"), errorJson("wake_failed", "asleep")},
      {PluginAnswer::notImplemented(), errorJson("wake_failed", "display wake is not supported on this host")},
  };
  for (const auto& [answer, reply] : wakes) {
    plugin_.answerNext("wakeDisplay", answer);
    send({{"op", "wake"}});
    EXPECT_EQ(nextControl(), reply);
  }
}

// --- input ------------------------------------------------------------------------------

TEST_F(VdSessionControlTest, input_reaches_the_plugin_only_during_a_capture_and_a_refusal_is_told_once) {
  open();
  hello();
  send({{"op", "input"}, {"kind", "click"}, {"x", 0.5}, {"y", 0.5}});
  createVirtual();
  plugin_.answer("key", PluginAnswer::error("input_permission"));
  plugin_.answer("text", PluginAnswer::error("input_permission", "allow accessibility"));
  plugin_.answer("scroll", PluginAnswer::error("weird", "ignored"));
  send({{"op", "scroll"}, {"x", 0.1}, {"y", 0.2}, {"dx", 0}, {"dy", 3}});
  send({{"op", "key"}, {"k", "a"}, {"mods", {"ctrl"}}});
  send({{"op", "text"}, {"s", "hello"}});
  send({{"op", "key"}, {"k", "b"}});
  send({{"op", "input"}, {"kind", "down"}, {"x", 0.25}, {"y", 0.75}});
  EXPECT_EQ(nextControl(), errorJson("input_permission", "accessibility permission missing"));
  send({{"op", "ping"}, {"id", 5}});
  EXPECT_EQ(nextControl(), Json({{"op", "pong"}, {"id", 5}}));
  EXPECT_EQ(plugin_.count("input"), 1u);
  EXPECT_EQ(lastArgumentsOf("input"), Json({{"op", "input"}, {"kind", "down"}, {"x", 0.25}, {"y", 0.75}}));
  EXPECT_EQ(plugin_.count("key"), 2u);
  EXPECT_EQ(plugin_.count("text"), 1u);
}

TEST_F(VdSessionControlTest, input_unavailable_uses_its_own_text) {
  open();
  hello();
  createVirtual();
  plugin_.answer("input", PluginAnswer::error("input_unavailable"));
  send({{"op", "input"}, {"kind", "move"}, {"x", 0.5}, {"y", 0.5}});
  EXPECT_EQ(nextControl(), errorJson("input_unavailable", "input is not available on this host"));
}

// --- closing ---------------------------------------------------------------------------

TEST_F(VdSessionControlTest, a_viewer_leaving_while_create_waits_leaves_no_capture) {
  plugin_.answer("create", PluginAnswer::held());
  open();
  hello();
  send({{"op", "create"}, {"mode", "virtual"}, {"w", 1280}, {"h", 800}});
  ASSERT_TRUE(runUntil([&] { return plugin_.heldCount() == 1; }, seconds(1)));
  ::close(fd_);
  fd_ = -1;
  for (int round = 0; round < 20; ++round) pump(0);
  EXPECT_TRUE(session_->isClosed());
  EXPECT_EQ(closedCalls_, 0) << "the close must wait for the create being handled";
  plugin_.release(PluginAnswer::of(ValueMap{{"w", 1280}, {"h", 800}}));
  EXPECT_TRUE(runUntil([&] { return closedCalls_ == 1; }, seconds(10)));
  EXPECT_EQ(plugin_.count("destroy"), 1u);
  EXPECT_EQ(virtualDisplay_, (std::vector<std::string>{"activate", "park"}));
  EXPECT_FALSE(plugin_.framesListening());
}

TEST_F(VdSessionControlTest, a_replaced_session_tells_the_viewer_and_stops_its_capture) {
  open();
  hello();
  createVirtual();
  auto closing = session_->close(true);
  EXPECT_EQ(nextControl(), errorJson("busy", "Screen sharing moved to another device."));
  EXPECT_TRUE(streamEnds());
  await(closing);
  EXPECT_TRUE(session_->close() == closing);
  EXPECT_EQ(closedCalls_, 1);
  EXPECT_EQ(plugin_.count("destroy"), 1u);
}

}  // namespace
}  // namespace vessa
