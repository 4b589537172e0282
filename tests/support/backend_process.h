#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vessa::test {

// The local backend program as a child process in test mode on a free
// loopback port: its process and the three lines of its ready file.
struct BackendChild {
  pid_t pid = -1;
  std::string url;
  std::string proxyUrl;
  std::string publishableKey;
};

// Starts `binary` on `dataDir` with `args` added to its command line and
// `environment` entries ("NAME=value") taking precedence over this
// process's. Fails the test (pid -1) when the program exits or is not ready
// within ten seconds. The child ends with the test process even when a test
// aborts.
BackendChild startBackendChild(const std::string& binary, const std::string& dataDir,
                               const std::vector<std::string>& args, std::vector<std::string> environment = {});
// SIGTERM, then waits; nothing for a pid of -1.
void stopBackendChild(BackendChild& child);

// The local stand-in of the hosted backend as a child process in test mode on
// free loopback ports (the API and its second origin below /sb), with a data
// directory of its own. Fails the test when it is not ready within ten
// seconds; stops with the test process even when a test aborts.
class BackendProcess {
 public:
  // `environment` entries ("NAME=value") are added to this process's own.
  explicit BackendProcess(std::string binary, std::vector<std::string> environment = {});
  ~BackendProcess();
  BackendProcess(const BackendProcess&) = delete;
  BackendProcess& operator=(const BackendProcess&) = delete;

  const std::string& url() const { return child_.url; }
  const std::string& proxyUrl() const { return child_.proxyUrl; }
  const std::string& publishableKey() const { return child_.publishableKey; }
  // Where the program keeps its database file, backend.sqlite3.
  const std::string& dataDir() const { return dataDir_; }
  // The six-digit code of the last mail sent to `email` (from the outbox
  // file), or empty text when none was sent.
  std::string lastCode(const std::string& email) const;
  // Makes later speech sessions answer one partial per audio frame from
  // `partials`, then `transcript` for each commit, instead of recognising
  // speech. Fails the test when the program refuses.
  void scriptSpeech(const std::vector<std::string>& partials, const std::string& transcript) const;
  // Stops the program and starts it again on the same data and ports, as
  // after a crash and restart of the service clients know.
  void restart();
  void stop();

 private:
  std::string binary_;
  std::string dataDir_;
  std::vector<std::string> environment_;
  BackendChild child_;
};

}  // namespace vessa::test
