/*
 * Gives a test its own D-Bus session bus, secret service and X display, each run as a child
 * process with its files in a temporary directory. A process is started through spawn(), which
 * ties its life to the test's, and stopped through stopProcess(). The bus and the display count as
 * up once they print an address or display number on a pipe; the keyring prints none, so it is
 * polled over the bus until its state matches the setup. The bus must therefore be running before
 * the keyring starts. Changes to the test's own environment go through ScopedEnvironment, which
 * undoes them later.
 */
#include "support/private_keyring.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

extern char** environ;

namespace vessa::test {
namespace {

// Bounds both the wait for a daemon's first line and the wait for the keyring to answer.
constexpr auto startLimit = std::chrono::seconds(20);

// Keeps an unset variable (nullopt) apart from one set to an empty string, so that restoring can
// tell them apart.
std::optional<std::string> currentValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void assign(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

// Supplies daemon logs for error messages; a file that cannot be opened gives an empty string
// instead of a second error.
std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The inherited environment with some variables replaced or dropped.
std::vector<std::string> childEnvironment(const std::vector<std::pair<std::string, std::string>>& replaced,
                                          const std::vector<std::string>& dropped) {
  // Inherited entries whose name is replaced are left out before the new ones are appended, so a
  // name does not end up in the block twice. With HOME replaced, the inherited HOME entry is
  // skipped and the new one is added at the end.
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    auto name = text.substr(0, text.find('='));
    bool skip = std::find(dropped.begin(), dropped.end(), name) != dropped.end();
    for (const auto& [replacedName, value] : replaced) skip = skip || replacedName == name;
    if (!skip) entries.push_back(std::move(text));
  }
  for (const auto& [name, value] : replaced) entries.push_back(name + "=" + value);
  return entries;
}

// The child gets SIGTERM when the test process dies, so a crashed test
// leaves no daemon behind.
pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment, int input,
            int output, int errors) {
  // Looked up in the test's own PATH before the fork, so a program that is not installed becomes a
  // clear exception here and not a bare exit status of the child.
  gchar* found = g_find_program_in_path(arguments[0].c_str());
  if (found == nullptr) {
    throw std::runtime_error("private keyring: " + arguments[0] + " is not installed (install dbus and gnome-keyring)");
  }
  const std::string program = found;
  g_free(found);
  // Everything the child needs is built before fork: after it, only
  // async-signal-safe calls.
  std::vector<char*> argv;
  // The pointers refer to the caller's strings, which outlive the fork and exec; execve does not
  // write to them, hence the const_cast.
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  // Taken before the fork so that the child can compare it with its parent afterwards.
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("private keyring: fork failed: " + std::string(std::strerror(errno)));
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal covers a parent that dies after prctl. If it died before, the child already
    // has another parent and would get no signal, so it exits at once.
    if (::getppid() != parent) ::_exit(127);
    ::signal(SIGPIPE, SIG_DFL);
    // The copies on 0, 1 and 2 survive exec, while descriptors opened with O_CLOEXEC close there.
    // Other descriptors without that flag are inherited, which the display's start relies on.
    if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0 || ::dup2(errors, STDERR_FILENO) < 0) {
      ::_exit(127);
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  // An exec that fails shows up as exit status 127 of the child, not as an error here; callers
  // notice it when the expected output or answer fails to come.
  return pid;
}

// Asks with SIGTERM, waits up to five seconds, then uses SIGKILL. The process is reaped either way
// and pid becomes -1, so a second call, such as the destructor's after an explicit stop, does
// nothing.
void stopProcess(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Zero means the child is still running. Its pid once it has ended, or -1 when there is no such
  // child to wait for, leaves the loop.
  while (::waitpid(pid, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid = -1;
}

// The first line a starting daemon writes to `fd` (which this closes), or
// nullopt when none came within the start limit.
std::optional<std::string> firstLineOf(int fd) {
  // Text after the first newline that came in the same read is dropped, since the descriptor is
  // closed before returning.
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + startLimit;
  while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    // The short poll brings the loop back to its deadline check ten times a second even when the
    // daemon stays silent.
    if (::poll(&ready, 1, 100) <= 0) continue;
    char buffer[512];
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    // End of file means that every write end is closed, usually because the daemon died. Callers
    // close their own copy of the write end first, or this would not be seen until the limit.
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  auto end = text.find('\n');
  if (end == std::string::npos) return std::nullopt;
  return text.substr(0, end);
}

int openLog(const std::filesystem::path& path) {
  // Append mode keeps the output of an earlier run when the keyring is started again in the same
  // directory.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("private keyring: cannot open " + path.string());
  return fd;
}

// Calls on a private context, so nothing GDBus queues lands on the test's loop.
class PrivateBusConnection {
 public:
  // A failed connection does not throw; connected() reports it, and call() must not be used then.
  // The context becomes the thread's default, so the object has to be destroyed on the same
  // thread, after any context pushed later has been popped.
  explicit PrivateBusConnection(const std::string& address) : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (error != nullptr) g_error_free(error);
  }
  ~PrivateBusConnection() {
    if (connection_ != nullptr) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    // Runs what closing the connection left queued while the context still exists; popping and
    // releasing it come last.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  PrivateBusConnection(const PrivateBusConnection&) = delete;
  PrivateBusConnection& operator=(const PrivateBusConnection&) = delete;

  bool connected() const { return connection_ != nullptr; }

  // The reply of a call, or null when it failed.
  GVariant* call(const char* path, const char* interface, const char* method, GVariant* parameters) {
    // Without auto-start a probe cannot make the bus launch a secret service by itself. The
    // timeout is one second, and a floating parameters value is consumed by the call. The caller
    // must unref the reply.
    return g_dbus_connection_call_sync(connection_, "org.freedesktop.secrets", path, interface, method, parameters,
                                       nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr);
  }

 private:
  GMainContext* context_;
  GDBusConnection* connection_ = nullptr;
};

// True once the keyring answers and, when `setup` asks for one, the default
// collection exists and is unlocked.
bool keyringAnswers(const std::string& address, KeyringSetup setup) {
  // A fresh connection for each probe, so a failed attempt leaves nothing behind for the next one.
  PrivateBusConnection bus(address);
  if (!bus.connected()) return false;
  GVariant* alias = bus.call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias",
                             g_variant_new("(s)", "default"));
  if (alias == nullptr) return false;
  const char* collection = nullptr;
  // The & in the format borrows the string from the reply, so it is copied into path before the
  // reply is released.
  g_variant_get(alias, "(&o)", &collection);
  std::string path = collection;
  g_variant_unref(alias);
  // The service answers "/" for an alias that names no collection. That is the wanted state for
  // this setup, and means "not ready yet" for the others.
  if (setup == KeyringSetup::noDefaultCollection) return path == "/";
  if (path == "/") return false;
  GVariant* locked = bus.call(path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                              g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"));
  if (locked == nullptr) return false;
  GVariant* value = nullptr;
  // The reply wraps the property in a variant, so there are two values to release: the inner
  // boolean and the outer tuple.
  g_variant_get(locked, "(v)", &value);
  bool isLocked = g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(locked);
  return !isLocked;
}

}  // namespace

ScopedEnvironment::~ScopedEnvironment() {
  // Newest first, so a variable set more than once gets back its oldest value. After changing A
  // from 1 to 2 and then to 3, the saved values are 1 and 2; undoing sets 2, then 1.
  for (auto saved = saved_.rbegin(); saved != saved_.rend(); ++saved) assign(saved->first, saved->second);
}

// The old value is saved before the change, and each call adds an entry even for a name saved
// before.
void ScopedEnvironment::set(const std::string& name, const std::optional<std::string>& value) {
  saved_.emplace_back(name, currentValue(name));
  assign(name, value);
}

NoSessionBus::NoSessionBus() {
  // Removes the ways GLib finds a session bus: the address itself, the displays used for
  // autolaunch, and the socket in the runtime directory, which now points to a directory of this
  // object.
  environment_.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  environment_.set("DISPLAY", std::nullopt);
  environment_.set("WAYLAND_DISPLAY", std::nullopt);
  environment_.set("XDG_RUNTIME_DIR", runtimeDirectory_.path().string());
  // GLib remembers the runtime directory of its first look, so make sure no
  // bus is found through an older one either.
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  if (address != nullptr) {
    std::string found = address;
    g_free(address);
    // An address alone does not prove that a bus is there, so the check tries to connect. One that
    // answers would let the test reach a real session, hence the exception.
    if (PrivateBusConnection(found).connected()) {
      throw std::runtime_error("no session bus: one is still reachable at " + found);
    }
  }
}

// Prepares the socket and service directories, writes the configuration, starts dbus-daemon and
// waits for its address. The test's own environment changes last, once a bus is known to answer to
// that address.
PrivateSessionBus::PrivateSessionBus(const std::vector<std::string>& startable) {
  auto runtime = directory_ / "run";
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  // Only the named services can start on demand, so a stopped service (the
  // keyring) stays stopped.
  auto services = directory_ / "services";
  std::filesystem::create_directories(services);
  for (const auto& name : startable) {
    const std::filesystem::path installed = "/usr/share/dbus-1/services/" + name + ".service";
    // A missing service file fails here with its path, not later as a call that nothing answers.
    if (!std::filesystem::exists(installed)) {
      throw std::runtime_error("private bus: no D-Bus service file " + installed.string());
    }
    std::filesystem::copy_file(installed, services / installed.filename());
  }
  auto config = directory_ / "bus.conf";
  // unix:dir lets the daemon pick a socket name inside the runtime directory, which is why the
  // address has to be read back. The policy lets any client own names and talk to any other, and
  // servicedir is the one place searched for startable services.
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig>\n  <type>session</type>\n  <listen>unix:dir="
                        << runtime.string()
                        << "</listen>\n  <auth>EXTERNAL</auth>\n  <servicedir>" << services.string()
                        << "</servicedir>\n"
                           "  <policy context=\"default\">\n"
                           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                           "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                           "  </policy>\n</busconfig>\n";
  int address[2];
  // The daemon prints its address on standard output, which is the write end of this pipe.
  if (::pipe2(address, O_CLOEXEC) != 0) throw std::runtime_error("private bus: pipe failed");
  int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int log = openLog(directory_ / "bus.log");
  try {
    // Windows of the services it starts go to X, without an accessibility bus to wait for.
    busProcess_ = spawn({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"},
                        childEnvironment({{"GDK_BACKEND", "x11"}, {"NO_AT_BRIDGE", "1"}}, {"WAYLAND_DISPLAY"}), input,
                        address[1], log);
  } catch (...) {
    ::close(address[0]);
    ::close(address[1]);
    ::close(input);
    ::close(log);
    // The descriptors are plain integers that nothing else closes, so they are released before the
    // exception goes on.
    throw;
  }
  ::close(address[1]);
  ::close(input);
  ::close(log);

  auto line = firstLineOf(address[0]);
  if (!line) {
    stopProcess(busProcess_);
    throw std::runtime_error("private bus: dbus-daemon printed no address: " + fileText(directory_ / "bus.log"));
  }
  // Used word for word as the variable's value; it may carry more than the socket path, such as
  // the bus's guid.
  busAddress_ = *line;
  environment_.set("DBUS_SESSION_BUS_ADDRESS", busAddress_);
}

PrivateSessionBus::~PrivateSessionBus() { stopProcess(busProcess_); }

// Ends the bus abruptly, as a crash would, with no chance to say goodbye to its clients.
// DBUS_SESSION_BUS_ADDRESS keeps naming the dead bus, and the -1 makes the destructor skip it.
void PrivateSessionBus::kill() {
  if (busProcess_ <= 0) return;
  ::kill(busProcess_, SIGKILL);
  ::waitpid(busProcess_, nullptr, 0);
  busProcess_ = -1;
}

namespace {

std::vector<std::string> servicesFor(KeyringSetup setup) {
  // The keyring asks for a new collection's password through the system prompter.
  if (setup != KeyringSetup::unlockedLogin) return {"org.gnome.keyring.SystemPrompter"};
  return {};
}

}  // namespace

PrivateKeyring::PrivateKeyring(KeyringSetup setup) : setup_(setup), bus_(servicesFor(setup)) {
  // A daemon that dies before reading its password must not end the test.
  ::signal(SIGPIPE, SIG_IGN);
  try {
    // The destructor does not run when the constructor throws, so a daemon that started but did
    // not become ready is stopped in the handler.
    startKeyring();
  } catch (...) {
    stopProcess(keyringProcess_);
    throw;
  }
}

PrivateKeyring::~PrivateKeyring() { stopProcess(keyringProcess_); }

void PrivateKeyring::startKeyring() {
  // Does nothing while the daemon runs. After stopKeyring() it starts a new one on the same home
  // and bus, so collections stored on disk are found again.
  if (keyringProcess_ > 0) return;
  auto home = directory_ / "home";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(directory_ / "run");
  std::filesystem::permissions(directory_ / "run", std::filesystem::perms::owner_all);
  // Points the daemon's files and bus at this object's directories and drops the variables that
  // lead to the desktop's display, its keyring or its SSH agent.
  auto environment = childEnvironment({{"HOME", home.string()},
                                       {"XDG_DATA_HOME", (home / "data").string()},
                                       {"XDG_CONFIG_HOME", (home / "config").string()},
                                       {"XDG_CACHE_HOME", (home / "cache").string()},
                                       {"XDG_RUNTIME_DIR", (directory_ / "run").string()},
                                       {"DBUS_SESSION_BUS_ADDRESS", busAddress()}},
                                      {"DISPLAY", "WAYLAND_DISPLAY", "GNOME_KEYRING_CONTROL", "SSH_AUTH_SOCK"});
  int password[2];
  if (::pipe2(password, O_CLOEXEC) != 0) throw std::runtime_error("private keyring: pipe failed");
  int log = openLog(directory_ / "keyring.log");
  try {
    std::vector<std::string> arguments = {"gnome-keyring-daemon", "--foreground", "--components=secrets"};
    // With this flag the daemon reads a password from standard input and unlocks the login
    // collection with it, creating the collection if there is none.
    if (setup_ != KeyringSetup::noDefaultCollection) arguments.emplace_back("--unlock");
    keyringProcess_ = spawn(arguments, environment, password[0], log, log);
  } catch (...) {
    ::close(password[0]);
    ::close(password[1]);
    ::close(log);
    throw;
  }
  ::close(password[0]);
  ::close(log);
  // The daemon reads the password up to the end of its input.
  const std::string_view given = setup_ != KeyringSetup::noDefaultCollection ? privateKeyringPassword : "";
  // The pipe's read end is already closed here, so if the daemon has died the write fails with
  // EPIPE and gives -1, which the size check below turns into an exception with the log.
  ssize_t wrote = given.empty() ? 0 : ::write(password[1], given.data(), given.size());
  ::close(password[1]);
  if (wrote != static_cast<ssize_t>(given.size())) {
    throw std::runtime_error("private keyring: gnome-keyring-daemon did not take its password: " +
                             fileText(directory_ / "keyring.log"));
  }
  waitUntilKeyringAnswers();
}

// Polls every 50 ms and stops early when the daemon exits, so a crash is reported at once and not
// after the full start limit.
void PrivateKeyring::waitUntilKeyringAnswers() {
  auto deadline = std::chrono::steady_clock::now() + startLimit;
  while (!keyringAnswers(busAddress(), setup_)) {
    if (::waitpid(keyringProcess_, nullptr, WNOHANG) == keyringProcess_) {
      // This waitpid has already reaped the child. Forgetting the pid keeps stopProcess from
      // signalling a number the system may have given to another process.
      keyringProcess_ = -1;
      throw std::runtime_error("private keyring: gnome-keyring-daemon exited: " + fileText(directory_ / "keyring.log"));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("private keyring: gnome-keyring-daemon did not answer as set up: " +
                               fileText(directory_ / "keyring.log"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Leaves the bus running, so clients see a session without a secret service until startKeyring()
// is called.
void PrivateKeyring::stopKeyring() { stopProcess(keyringProcess_); }

void PrivateKeyring::lockDefaultCollection() {
  PrivateBusConnection bus(busAddress());
  if (!bus.connected()) throw std::runtime_error("private keyring: the bus does not answer");
  GVariant* alias = bus.call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias",
                             g_variant_new("(s)", "default"));
  if (alias == nullptr) throw std::runtime_error("private keyring: no default collection to lock");
  const char* collection = nullptr;
  g_variant_get(alias, "(&o)", &collection);
  // Copied because the borrowed string goes away with the reply, and the path is needed for the
  // Lock call and its error message.
  const std::string path = collection;
  g_variant_unref(alias);
  const char* paths[] = {path.c_str()};
  GVariant* locked = bus.call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
                              g_variant_new("(@ao)", g_variant_new_objv(paths, 1)));
  if (locked == nullptr) throw std::runtime_error("private keyring: locking " + path + " failed");
  g_variant_unref(locked);
}

namespace {

// The output of xdotool with these arguments, or nullopt when it failed.
std::optional<std::string> xdotool(const std::vector<std::string>& arguments) {
  std::vector<char*> argv{const_cast<char*>("xdotool")};
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  gchar* output = nullptr;
  gint status = 0;
  GError* error = nullptr;
  // Runs with the test's own environment, so it acts on the display that PrivateDisplay put into
  // DISPLAY.
  const bool ran = g_spawn_sync(nullptr, argv.data(), nullptr, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                                nullptr, nullptr, &output, nullptr, &status, &error);
  if (!ran) {
    std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("private display: xdotool did not run (install xdotool): " + message);
  }
  std::string text = output == nullptr ? "" : output;
  g_free(output);
  // A program that ran but exited with an error gives nullopt, as a search without a match does;
  // one that could not be run at all throws above.
  if (!g_spawn_check_wait_status(status, nullptr)) return std::nullopt;
  return text;
}

std::optional<std::string> visibleWindowOf(const std::string& windowClass) {
  auto found = xdotool({"search", "--onlyvisible", "--class", windowClass});
  if (!found || found->empty()) return std::nullopt;
  // The search prints one window id per line and the first is used: "41" and "57" on two lines
  // give "41".
  return found->substr(0, found->find('\n'));
}

// Tests the condition before the clock, so even a zero limit gets one try. The limit is not
// checked during a round, so a slow one can run past it.
bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

}  // namespace

PrivateDisplay::PrivateDisplay() {
  int number[2];
  if (::pipe2(number, O_CLOEXEC) != 0) throw std::runtime_error("private display: pipe failed");
  int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int log = openLog(directory_ / "xvfb.log");
  // Xvfb writes the display number to fd 3 once it takes clients.
  int shared = ::dup(number[1]);
  try {
    // The duplicated descriptor lacks the close-on-exec flag, so Xvfb inherits it under the same
    // number that is passed here. The pipe's original write end closes at exec.
    serverProcess_ = spawn({"Xvfb", "-displayfd", std::to_string(shared), "-screen", "0", "1280x1024x24",
                            "-nolisten", "tcp"},
                           childEnvironment({}, {}), input, log, log);
  } catch (...) {
    for (int fd : {number[0], number[1], input, log, shared}) ::close(fd);
    throw;
  }
  // The read end stays open for firstLineOf, which closes it. With the test's write ends gone, an
  // Xvfb that dies early gives end of file instead of a long wait.
  for (int fd : {number[1], input, log, shared}) ::close(fd);
  auto line = firstLineOf(number[0]);
  if (!line) {
    stopProcess(serverProcess_);
    throw std::runtime_error("private display: Xvfb gave no display number: " + fileText(directory_ / "xvfb.log"));
  }
  // Xvfb picks a free number itself, and its line becomes the display name: "7" gives ":7".
  environment_.set("DISPLAY", ":" + *line);
  environment_.set("WAYLAND_DISPLAY", std::nullopt);
  environment_.set("GDK_BACKEND", "x11");
  environment_.set("NO_AT_BRIDGE", "1");
}

PrivateDisplay::~PrivateDisplay() { stopProcess(serverProcess_); }

bool PrivateDisplay::showsWindow(const std::string& windowClass) const {
  return visibleWindowOf(windowClass).has_value();
}

bool PrivateDisplay::waitForWindow(const std::string& windowClass, std::chrono::milliseconds limit) const {
  // Returns as soon as the window shows, and false when the limit passes first.
  return pollUntil([&] { return showsWindow(windowClass); }, limit);
}

bool PrivateDisplay::answerWindow(const std::string& windowClass, const std::string& text,
                                  std::chrono::milliseconds limit) const {
  // Each round types the whole answer again and allows two seconds for the window to close; if it
  // stays, pollUntil starts another round.
  return pollUntil(
      [&] {
        auto window = visibleWindowOf(windowClass);
        // No visible window counts as answered, also when none had appeared yet, so wait for the
        // window before calling this.
        if (!window) return true;
        xdotool({"windowfocus", "--sync", *window});
        // What an earlier round typed before the window took focus is replaced.
        xdotool({"key", "ctrl+a"});
        xdotool({"type", "--delay", "20", text});
        xdotool({"key", "Return"});
        return pollUntil([&] { return !showsWindow(windowClass); }, std::chrono::seconds(2));
      },
      limit);
}

bool PrivateDisplay::answerNewPasswordWindow(const std::string& windowClass, const std::string& password,
                                             std::chrono::milliseconds limit) const {
  return pollUntil(
      [&] {
        auto window = visibleWindowOf(windowClass);
        if (!window) return true;
        xdotool({"windowfocus", "--sync", *window});
        // Enter in the password field does not move on to the confirmation.
        for (const char* next : {"Tab", "Return"}) {
          xdotool({"key", "ctrl+a"});
          xdotool({"type", "--delay", "20", password});
          xdotool({"key", next});
        }
        return pollUntil([&] { return !showsWindow(windowClass); }, std::chrono::seconds(2));
      },
      limit);
}

bool PrivateDisplay::dismissWindow(const std::string& windowClass, std::chrono::milliseconds limit) const {
  return pollUntil(
      [&] {
        auto window = visibleWindowOf(windowClass);
        // As with the answering methods, a window that is not there counts as success.
        if (!window) return true;
        // A key pressed before the window takes focus is lost; the next round presses again.
        xdotool({"windowfocus", "--sync", *window});
        xdotool({"key", "Escape"});
        // Success is judged by the window disappearing, not by xdotool's result, which is ignored
        // for the key press.
        return pollUntil([&] { return !showsWindow(windowClass); }, std::chrono::seconds(2));
      },
      limit);
}

}  // namespace vessa::test
