#include "virtual_display/vd_headless_display.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>

#include "virtual_display/vd_capture_pipeline.h"
#include "virtual_display/vd_gst_owned.h"

namespace vessa::runner {

namespace {

constexpr int readyAttemptLimit = 50;
constexpr guint readyAttemptIntervalMs = 100;
constexpr char cookieName[] = "MIT-MAGIC-COOKIE-1";

std::string displayNameOf(int number) { return ":" + std::to_string(number); }

// An X server whose lock file names a live process holds the number even
// when it refuses this program's connection (another user's, or one with a
// cookie of its own).
bool lockHeldByLiveServer(int number) {
  std::ifstream lock("/tmp/.X" + std::to_string(number) + "-lock");
  long pid = 0;
  if (!(lock >> pid) || pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The server's -auth file holds one wildcard entry: any address, any
// number, this cookie.
void appendCounted(std::string& out, std::string_view field) {
  out.push_back(static_cast<char>((field.size() >> 8) & 0xff));
  out.push_back(static_cast<char>(field.size() & 0xff));
  out.append(field);
}

// A 0700 folder of this user's runtime directory; empty when it cannot be
// made private.
std::string privateAuthDirectory() {
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  std::string base = runtime != nullptr && *runtime != '\0' ? runtime : g_get_user_runtime_dir();
  std::string directory = base + "/vessalink";
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat info {};
  if (::lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return {};
  if ((info.st_mode & 0777) != 0700 && ::chmod(directory.c_str(), 0700) != 0) return {};
  return directory;
}

// Writes a fresh cookie to a new 0600 file; false when it cannot.
bool writeCookieFile(HeadlessServer& server, int number) {
  std::string directory = privateAuthDirectory();
  if (directory.empty()) return false;
  std::string cookie(16, '\0');
  if (::getrandom(cookie.data(), cookie.size(), 0) != static_cast<ssize_t>(cookie.size())) return false;
  std::string path = directory + "/xvfb-" + std::to_string(number) + "-XXXXXX";
  int fd = g_mkstemp_full(path.data(), O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::string entry;
  entry.push_back(static_cast<char>(0xff));
  entry.push_back(static_cast<char>(0xff));
  appendCounted(entry, "");
  appendCounted(entry, std::to_string(number));
  appendCounted(entry, cookieName);
  appendCounted(entry, cookie);
  bool written = ::write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
  ::close(fd);
  if (!written) {
    ::unlink(path.c_str());
    return false;
  }
  server.authFile = path;
  server.cookie = std::move(cookie);
  return true;
}

// Presents the cookie for this one connection only: the authorization Xlib
// is given is process-wide, and other connections keep their own.
Display* openWithCookie(const std::string& name, const std::string& cookie) {
  XSetAuthorization(const_cast<char*>(cookieName), static_cast<int>(std::strlen(cookieName)),
                    const_cast<char*>(cookie.data()), static_cast<int>(cookie.size()));
  Display* display = XOpenDisplay(name.c_str());
  XSetAuthorization(nullptr, 0, nullptr, 0);
  return display;
}

// Every client of this uid now connects over the local socket without the
// cookie: the window manager, the terminal, the X image source.
void admitThisUser(Display* display) {
  struct passwd* entry = ::getpwuid(::getuid());
  if (entry == nullptr) return;
  char type[] = "localuser";
  XServerInterpretedAddress address{};
  address.type = type;
  address.typelength = static_cast<int>(std::strlen(type));
  address.value = entry->pw_name;
  address.valuelength = static_cast<int>(std::strlen(entry->pw_name));
  XHostAddress host{};
  host.family = FamilyServerInterpreted;
  host.length = sizeof(address);
  host.address = reinterpret_cast<char*>(&address);
  XAddHost(display, &host);
  XSync(display, False);
}

// Untracked: never signalled, and reaped by GLib when they end.
void startOnDisplay(const char* program, const std::string& displayName) {
  GStringPtr path(g_find_program_in_path(program));
  if (!path) return;
  GStrvPtr environment(g_environ_setenv(g_get_environ(), "DISPLAY", displayName.c_str(), TRUE));
  gchar* argv[] = {path.get(), nullptr};
  g_spawn_async(nullptr, argv, environment.get(),
                static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr,
                nullptr, nullptr);
}

// The terminal starts once the window manager owns the screen (the WM_S0
// selection), or after about 5 s without one.
constexpr int windowManagerAttemptLimit = 100;
constexpr guint windowManagerAttemptIntervalMs = 50;

bool windowManagerOwnsScreen(Display* display) {
  return XGetSelectionOwner(display, XInternAtom(display, "WM_S0", False)) != 0;
}

void stopWaitingForWindowManager(HeadlessServer& server) {
  if (server.windowManagerTimer != 0) g_source_remove(server.windowManagerTimer);
  server.windowManagerTimer = 0;
  server.windowManagerAttempts = 0;
  server.windowManagerProbe.reset();
}

void startDesktop(PluginState& state, const std::string& displayName) {
  HeadlessServer& server = state.headless;
  const bool managed = [&] {
    GStringPtr path(g_find_program_in_path("openbox"));
    return path != nullptr;
  }();
  startOnDisplay("openbox", displayName);
  if (managed) server.windowManagerProbe.reset(XOpenDisplay(displayName.c_str()));
  if (!server.windowManagerProbe) {
    startOnDisplay("xterm", displayName);
    return;
  }
  server.windowManagerAttempts = 0;
  server.windowManagerTimer = g_timeout_add(
      windowManagerAttemptIntervalMs,
      [](gpointer data) -> gboolean {
        auto& state = *static_cast<PluginState*>(data);
        HeadlessServer& server = state.headless;
        const bool owned = windowManagerOwnsScreen(server.windowManagerProbe.get());
        if (!owned && ++server.windowManagerAttempts < windowManagerAttemptLimit) return G_SOURCE_CONTINUE;
        server.windowManagerTimer = 0;
        server.windowManagerProbe.reset();
        startOnDisplay("xterm", state.virtualDisplayName);
        return G_SOURCE_REMOVE;
      },
      &state);
}

void forgetServer(PluginState& state) {
  HeadlessServer& server = state.headless;
  if (!server.authFile.empty()) ::unlink(server.authFile.c_str());
  server.authFile.clear();
  server.cookie.clear();
  if (server.readyTimer != 0) g_source_remove(server.readyTimer);
  server.readyTimer = 0;
  server.readyAttempts = 0;
  stopWaitingForWindowManager(server);
  state.xvfbPid = 0;
  state.virtualDisplayName.clear();
  state.virtualDisplay = CaptureTarget{};
}

void onServerExit(GPid pid, gint, gpointer data) {
  auto& state = *static_cast<PluginState*>(data);
  g_spawn_close_pid(pid);
  if (state.xvfbPid != pid) return;
  state.headless.childWatch = 0;
  auto waiting = std::move(state.headless.onExit);
  state.headless.onExit.clear();
  // A server that dies while starting answers its start at once.
  auto starting = std::move(state.headless.onReady);
  state.headless.onReady = nullptr;
  forgetServer(state);
  if (starting) starting(false);
  for (auto& done : waiting) done();
}

// One attempt; true once the server took the connection or the start is over.
bool tryFirstConnection(PluginState& state) {
  HeadlessServer& server = state.headless;
  std::string name = displayNameOf(std::atoi(state.virtualDisplayName.c_str() + 1));
  Display* display = openWithCookie(name, server.cookie);
  ++server.readyAttempts;
  if (display == nullptr && server.readyAttempts < readyAttemptLimit) return false;
  server.readyTimer = 0;
  if (display != nullptr) {
    admitThisUser(display);
    state.xDisplay.reset(display);
  }
  auto starting = std::move(server.onReady);
  server.onReady = nullptr;
  if (starting) starting(display != nullptr);
  return true;
}

void launchServer(PluginState& state, const CaptureTarget& requested, std::function<void(HeadlessStart)> done) {
  GStringPtr program(g_find_program_in_path("Xvfb"));
  if (!program) {
    done({"Xvfb is required for a headless virtual display", {}});
    return;
  }
  std::string displayName = freeHeadlessDisplayName();
  if (displayName.empty()) {
    done({"no free X display number", {}});
    return;
  }
  int number = std::atoi(displayName.c_str() + 1);
  if (!writeCookieFile(state.headless, number)) {
    done({"cannot write the headless display's authorization file", {}});
    return;
  }
  std::string screen = std::to_string(requested.pixelWidth) + "x" + std::to_string(requested.pixelHeight) + "x24";
  const char* argv[] = {program.get(),   displayName.c_str(), "-screen", "0",      screen.c_str(), "-nolisten",
                        "tcp",           "-noreset",          "-auth",   state.headless.authFile.c_str(), nullptr};
  GPid pid = 0;
  GError* spawnError = nullptr;
  // The server ends with the program even when the program is killed, so
  // no desktop of ours outlives it; its terminal and window manager follow
  // when their connection drops.
  const GSpawnChildSetupFunc endWithParent = [](gpointer) { ::prctl(PR_SET_PDEATHSIG, SIGTERM); };
  bool spawned = g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, endWithParent,
                               nullptr, &pid, &spawnError);
  GErrorPtr error(spawnError);
  if (!spawned) {
    std::string message = error ? error->message : "Xvfb failed to start";
    forgetServer(state);
    done({message, {}});
    return;
  }
  state.xvfbPid = pid;
  state.virtualDisplayName = displayName;
  state.headless.childWatch = g_child_watch_add(pid, onServerExit, &state);
  state.headless.readyAttempts = 0;
  state.headless.onReady = [&state, requested, displayName, done = std::move(done)](bool ready) mutable {
    if (!ready) {
      stopVirtualDisplay(state, [done = std::move(done)] { done({"Xvfb did not become ready", {}}); });
      return;
    }
    state.virtualDisplay = requested;
    startDesktop(state, displayName);
    done({{}, displayName});
  };
  if (tryFirstConnection(state)) return;
  state.headless.readyTimer = g_timeout_add(
      readyAttemptIntervalMs,
      [](gpointer data) -> gboolean {
        return tryFirstConnection(*static_cast<PluginState*>(data)) ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
      },
      &state);
}

}  // namespace

std::string freeHeadlessDisplayName() {
  for (int number = firstHeadlessDisplay; number <= lastHeadlessDisplay; ++number) {
    std::string name = displayNameOf(number);
    if (Display* display = XOpenDisplay(name.c_str())) {
      XCloseDisplay(display);
      continue;
    }
    if (lockHeldByLiveServer(number)) continue;
    return name;
  }
  return {};
}

void startOrReuseVirtualDisplay(PluginState& state, const CaptureTarget& requested,
                                std::function<void(HeadlessStart)> done) {
  if (state.xvfbPid != 0 && !state.headless.onReady && state.virtualDisplay.pixelWidth == requested.pixelWidth &&
      state.virtualDisplay.pixelHeight == requested.pixelHeight) {
    done({{}, state.virtualDisplayName});
    return;
  }
  if (state.xvfbPid != 0) {
    // The old server's number is free again only once it has exited.
    stopVirtualDisplay(state, [&state, requested, done = std::move(done)]() mutable {
      launchServer(state, requested, std::move(done));
    });
    return;
  }
  launchServer(state, requested, std::move(done));
}

void stopVirtualDisplay(PluginState& state, std::function<void()> done) {
  if (state.capture.isVirtual) stopCapture(state);
  if (state.xvfbPid == 0) {
    forgetServer(state);
    done();
    return;
  }
  // No connection of ours may outlive the server: Xlib ends the process
  // when a server goes away under one.
  stopWaitingForWindowManager(state.headless);
  state.headless.onExit.push_back(std::move(done));
  if (state.headless.onExit.size() == 1) ::kill(state.xvfbPid, SIGTERM);
}

void stopVirtualDisplayNow(PluginState& state) {
  if (state.capture.isVirtual) stopCapture(state);
  if (state.xvfbPid == 0) {
    forgetServer(state);
    return;
  }
  pid_t pid = state.xvfbPid;
  if (state.headless.childWatch != 0) g_source_remove(state.headless.childWatch);
  state.headless.childWatch = 0;
  stopWaitingForWindowManager(state.headless);
  ::kill(pid, SIGTERM);
  // Bounded: a server that ignores SIGTERM is killed after 3 s.
  int status = 0;
  for (int waited = 0; ::waitpid(pid, &status, WNOHANG) == 0; waited += 10) {
    if (waited == 3000) ::kill(pid, SIGKILL);
    g_usleep(10'000);
  }
  g_spawn_close_pid(pid);
  state.headless.onReady = nullptr;
  auto waiting = std::move(state.headless.onExit);
  state.headless.onExit.clear();
  forgetServer(state);
  for (auto& done : waiting) done();
}

}  // namespace vessa::runner
