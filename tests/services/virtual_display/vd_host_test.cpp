#include "services/virtual_display/vd_host.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/io/process_runner.h"
#include "engine/messenger.h"
#include "engine/method_channel.h"
#include "services/virtual_display/vd_control_messages.h"
#include "services/virtual_display/vd_host_messages.h"
#include "support/display_viewer.h"
#include "support/loop_test.h"
#include "support/scripted_display_plugin.h"

namespace vessa {
namespace {

using test::DisplayViewer;
using test::PluginAnswer;

const Json kVirtualCreate = {{"op", "create"}, {"mode", "virtual"}, {"w", 1280}, {"h", 800}};
const Json kMirrorCreate = {{"op", "create"}, {"mode", "mirror"}, {"displayId", 0}};
const std::vector<std::uint8_t> kAccessUnit = {0, 0, 0, 1, 0x65, 0x88};

// A listening socket on 127.0.0.1 that holds a port until closed.
class TakenPort {
 public:
  TakenPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(fd_, 4);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~TakenPort() { release(); }
  int port() const { return port_; }
  void release() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class VdHostTest : public test::LoopTest {
 protected:
  void SetUp() override { host_ = makeHost(0); }
  void TearDown() override {
    if (host_) host_->dispose();
    runUntilIdle();
    host_.reset();
    runUntilIdle();
  }

  std::shared_ptr<VdHost> makeHost(int port) {
    VdHostSettings settings;
    settings.readState = [this] { return stored_; };
    settings.setCoverScreen = [this](bool enabled) { return store(enabled); };
    settings.setQuickAccess = [](bool) -> Task<void> { co_return; };
    VdHostOptions options;
    options.port = port;
    auto host = VdHost::create(engine_.appMessenger(), clock(), std::move(settings), options);
    (void)host->start();
    return host;
  }

  Task<void> store(bool enabled) {
    storedCovers_.push_back(enabled);
    if (storeFails_) throw PlatformError("disk_full", "the preferences could not be written");
    stored_.coverScreen = enabled;
    co_return;
  }

  std::unique_ptr<DisplayViewer> connect() { return std::make_unique<DisplayViewer>(host_->boundPort()); }
  // A viewer past hello: its first stateSync has arrived.
  std::unique_ptr<DisplayViewer> greeted() {
    auto viewer = connect();
    viewer->sendHello();
    EXPECT_TRUE(receives(*viewer, "stateSync"));
    return viewer;
  }
  bool settle(const std::function<bool()>& done) { return test::settleOnLoop(loop(), done); }
  bool receives(DisplayViewer& viewer, std::string_view op, std::size_t count = 1) {
    return settle([&] {
      viewer.poll();
      return viewer.controlsWith(op).size() >= count;
    });
  }
  bool ends(DisplayViewer& viewer) {
    return settle([&] {
      viewer.poll();
      return viewer.ended();
    });
  }
  void startCapture(DisplayViewer& viewer, const Json& create) {
    const auto readyBefore = viewer.controlsWith("ready").size();
    viewer.send(create);
    ASSERT_TRUE(receives(viewer, "ready", readyBefore + 1));
  }
  bool streams(DisplayViewer& viewer) {
    const auto before = viewer.videoFrames();
    plugin_.pushFrame(true, 1000, kAccessUnit);
    return settle([&] {
      viewer.poll();
      return viewer.videoFrames() > before;
    });
  }
  bool busyError(DisplayViewer& viewer) {
    for (const auto& error : viewer.controlsWith("error")) {
      if (error.value("code", "") == "busy" && error.value("msg", "") == vd_error_text::kBusy) return true;
    }
    return false;
  }

  engine::Engine engine_;
  test::ScriptedDisplayPlugin plugin_{engine_.platformMessenger()};
  VdHostState stored_;
  std::vector<bool> storedCovers_;
  bool storeFails_ = false;
  std::shared_ptr<VdHost> host_;
};

TEST_F(VdHostTest, a_second_viewer_is_served_only_after_the_first_has_heard_busy_and_lost_its_capture) {
  auto first = greeted();
  startCapture(*first, kVirtualCreate);
  ASSERT_TRUE(streams(*first));

  plugin_.answerNext("destroy", PluginAnswer::held());
  auto second = connect();
  second->sendHello();
  ASSERT_TRUE(settle([&] { return plugin_.heldCount() == 1; }));
  EXPECT_TRUE(settle([&] {
    first->poll();
    return busyError(*first);
  }));
  runUntilIdle();
  second->poll();
  EXPECT_TRUE(second->frames().empty()) << "the new session waits for the old capture to stop";

  plugin_.release(PluginAnswer::of());
  EXPECT_TRUE(ends(*first));
  EXPECT_TRUE(receives(*second, "stateSync"));
  EXPECT_TRUE(second->controlsWith("error").empty());
}

TEST_F(VdHostTest, an_ended_virtual_capture_keeps_its_display_for_ninety_seconds_unless_a_virtual_create_comes) {
  struct Case {
    const char* name;
    std::optional<Json> createAfterSixtySeconds;
    std::size_t destroyedAfterTwoMinutes;
  };
  const Case cases[] = {
      {"nothing more", std::nullopt, 1},
      {"a virtual capture takes the parked display", kVirtualCreate, 0},
      {"a mirror capture does not", kMirrorCreate, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_->dispose();
    host_ = makeHost(0);
    auto viewer = greeted();
    startCapture(*viewer, kVirtualCreate);
    plugin_.clearCalls();
    viewer->send(Json{{"op", "destroy"}});
    ASSERT_TRUE(settle([&] { return plugin_.count("destroy") == 1; }));
    runUntilIdle();

    advance(seconds(60));
    EXPECT_EQ(plugin_.count("destroyVirtual"), 0u);
    if (c.createAfterSixtySeconds) startCapture(*viewer, *c.createAfterSixtySeconds);
    advance(seconds(29));
    EXPECT_EQ(plugin_.count("destroyVirtual"), 0u) << "still within the grace";
    advance(seconds(31));
    EXPECT_EQ(plugin_.count("destroyVirtual"), c.destroyedAfterTwoMinutes);
  }
}

TEST_F(VdHostTest, disposing_destroys_the_virtual_display_at_once_and_closes_the_viewer_without_busy) {
  struct Case {
    const char* name;
    bool parkedFirst;
  };
  const Case cases[] = {{"while it is captured", false}, {"while it is parked", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_->dispose();
    host_ = makeHost(0);
    auto viewer = greeted();
    startCapture(*viewer, kVirtualCreate);
    if (c.parkedFirst) {
      plugin_.clearCalls();
      viewer->send(Json{{"op", "destroy"}});
      ASSERT_TRUE(settle([&] { return plugin_.count("destroy") == 1; }));
      runUntilIdle();
    }
    plugin_.clearCalls();
    const MonoTime disposedAt = now();
    host_->dispose();
    EXPECT_TRUE(ends(*viewer));
    EXPECT_TRUE(settle([&] { return plugin_.count("destroyVirtual") >= 1; }));
    EXPECT_LT(now() - disposedAt, seconds(90)) << "not left to the park timer";
    EXPECT_TRUE(viewer->controlsWith("error").empty()) << "no busy error";
  }
}

TEST_F(VdHostTest, a_connection_still_waiting_when_the_service_is_disposed_gets_no_session) {
  auto first = greeted();
  startCapture(*first, kVirtualCreate);
  const int port = host_->boundPort();
  plugin_.answerNext("destroy", PluginAnswer::held());
  auto waiting = connect();
  waiting->sendHello();
  ASSERT_TRUE(settle([&] { return plugin_.heldCount() == 1; }));

  host_->dispose();
  plugin_.release(PluginAnswer::of());
  EXPECT_TRUE(ends(*waiting));
  EXPECT_TRUE(waiting->frames().empty());

  DisplayViewer late(port);
  late.sendHello();
  EXPECT_TRUE(ends(late)) << "nothing listens after disposal";
  EXPECT_TRUE(late.frames().empty());
}

TEST_F(VdHostTest, a_port_taken_at_start_is_bound_within_ten_seconds_of_being_freed) {
  TakenPort taken;
  host_->dispose();
  host_ = makeHost(taken.port());
  EXPECT_EQ(host_->boundPort(), 0);
  advance(seconds(25));
  EXPECT_EQ(host_->boundPort(), 0) << "retried while the port is still taken";

  taken.release();
  advance(seconds(10));
  ASSERT_EQ(host_->boundPort(), taken.port());
  auto viewer = greeted();
  EXPECT_TRUE(viewer->controlsWith("error").empty());
}

TEST_F(VdHostTest, a_connection_of_another_user_is_closed_without_a_session_while_the_viewer_streams) {
  if (::geteuid() != 0) GTEST_SKIP() << "connecting as nobody through setpriv needs root";
  auto viewer = greeted();
  startCapture(*viewer, kVirtualCreate);
  ASSERT_TRUE(streams(*viewer));

  // Sends a hello as nobody and counts what comes back before the host
  // closes; a session would answer and keep the connection open.
  ProcessOptions intruder;
  intruder.argv = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "bash", "-c",
                   "trap '' PIPE; exec 3<>/dev/tcp/127.0.0.1/\"$1\" || exit 3; printf '%b' \"$2\" >&3; "
                   "timeout 5 cat <&3 | wc -c",
                   "intruder", std::to_string(host_->boundPort()),
                   "\\x2b\\x00\\x00\\x00\\x00{\"op\":\"hello\",\"proto\":2,\"capabilities\":[]}"};
  const ProcessResult result = run(runProcess(intruder));
  ASSERT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_EQ(result.standardOutput, "0\n") << "the host closed at once and said nothing";

  viewer->poll();
  EXPECT_FALSE(viewer->ended());
  EXPECT_FALSE(busyError(*viewer)) << "another user cannot evict the viewer";
  EXPECT_TRUE(streams(*viewer));
}

TEST_F(VdHostTest, text_focus_from_the_plugin_reaches_the_viewer_with_only_true_flags_counted) {
  struct Case {
    const char* name;
    engine::Value arguments;
    VdTextFocusMessage expected;
  };
  const Case cases[] = {
      {"a focused password field", engine::ValueMap{{"active", true}, {"secure", true}, {"multiline", false}},
       {true, true, false}},
      {"a text area", engine::ValueMap{{"active", true}, {"multiline", true}}, {true, false, true}},
      {"flags that are not booleans", engine::ValueMap{{"active", true}, {"secure", 1}, {"multiline", "yes"}},
       {true, false, false}},
      {"no map at all", engine::Value(), {false, false, false}},
  };
  auto viewer = greeted();
  std::size_t sent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plugin_.callApplication("textFocus", c.arguments);
    ASSERT_TRUE(receives(*viewer, "textFocus", ++sent));
    EXPECT_EQ(VdTextFocusMessage::fromJson(viewer->controlsWith("textFocus").back()), c.expected);
  }
}

TEST_F(VdHostTest, local_takeover_stores_the_cover_off_and_tells_the_viewer_even_when_storing_fails) {
  engine::MethodChannel native(engine_.platformMessenger(), test::kVdControlChannel);
  auto viewer = greeted();
  struct Case {
    const char* name;
    bool storeFails;
    bool answeredWithError;
  };
  const Case cases[] = {{"stored", false, false}, {"the preferences refuse the write", true, true}};
  std::size_t sent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stored_.coverScreen = true;
    storeFails_ = c.storeFails;
    std::optional<engine::MethodResponse> answer;
    native.invokeMethod("localTakeover", {}, [&](engine::MethodResponse response) { answer = std::move(response); });
    ASSERT_TRUE(receives(*viewer, "localTakeover", ++sent));
    ASSERT_TRUE(settle([&] { return answer.has_value(); }));
    EXPECT_EQ(answer->isError(), c.answeredWithError);
    EXPECT_EQ(storedCovers_.back(), false);
    EXPECT_EQ(stored_.coverScreen, c.storeFails);
  }

  std::optional<engine::MethodResponse> unknown;
  native.invokeMethod("somethingElse", {}, [&](engine::MethodResponse response) { unknown = std::move(response); });
  ASSERT_TRUE(settle([&] { return unknown.has_value(); }));
  EXPECT_FALSE(unknown->isError());
  EXPECT_FALSE(unknown->isNotImplemented()) << "answered with nothing";
}

}  // namespace
}  // namespace vessa
