#include "vd_tests/plugin_test_fixture.h"

#include <sys/stat.h>

#include <X11/Xlib.h>

#include "virtual_display/vd_headless_display.h"

namespace vessa::runner::test {
namespace {

using engine::Value;
using engine::ValueMap;

bool xDisplayOpens(const std::string& name) {
  Display* display = XOpenDisplay(name.c_str());
  if (display == nullptr) return false;
  XCloseDisplay(display);
  return true;
}

TEST(HeadlessDisplay, same_pixel_size_reuses_the_server_and_another_size_replaces_it) {
  PluginHarness plugin;
  ASSERT_TRUE(plugin.call("create", virtualCreate(640, 400, 2)).isSuccess());
  pid_t first = plugin.state().xvfbPid;
  std::string name = plugin.state().virtualDisplayName;
  ASSERT_NE(first, 0);
  ASSERT_TRUE(spinUntil([&] { return processesOnDisplay("xterm", name) == 1; }, 10s));

  // 1280x800 at scale 1 is the same 1280x800 pixels.
  auto reuse = plugin.call("create", virtualCreate(1280, 800, 1));
  ASSERT_TRUE(reuse.isSuccess()) << errorMessage(reuse);
  EXPECT_EQ(plugin.state().xvfbPid, first);
  EXPECT_EQ(reuse.value().get<ValueMap>()["scale"], Value(1.0));
  // The server keeps the logical size it was started with.
  EXPECT_EQ(plugin.state().virtualDisplay.width, 640);
  spinFor(1s);
  EXPECT_EQ(processesOnDisplay("xterm", name), 1);

  auto other = plugin.call("create", virtualCreate(800, 600));
  ASSERT_TRUE(other.isSuccess()) << errorMessage(other);
  EXPECT_NE(plugin.state().xvfbPid, first);
  EXPECT_FALSE(processAlive(first));
  // The old one had exited, so its number was free again.
  EXPECT_EQ(plugin.state().virtualDisplayName, name);
}

TEST(HeadlessDisplay, takes_the_next_number_when_ninety_is_held) {
  TestXServer held(firstHeadlessDisplay);
  PluginHarness plugin;
  ASSERT_TRUE(plugin.call("create", virtualCreate(320, 240)).isSuccess());
  EXPECT_EQ(plugin.state().virtualDisplayName, ":91");
  EXPECT_EQ(plugin.state().captureDisplayName, ":91");
}

TEST(HeadlessDisplay, destroy_keeps_the_server_and_destroy_virtual_ends_it) {
  PluginHarness plugin;
  ASSERT_TRUE(plugin.call("create", virtualCreate(320, 240)).isSuccess());
  pid_t server = plugin.state().xvfbPid;
  std::string authFile = plugin.state().headless.authFile;

  ASSERT_TRUE(plugin.call("destroy").isSuccess());
  EXPECT_FALSE(plugin.state().capturePipeline);
  EXPECT_FALSE(plugin.state().xDisplay);
  EXPECT_TRUE(processAlive(server));

  ASSERT_TRUE(plugin.call("destroyVirtual").isSuccess());
  EXPECT_FALSE(processAlive(server));
  EXPECT_EQ(plugin.state().xvfbPid, 0);
  EXPECT_TRUE(plugin.state().virtualDisplayName.empty());
  EXPECT_FALSE(std::filesystem::exists(authFile));
}

TEST(HeadlessDisplay, only_this_user_reaches_the_server) {
  TempFolder runtime;
  ScopedVariable variable("XDG_RUNTIME_DIR", runtime.path().string());
  PluginHarness plugin;
  ASSERT_TRUE(plugin.call("create", virtualCreate(320, 240)).isSuccess());
  std::string name = plugin.state().virtualDisplayName;
  std::filesystem::path authFile = plugin.state().headless.authFile;

  struct stat folder {}, file {};
  ASSERT_EQ(::stat(authFile.parent_path().c_str(), &folder), 0);
  ASSERT_EQ(::stat(authFile.c_str(), &file), 0);
  EXPECT_EQ(authFile.parent_path(), runtime.path() / "vessalink");
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(file.st_mode & 0777, 0600u);

  // This uid connects without the cookie; another one does not.
  EXPECT_TRUE(xDisplayOpens(name));
  EXPECT_EQ(shell("XAUTHORITY=/dev/null xdpyinfo -display " + name + " >/dev/null 2>&1"), 0);
  if (::getuid() == 0 && shell("command -v setpriv >/dev/null") == 0) {
    EXPECT_NE(shell("setpriv --reuid=nobody --regid=nogroup --clear-groups env XAUTHORITY=/dev/null xdpyinfo -display " +
                    name + " >/dev/null 2>&1"),
              0);
  }
}

TEST(HeadlessDisplay, missing_or_silent_server_fails_the_create_while_the_loop_keeps_running) {
  TempFolder bin;
  std::filesystem::path fake = bin.path() / "fake";
  std::filesystem::create_directories(fake);
  {
    std::ofstream script(fake / "Xvfb");
    script << "#!/bin/sh\nexec sleep 60\n";
  }
  std::filesystem::permissions(fake / "Xvfb", std::filesystem::perms::owner_all);

  struct Case {
    std::string path;
    std::string message;
  };
  for (const Case& c : {Case{(bin.path() / "empty").string(), "Xvfb is required for a headless virtual display"},
                        Case{fake.string() + ":/usr/bin:/bin", "Xvfb did not become ready"}}) {
    SCOPED_TRACE(c.message);
    ScopedVariable path("PATH", c.path);
    PluginHarness plugin;
    int ticks = 0;
    guint timer = g_timeout_add(
        50, [](gpointer data) -> gboolean { return ++*static_cast<int*>(data), G_SOURCE_CONTINUE; }, &ticks);
    auto response = plugin.call("create", virtualCreate(320, 240));
    g_source_remove(timer);
    ASSERT_TRUE(response.isError());
    EXPECT_EQ(response.error().code, "create_failed");
    EXPECT_EQ(response.error().message, c.message);
    EXPECT_EQ(plugin.state().xvfbPid, 0);
    if (c.message == "Xvfb did not become ready") {
      // Five seconds of waiting; a loop blocked by it would have ticked once.
      EXPECT_GT(ticks, 40);
    }
  }
}

}  // namespace
}  // namespace vessa::runner::test
