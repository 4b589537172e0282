#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/async/event_loop.h"
#include "domain/hosts/host_config.h"

namespace vessa::test {

struct SshdOptions {
  // Off by default: with UsePAM off only the system password of the user
  // would work, so the password path can be shown only to fail.
  bool allowPasswords = false;
  std::optional<int> maxSessions;
  // HOME (also the working directory) of every session instead of a fresh
  // one in the fixture's directory; the fixture does not remove it.
  std::optional<std::filesystem::path> sessionHome;
  // TMUX_TMPDIR of every session, so that tmux on its default socket reaches
  // a private server (TmuxFixture gives both paths).
  std::optional<std::filesystem::path> tmuxTmpDir;
  // PATH of every session instead of sshd's default, so that a test can
  // leave a program out (FakeAgentHost gives a directory of chosen tools).
  std::optional<std::string> path;
  // Further NAME=value pairs of every session's environment (no blanks in
  // them), such as a CURL_CA_BUNDLE that trusts a test's own CA.
  std::vector<std::string> environment;
  // A program every client command runs through instead of the user's
  // shell (it reads the command from SSH_ORIGINAL_COMMAND), such as one
  // that runs it in a namespace of its own.
  std::optional<std::filesystem::path> commandWrapper;
};

// A private sshd on 127.0.0.1 with its own host key and one authorized test
// key, all in a temporary directory. Logs in as the user running the tests
// (root logs in as root), but every session has a temporary home as HOME and
// working directory, so nothing a test runs reaches the user's own ~/.ssh or
// ~/.vessalink. Everything stops and goes away with the object.
class SshdFixture {
 public:
  // Whether sshd and ssh-keygen are installed; callers skip otherwise.
  static bool available();

  explicit SshdFixture(SshdOptions options = {});
  ~SshdFixture();
  SshdFixture(const SshdFixture&) = delete;
  SshdFixture& operator=(const SshdFixture&) = delete;

  std::string host() const { return "127.0.0.1"; }
  int port() const { return port_; }
  const std::string& user() const { return user_; }
  // The authorized key, OpenSSH private key text.
  const std::string& privateKey() const { return privateKey_; }
  const std::filesystem::path& privateKeyPath() const { return privateKeyPath_; }
  // "SHA256:..." of the current host key; "MD5:aa:bb:..." with "md5".
  std::string hostKeyFingerprint(const std::string& hash = "sha256") const;
  HostConfig hostConfig() const;
  // A scratch directory that lives as long as the fixture.
  const std::filesystem::path& directory() const { return dir_; }
  // HOME and the working directory of every session, empty at the start
  // unless given in the options.
  std::filesystem::path home() const { return options_.sessionHome.value_or(dir_ / "home"); }

  // sshd's debug log, with every authentication request and session.
  std::string log() const;
  // How many connections its log shows so far.
  std::size_t connectionsSeen() const {
    const auto text = log();
    std::size_t count = 0;
    for (auto at = text.find("Connection from"); at != std::string::npos; at = text.find("Connection from", at + 1)) {
      ++count;
    }
    return count;
  }
  // Sessions the server has started, one per command a client ran.
  std::size_t sessionsStarted() const;

  // Ends the server and every session it serves (SIGTERM), keeping the port.
  void stop();
  // Starts again on the same port with the same host key.
  void restart();
  // SIGKILL for the server and every session it serves.
  void killHard();
  // SIGSTOP, then SIGCONT, for the server and every session it serves: a
  // server that keeps its sockets open but answers nothing.
  void freeze();
  void thaw();
  // Replaces the host key; takes effect on the next restart().
  void replaceHostKey();
  // Replaces the options (keep the session home); takes effect on the next restart().
  void reconfigure(SshdOptions options);
  bool running() const { return pid_ > 0; }

 private:
  void writeConfig();
  void start();
  void signalAll(int signal);

  SshdOptions options_;
  // Not TempDir: the benchmarks build this file without the test support.
  std::filesystem::path dir_;
  std::string user_;
  int port_ = 0;
  pid_t pid_ = -1;
  std::string privateKey_;
  std::filesystem::path privateKeyPath_;
};

// Runs the loop until `done` holds or `limit` of real time passes. For what
// arrives from a real server unasked (stream data, the end of a link), which
// a virtual-clock driver cannot wait for.
bool runUntilReal(EventLoop& loop, const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace vessa::test
