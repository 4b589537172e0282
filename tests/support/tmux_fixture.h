#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vessa::test {

struct TmuxFixtureOptions {
  // Sets HOME and TMUX_TMPDIR of this process to the fixture's and unsets
  // TMUX until the fixture goes away, so the local handle's commands reach
  // the private server. Tests of the local handle also call
  // LocalLoginEnvironment::shared().forget() after constructing the fixture:
  // a login environment captured earlier still names the old HOME.
  bool exportToProcess = false;
  // The tmux the helpers below run instead of the system's, for a test of
  // another build of it.
  std::optional<std::filesystem::path> program;
};

// A private tmux server for one test: a temporary HOME (empty, so no
// ~/.tmux.conf) and a temporary TMUX_TMPDIR, so the server that a command
// run with that environment starts on tmux's default socket is this
// fixture's and no one else's. Nothing is started until something runs tmux
// there: the code under test (through a local handle with `exportToProcess`,
// or over an SshdFixture given `home()` and `tmuxTmpDir()`) or the helpers
// below, which address the server by its socket path. The destructor kills
// the server and removes both directories, also when the test failed.
//
//   TmuxFixture tmux;
//   SshdFixture sshd({.sessionHome = tmux.home(), .tmuxTmpDir = tmux.tmuxTmpDir()});
//
// Declared in this order, sshd and its sessions end before the server does.
class TmuxFixture {
 public:
  struct Result {
    int exitCode = -1;
    std::string output;  // standard output
    std::string errors;  // standard error
  };

  // Whether tmux is installed; callers skip otherwise.
  static bool available();

  explicit TmuxFixture(TmuxFixtureOptions options = {});
  ~TmuxFixture();
  TmuxFixture(const TmuxFixture&) = delete;
  TmuxFixture& operator=(const TmuxFixture&) = delete;

  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& tmuxTmpDir() const { return tmuxTmpDir_; }
  // Where tmux puts the default server's socket for this TMUX_TMPDIR.
  std::filesystem::path socketPath() const;
  // HOME and TMUX_TMPDIR, for a child process of a test.
  std::map<std::string, std::string> environment() const;

  // Runs `tmux -S <socket> args...` with the fixture's environment and waits
  // for it (ten seconds at most).
  Result tmux(const std::vector<std::string>& args) const;
  // Like tmux(), but a non-zero exit status throws with tmux's message.
  std::string tmuxOrThrow(const std::vector<std::string>& args) const;

  // A detached session running `command` (the default shell when empty) in
  // `directory` (HOME when none), on a window of 200 by 50.
  void newSession(const std::string& name, const std::string& command = {},
                  std::optional<std::filesystem::path> directory = std::nullopt) const;
  bool hasSession(const std::string& name) const;
  // The visible pane text, wrapped lines joined; empty when there is none.
  std::string capturePane(const std::string& target) const;
  // Polls the pane (real time) until `holds` accepts its text; returns the
  // last text seen and whether it was accepted.
  bool waitForPane(const std::string& target, const std::function<bool(const std::string&)>& holds,
                   std::chrono::milliseconds limit = std::chrono::seconds(10), std::string* lastText = nullptr) const;
  // One user option of a session (`@vessa_agent`), none when it is unset.
  std::optional<std::string> sessionOption(const std::string& session, const std::string& option) const;
  // The names of the server's paste buffers; empty without a server.
  std::vector<std::string> bufferNames() const;
  // Whether the server runs (it exits with its last session).
  bool serverRunning() const;
  // Ends the server and waits until its socket is gone (ten seconds at
  // most): a session made sooner may reach the server that is going away.
  void killServer() const;

 private:
  TmuxFixtureOptions options_;
  std::filesystem::path root_;
  std::filesystem::path home_;
  std::filesystem::path tmuxTmpDir_;
  std::map<std::string, std::optional<std::string>> savedEnvironment_;
};

}  // namespace vessa::test
