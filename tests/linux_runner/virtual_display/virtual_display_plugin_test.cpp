#include "vd_tests/plugin_test_fixture.h"

#include <gdk/gdk.h>

#include "engine/texture_registry.h"

namespace vessa::runner::test {
namespace {

using engine::Value;
using engine::ValueList;
using engine::ValueMap;

// A GDK display on a test server, the default one while the object lives.
class DefaultGdkDisplay {
 public:
  explicit DefaultGdkDisplay(const std::string& name) {
    gdk_set_allowed_backends("x11");
    display_ = gdk_display_open(name.c_str());
    if (display_ == nullptr) throw std::runtime_error("gdk could not open " + name);
    gdk_display_manager_set_default_display(gdk_display_manager_get(), display_);
  }
  ~DefaultGdkDisplay() { gdk_display_close(display_); }
  DefaultGdkDisplay(const DefaultGdkDisplay&) = delete;
  DefaultGdkDisplay& operator=(const DefaultGdkDisplay&) = delete;

 private:
  GdkDisplay* display_ = nullptr;
};

// A monitor on the right half of a wider X screen, as a second head leaves
// it. GDK reads only monitors that own an output, and Xvfb has one, so a
// desktop of two monitors cannot be made here.
class OffsetMonitorDesktop {
 public:
  OffsetMonitorDesktop() : server_(std::nullopt, "3840x1080x24") {
    if (shell("DISPLAY=" + server_.name() + " xrandr --setmonitor '*right' 1920/508x1080/286+1920+0 screen >/dev/null") != 0) {
      throw std::runtime_error("xrandr --setmonitor failed");
    }
    gdk_ = std::make_unique<DefaultGdkDisplay>(server_.name());
  }

  const std::string& name() const { return server_.name(); }

 private:
  TestXServer server_;
  std::unique_ptr<DefaultGdkDisplay> gdk_;
};

const ValueList& displaysOf(const Value& answer) { return answer.get<ValueMap>()["displays"].get<ValueList>(); }

TEST(DisplayListing, headless_variable_hides_the_monitors_only_when_it_is_one) {
  OffsetMonitorDesktop desktop;
  struct Case {
    std::optional<std::string> headless;
    size_t monitors;
  };
  for (const Case& c : {Case{"1", 0}, Case{"0", 1}, Case{"yes", 1}, Case{std::nullopt, 1}}) {
    SCOPED_TRACE(c.headless.value_or("(unset)"));
    ScopedVariable variable("VESSACODE_HEADLESS", c.headless);
    PluginHarness plugin;
    Value answer = plugin.call("listDisplays").value();
    const auto& map = answer.get<ValueMap>();
    EXPECT_EQ(map["hevc"], Value(false));
    ASSERT_EQ(displaysOf(answer).size(), c.monitors);
    EXPECT_EQ(map["headless"], Value(c.monitors == 0));
  }
}

TEST(DisplayListing, lists_the_monitor_in_pixels_with_the_primary_marked) {
  OffsetMonitorDesktop desktop;
  PluginHarness plugin;
  Value answer = plugin.call("listDisplays").value();
  ASSERT_EQ(displaysOf(answer).size(), 1u);
  const auto& monitor = displaysOf(answer)[0].get<ValueMap>();
  EXPECT_EQ(monitor["id"], Value(0));
  EXPECT_EQ(monitor["pixelWidth"], Value(1920));
  EXPECT_EQ(monitor["pixelHeight"], Value(1080));
  EXPECT_EQ(monitor["scale"], Value(1.0));
  EXPECT_TRUE(monitor["name"].is<std::string>());
  EXPECT_EQ(monitor["isPrimary"], Value(true));
}

TEST(MirrorCreate, unknown_monitor_fails_and_a_negative_id_mirrors_the_primary) {
  OffsetMonitorDesktop desktop;
  PluginHarness plugin;
  auto missing = plugin.call("create", Value(ValueMap{{"mode", "mirror"}, {"displayId", 5}}));
  ASSERT_TRUE(missing.isError());
  EXPECT_EQ(missing.error().code, "create_failed");
  EXPECT_EQ(missing.error().message, "displayId is not active");
  EXPECT_FALSE(plugin.state().capturePipeline);

  Value listing = plugin.call("listDisplays").value();
  int64_t primaryId = -1;
  for (const Value& entry : displaysOf(listing)) {
    if (entry.get<ValueMap>()["isPrimary"] == Value(true)) primaryId = entry.get<ValueMap>()["id"].get<int64_t>();
  }
  auto primary = plugin.call("create", Value(ValueMap{{"mode", "mirror"}, {"displayId", -1}}));
  ASSERT_TRUE(primary.isSuccess()) << errorMessage(primary);
  const auto& answer = primary.value().get<ValueMap>();
  EXPECT_EQ(answer["displayId"], Value(primaryId));
  EXPECT_EQ(answer["codec"], Value("h264"));
  EXPECT_EQ(answer["w"], Value(1920));
  EXPECT_EQ(answer["inputAvailable"], Value(true));
  // The right-hand monitor's area of the one X screen.
  EXPECT_EQ(plugin.state().capture.x, 1920);
  EXPECT_EQ(plugin.state().capture.y, 0);
  EXPECT_EQ(plugin.state().captureDisplayName, desktop.name());
  EXPECT_TRUE(plugin.state().xDisplay);
}

TEST(VirtualCreate, size_and_scale_arguments_are_read_leniently) {
  PluginHarness plugin;
  struct Case {
    const char* what;
    Value arguments;
    std::string error;
  };
  const Case cases[] = {
      {"app without w and h", Value(ValueMap{{"mode", "app"}}), "invalid virtual display size"},
      {"no map at all", Value("virtual"), "invalid virtual display size"},
      {"zero height", Value(ValueMap{{"w", 640}, {"h", 0}}), "invalid virtual display size"},
      {"w as a string", Value(ValueMap{{"w", "640"}, {"h", 480}}), "invalid virtual display size"},
      {"a side past 8192 pixels", virtualCreate(5000, 400, 2), "invalid virtual display size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto response = plugin.call("create", c.arguments);
    ASSERT_TRUE(response.isError());
    EXPECT_EQ(response.error().code, "create_failed");
    EXPECT_EQ(response.error().message, c.error);
  }
  EXPECT_EQ(plugin.state().xvfbPid, 0);

  // 1.5 is one pixel per point; doubles are truncated like integers.
  auto response = plugin.call("create", Value(ValueMap{{"w", 320.9}, {"h", 240}, {"scale", 1.5}}));
  ASSERT_TRUE(response.isSuccess()) << errorMessage(response);
  const auto& answer = response.value().get<ValueMap>();
  EXPECT_EQ(answer["w"], Value(320));
  EXPECT_EQ(answer["h"], Value(240));
  EXPECT_EQ(answer["scale"], Value(1.0));
  EXPECT_EQ(plugin.state().capture.pixelWidth, 320);
}

TEST(ControlChannel, answers_what_linux_does_not_do_as_not_implemented) {
  PluginHarness plugin;
  for (const char* method : {"closeWindow", "setPrivacyCover", "setKeepAwake", "setAudioEnabled", "nonsense"}) {
    SCOPED_TRACE(method);
    EXPECT_TRUE(plugin.call(method, Value(ValueMap{{"enabled", true}})).isNotImplemented());
  }
  EXPECT_TRUE(plugin.call("wakeDisplay").isSuccess());
  // With no capture the input methods do nothing and succeed.
  EXPECT_TRUE(plugin.call("input", Value(ValueMap{{"x", 0.5}, {"y", 0.5}, {"kind", "click"}})).isSuccess());
  EXPECT_TRUE(plugin.call("requestKeyframe").isSuccess());
  EXPECT_TRUE(plugin.call("destroy").isSuccess());
}

TEST(ControlChannel, decoder_init_answers_a_texture_and_its_events_stay_silent_until_a_frame) {
  engine::Engine engine;
  virtual_display_plugin_register_with_registry(engine.plugins());
  engine::MethodChannel decoder(engine.appMessenger(), "vessa.vd/decoder");
  std::optional<engine::MethodResponse> answer;
  decoder.invokeMethod("init", Value(ValueMap{{"w", 64}, {"h", 64}}),
                       [&](engine::MethodResponse response) { answer = std::move(response); });
  engine::EventChannel events(engine.appMessenger(), "vessa.vd/decoder_events");
  int received = 0;
  bool failed = false;
  auto subscription = events.listen({}, [&](const Value&) { ++received; }, [&](const engine::MethodError&) { failed = true; });
  ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }, 5s));
  spinFor(200ms);
  ASSERT_TRUE(answer->isSuccess()) << errorMessage(*answer);
  EXPECT_NE(engine.textures().texture(answer->value().get<ValueMap>()["textureId"].get<int64_t>()), nullptr);
  EXPECT_FALSE(failed);
  EXPECT_EQ(received, 0);
}

TEST(ControlChannel, a_call_during_a_create_waits_for_it) {
  PluginHarness plugin;
  auto create = plugin.start("create", virtualCreate(320, 240));
  auto destroy = plugin.start("destroy");
  // The destroy must not overtake the create and leave its capture running.
  ASSERT_TRUE(spinUntil([&] { return destroy->has_value(); }, 30s));
  ASSERT_TRUE(create->has_value());
  EXPECT_TRUE((*create)->isSuccess()) << errorMessage(**create);
  EXPECT_FALSE(plugin.state().capturePipeline);
  EXPECT_NE(plugin.state().xvfbPid, 0);
}

TEST(PluginDispose, while_capturing_headless_stops_the_pipeline_then_the_x_connection_then_the_server) {
  auto plugin = std::make_unique<PluginHarness>();
  ASSERT_TRUE(plugin->call("create", virtualCreate(320, 240)).isSuccess());
  pid_t server = plugin->state().xvfbPid;
  std::string authFile = plugin->state().headless.authFile;
  ASSERT_TRUE(plugin->state().capturePipeline);
  ASSERT_TRUE(plugin->state().xDisplay);
  ASSERT_TRUE(std::filesystem::exists(authFile));
  // Had the server gone first, the X image source's streaming thread, or
  // the plugin's own connection, would have hit a lost connection and Xlib
  // would have ended this process.
  plugin->dispose();
  spinFor(300ms);
  EXPECT_FALSE(processAlive(server));
  EXPECT_FALSE(std::filesystem::exists(authFile));
}

}  // namespace
}  // namespace vessa::runner::test
