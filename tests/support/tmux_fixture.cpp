/*
 * Runs a private tmux server for a test under a fresh temporary root, with its own home and socket
 * directory. The helpers run the tmux client as a child process through tmux(), which names the
 * socket with -S and gets the exit code and both outputs from runCaptured(). The constructor can
 * also export the same directories to the test process, so code that runs plain tmux there reaches
 * the same server; the destructor stops the server, puts the environment back and deletes the
 * root.
 */
#include "support/tmux_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

extern char** environ;

namespace vessa::test {
namespace {

constexpr const char* kTmux = "/usr/bin/tmux";
constexpr auto kCommandLimit = std::chrono::seconds(10);

// Runs a program to its end with both outputs captured, killing it at the
// limit; a blocking helper for fixtures, not for code on the loop.
TmuxFixture::Result runCaptured(const std::vector<std::string>& argv, const std::map<std::string, std::string>& set,
                                const std::vector<std::string>& unset) {
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    int devNull = open("/dev/null", O_RDONLY);
    if (devNull >= 0) dup2(devNull, STDIN_FILENO);
    // This is still the child, so the test's own environment stays as it is. Names are unset
    // first, so one in both lists ends up set.
    for (const auto& name : unset) unsetenv(name.c_str());
    for (const auto& [name, value] : set) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails; _exit skips the exit handlers and stream buffers copied from
    // the test process.
    _exit(127);
  }
  // The parent must give up its write ends, or the reads below would never see end of file.
  close(out[1]);
  close(err[1]);
  TmuxFixture::Result result;
  std::string* sinks[2] = {&result.output, &result.errors};
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  auto deadline = std::chrono::steady_clock::now() + kCommandLimit;
  int open = 2;
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    // Both pipes are watched together, since a child blocked on one full pipe would never finish
    // the other. On a timeout nothing is ready, and the next round finds no time left and kills
    // the child.
    int ready = poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll skips negative descriptors, so the finished pipe can stay in the array.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // An end by signal, such as the kill at the limit, gives -1; output read until then is kept.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::filesystem::path makePrivateDirectory(const std::filesystem::path& path) {
  if (mkdir(path.c_str(), 0700) != 0) throw std::runtime_error("mkdir failed: " + path.string());
  return path;
}

}  // namespace

bool TmuxFixture::available() { return access(kTmux, X_OK) == 0; }

TmuxFixture::TmuxFixture(TmuxFixtureOptions options) : options_(options) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vessa-tmux-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  home_ = makePrivateDirectory(root_ / "home");
  tmuxTmpDir_ = makePrivateDirectory(root_ / "tmux");
  // tmux makes this directory itself for its default socket, but not for an
  // explicit -S path, which the helpers below use.
  makePrivateDirectory(socketPath().parent_path());
  if (options_.exportToProcess) {
    for (const char* name : {"HOME", "TMUX_TMPDIR", "TMUX"}) {
      const char* old = std::getenv(name);
      // An empty optional records that the variable was unset, so the destructor unsets it again
      // instead of leaving it empty.
      savedEnvironment_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    setenv("HOME", home_.c_str(), 1);
    setenv("TMUX_TMPDIR", tmuxTmpDir_.c_str(), 1);
    unsetenv("TMUX");
  }
}

TmuxFixture::~TmuxFixture() {
  // The server has to go before the root is deleted, since the client finds it through the socket
  // in there.
  tmux({"kill-server"});
  for (const auto& [name, value] : savedEnvironment_) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path TmuxFixture::socketPath() const {
  // The path tmux derives from TMUX_TMPDIR by default: for user id 1000 it is tmux-1000/default
  // below tmuxTmpDir_.
  return tmuxTmpDir_ / ("tmux-" + std::to_string(geteuid())) / "default";
}

std::map<std::string, std::string> TmuxFixture::environment() const {
  return {{"HOME", home_.string()}, {"TMUX_TMPDIR", tmuxTmpDir_.string()}};
}

TmuxFixture::Result TmuxFixture::tmux(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{options_.program.value_or(kTmux).string(), "-S", socketPath().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return runCaptured(argv, environment(), {"TMUX"});
}

std::string TmuxFixture::tmuxOrThrow(const std::vector<std::string>& args) const {
  auto result = tmux(args);
  if (result.exitCode != 0) {
    std::string command;
    for (const auto& arg : args) command += " " + arg;
    throw std::runtime_error("tmux" + command + " failed: " + result.errors);
  }
  return result.output;
}

void TmuxFixture::newSession(const std::string& name, const std::string& command,
                             std::optional<std::filesystem::path> directory) const {
  std::vector<std::string> args{"new-session", "-d", "-s", name, "-x",
                                "200",         "-y", "50", "-c", directory.value_or(home_).string()};
  if (!command.empty()) args.push_back(command);
  tmuxOrThrow(args);
}

void TmuxFixture::killServer() const {
  tmux({"kill-server"});
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The client's return alone does not prove the server gone, so this waits until the socket file
  // has vanished and no server answers. When the time runs out it returns all the same, without
  // telling the caller.
  while ((std::filesystem::exists(socketPath()) || serverRunning()) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool TmuxFixture::hasSession(const std::string& name) const {
  // The = asks tmux for the exact name; without it, work could also match a session called
  // workshop.
  return tmux({"has-session", "-t", "=" + name}).exitCode == 0;
}

std::string TmuxFixture::capturePane(const std::string& target) const {
  // -J joins wrapped lines, so a long line can be searched as one. The exit code is not looked at,
  // so a missing pane reads as empty text.
  return tmux({"capture-pane", "-p", "-J", "-t", target}).output;
}

bool TmuxFixture::waitForPane(const std::string& target, const std::function<bool(const std::string&)>& holds,
                              std::chrono::milliseconds limit, std::string* lastText) const {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    auto text = capturePane(target);
    // The text is tested before the deadline, so a limit of 0 still gets one look, and lastText
    // holds the last capture also when the wait fails.
    bool accepted = holds(text);
    if (lastText) *lastText = text;
    if (accepted) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::optional<std::string> TmuxFixture::sessionOption(const std::string& session, const std::string& option) const {
  auto result = tmux({"show-options", "-v", "-t", session, option});
  if (result.exitCode != 0) return std::nullopt;
  auto value = result.output;
  if (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

std::vector<std::string> TmuxFixture::bufferNames() const {
  std::vector<std::string> names;
  std::istringstream lines(tmux({"list-buffers", "-F", "#{buffer_name}"}).output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) names.push_back(line);
  }
  return names;
}

bool TmuxFixture::serverRunning() const { return tmux({"list-sessions"}).exitCode == 0; }

}  // namespace vessa::test
