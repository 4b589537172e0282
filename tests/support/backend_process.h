#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vessa::test {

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

  const std::string& url() const { return url_; }
  const std::string& proxyUrl() const { return proxyUrl_; }
  const std::string& publishableKey() const { return publishableKey_; }
  // The six-digit code of the last mail sent to `email` (from the outbox
  // file), or empty text when none was sent.
  std::string lastCode(const std::string& email) const;

 private:
  std::string dataDir_;
  pid_t pid_ = -1;
  std::string url_;
  std::string proxyUrl_;
  std::string publishableKey_;
};

}  // namespace vessa::test
