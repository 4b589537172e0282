#pragma once

// The real server program, started on a free loopback port with its own
// data directory, and a small HTTP client that talks to it.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/text/json.h"
#include "support/backend_process.h"

namespace vessa::backend_test {

struct HttpReply {
  int status = 0;
  std::string body;
  // The body as JSON; null when empty. Fails the test when it is not JSON.
  Json json() const;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// Blocking requests with libsoup, for test code only.
HttpReply httpRequest(const std::string& method, const std::string& url, const Headers& headers = {},
                      const std::optional<std::string>& body = std::nullopt);

class BackendServer {
 public:
  // Starts the program in test mode; fails the test when it is not ready
  // within ten seconds. Extra arguments go to its command line, and
  // `environment` entries ("NAME=value") to its environment.
  explicit BackendServer(std::vector<std::string> extraArgs = {}, std::vector<std::string> environment = {});
  ~BackendServer();
  BackendServer(const BackendServer&) = delete;
  BackendServer& operator=(const BackendServer&) = delete;

  const std::string& url() const { return child_.url; }
  const std::string& proxyUrl() const { return child_.proxyUrl; }
  const std::string& publishableKey() const { return child_.publishableKey; }
  const std::filesystem::path& dataDir() const { return dataDir_; }
  pid_t pid() const { return child_.pid; }

  // Requests with the publishable key, and the bearer token when given.
  HttpReply call(const std::string& method, const std::string& path, const std::optional<Json>& body = std::nullopt,
                 const std::optional<std::string>& accessToken = std::nullopt, const Headers& extraHeaders = {}) const;
  // POST /rest/v1/rpc/<name> as the signed-in user.
  HttpReply rpc(const std::string& name, const Json& params, const std::string& accessToken) const;

  // The function's answer; fails the test unless it succeeded.
  Json rpcOk(const std::string& name, const Json& params, const std::string& accessToken) const;
  // The raised error {code, message, details, hint}; fails the test unless
  // the function raised one.
  Json rpcRaised(const std::string& name, const Json& params, const std::string& accessToken) const;

  // The mails sent to the address so far, oldest first.
  Json outbox(const std::string& email) const;
  // The last six- or nine-digit code mailed to the address.
  std::string lastCode(const std::string& email) const;
  // Signs in by e-mail code as a real client does; the session JSON.
  Json signIn(const std::string& email) const;
  // Moves the server's clock forward.
  void advanceClock(double seconds) const;

  // Stops the program (SIGTERM) and waits for it.
  void stop();
  // Kills the program (SIGKILL) and waits for it: none of its shutdown runs,
  // as when it crashes.
  void kill();
  // Stops it and starts it again on the same data directory (a new port).
  void restart();

 private:
  void start();

  std::vector<std::string> extraArgs_;
  std::vector<std::string> environment_;
  std::filesystem::path dataDir_;
  bool ownsDataDir_ = true;
  test::BackendChild child_;
};

// The server's stderr is its log; it inherits ours at start, so for the
// moment of starting ours points at a file.
class CapturedLog {
 public:
  explicit CapturedLog(const std::string& file);
  ~CapturedLog() { restore(); }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;
  void restore();
  std::string text() const;

 private:
  std::string file_;
  int saved_ = -1;
};

// "Bearer" header of a session JSON.
std::string accessTokenOf(const Json& session);

}  // namespace vessa::backend_test
