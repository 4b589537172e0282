#pragma once

// What the display plugin's tests share: X servers of their own, the plugin
// registered on a real engine and driven from the application's end of its
// channels, and a main loop spun until something happens.

#include <fcntl.h>
#include <glib.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/event_channel.h"
#include "engine/messenger.h"
#include "engine/method_channel.h"
#include "engine/plugin_registry.h"
#include "virtual_display/virtual_display_plugin.h"

namespace vessa::runner::test {

using namespace std::chrono_literals;

// Runs the default main context until `done` or `limit`; false on time out.
inline bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

inline void spinFor(std::chrono::milliseconds span) {
  spinUntil([] { return false; }, span);
}

// An environment variable set, or removed, for the object's life.
class ScopedVariable {
 public:
  ScopedVariable(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vd-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline bool processAlive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// Processes of this name whose environment names this display.
inline int processesOnDisplay(const std::string& program, const std::string& display) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    if (!(comm >> name) || name != program) continue;
    std::ifstream environ(entry.path() / "environ", std::ios::binary);
    std::string variable;
    while (std::getline(environ, variable, '\0')) {
      if (variable == "DISPLAY=" + display) ++count;
    }
  }
  return count;
}

// Runs a command line through sh; its exit status.
inline int shell(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The folder GStreamer loads `plugin` from; empty when it is not installed.
inline std::string gstPluginFolderOf(const char* plugin) {
  gst_init(nullptr, nullptr);
  GstPlugin* found = gst_registry_find_plugin(gst_registry_get(), plugin);
  if (found == nullptr) return {};
  std::string folder = std::filesystem::path(gst_plugin_get_filename(found)).parent_path().string();
  gst_object_unref(found);
  return folder;
}

struct ChildRun {
  int status = -1;
  std::string output;
};

// This test binary again, filtered to `filter`, with `environment` set and
// a plugin folder of its own in `folder` that lacks the `hidden` files of
// the system's, so GStreamer there never finds them.
inline ChildRun runWithPluginsHidden(const TempFolder& folder, const std::vector<std::string>& hidden,
                                     const std::string& environment, const std::string& filter) {
  std::filesystem::path plugins = folder.path() / "plugins";
  std::filesystem::create_directories(plugins);
  for (const auto& entry : std::filesystem::directory_iterator(gstPluginFolderOf("coreelements"))) {
    std::string file = entry.path().filename().string();
    if (std::find(hidden.begin(), hidden.end(), file) != hidden.end()) continue;
    std::filesystem::create_symlink(entry.path(), plugins / file);
  }
  std::string log = (folder.path() / "child.log").string();
  ChildRun run;
  run.status = shell("env -u GST_PLUGIN_PATH " + environment + " GST_PLUGIN_SYSTEM_PATH=" + plugins.string() +
                     " GST_REGISTRY=" + (folder.path() / "registry.bin").string() + " /proc/" +
                     std::to_string(::getpid()) + "/exe --gtest_filter=" + filter + " >" + log + " 2>&1");
  std::ifstream output(log);
  run.output.assign(std::istreambuf_iterator<char>(output), std::istreambuf_iterator<char>());
  return run;
}

// An X server of the test's own without a cookie, on a given number or the
// first free one.
class TestXServer {
 public:
  explicit TestXServer(std::optional<int> number = std::nullopt, std::string screen = "1280x1024x24") {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(pipeFds[0]);
      int devnull = ::open("/dev/null", O_RDWR);
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
      std::string fd = std::to_string(pipeFds[1]);
      std::string display = number ? ":" + std::to_string(*number) : std::string();
      if (number) {
        ::execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                 "-nolisten", "tcp", "-noreset", nullptr);
      } else {
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                 "-noreset", nullptr);
      }
      ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string line;
    char c = 0;
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(pipeFds[0]);
    if (line.empty()) {
      stop();
      throw std::runtime_error("test X server did not start");
    }
    name_ = ":" + line;
  }
  ~TestXServer() { stop(); }
  TestXServer(const TestXServer&) = delete;
  TestXServer& operator=(const TestXServer&) = delete;

  const std::string& name() const { return name_; }

 private:
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  pid_t pid_ = -1;
  std::string name_;
};

// The plugin on a real engine, called from the application's end.
class PluginHarness {
 public:
  PluginHarness() : engine_(std::make_unique<engine::Engine>()) {
    plugin_ = virtual_display_plugin_register_with_registry(engine_->plugins());
    control_ = std::make_unique<engine::MethodChannel>(engine_->appMessenger(), "vessa.vd/control");
  }
  ~PluginHarness() { dispose(); }
  PluginHarness(const PluginHarness&) = delete;
  PluginHarness& operator=(const PluginHarness&) = delete;

  // Starts the call; the response lands in the returned slot.
  std::shared_ptr<std::optional<engine::MethodResponse>> start(std::string method, engine::Value arguments = {}) {
    auto slot = std::make_shared<std::optional<engine::MethodResponse>>();
    control_->invokeMethod(std::move(method), std::move(arguments),
                           [slot](engine::MethodResponse response) { *slot = std::move(response); });
    return slot;
  }

  engine::MethodResponse call(std::string method, engine::Value arguments = {},
                              std::chrono::milliseconds limit = 30s) {
    auto slot = start(std::move(method), std::move(arguments));
    if (!spinUntil([&] { return slot->has_value(); }, limit)) throw std::runtime_error("no answer in time");
    return std::move(**slot);
  }

  void listenFrames() {
    frames_ = std::make_unique<engine::EventChannel>(engine_->appMessenger(), "vessa.vd/frames");
    subscription_ = frames_->listen({}, [this](const engine::Value& event) {
      if (const auto* bytes = event.getIf<engine::Bytes>()) received.push_back(*bytes);
    });
  }

  const PluginState& state() const {
    auto plugin = plugin_.lock();
    if (!plugin) throw std::runtime_error("plugin gone");
    return plugin->state();
  }
  // For a capture this machine cannot make (a portal cast), set by hand.
  PluginState& mutableState() {
    auto plugin = plugin_.lock();
    if (!plugin) throw std::runtime_error("plugin gone");
    return plugin->state();
  }

  // The application's end of the same engine, for channels and textures
  // beyond the control channel.
  engine::Engine& engine() {
    if (!engine_) throw std::runtime_error("engine gone");
    return *engine_;
  }
  std::shared_ptr<VirtualDisplayPlugin> plugin() const { return plugin_.lock(); }

  // The registry's end, as the program's exit runs it.
  void dispose() {
    subscription_ = {};
    frames_.reset();
    control_.reset();
    engine_.reset();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  std::vector<engine::Bytes> received;

 private:
  std::unique_ptr<engine::Engine> engine_;
  std::weak_ptr<VirtualDisplayPlugin> plugin_;
  std::unique_ptr<engine::MethodChannel> control_;
  std::unique_ptr<engine::EventChannel> frames_;
  engine::EventSubscription subscription_;
};

inline engine::Value virtualCreate(int width, int height, double scale = 1, int fps = 30) {
  return engine::Value(engine::ValueMap{{"mode", "virtual"}, {"w", width}, {"h", height}, {"scale", scale}, {"fps", fps}});
}

inline std::string errorMessage(const engine::MethodResponse& response) {
  return response.isError() ? response.error().message : std::string("(no error)");
}

}  // namespace vessa::runner::test
