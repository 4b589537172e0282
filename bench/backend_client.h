#pragma once

// One user of the backend program over loopback HTTP: signs in by e-mail
// code, then calls the REST and auth routes with its token.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vessa::bench {

class BackendProgram;

class BackendClient {
 public:
  explicit BackendClient(const BackendProgram& server) : server_(server) {}

  // The answer's body when it has the expected status; otherwise none, and
  // failure() says what came instead.
  std::optional<std::string> call(const std::string& method, const std::string& target, std::string jsonBody,
                                  int expectedStatus,
                                  std::vector<std::pair<std::string, std::string>> headers = {});

  bool signIn(const std::string& email);
  // The code of the last mail sent to `email`, for a client that signs in
  // on its own.
  std::optional<std::string> lastCode(const std::string& email);

  int requestsSent() const { return requestsSent_; }
  const std::string& accessToken() const { return accessToken_; }
  const std::string& userId() const { return userId_; }
  const std::string& failure() const { return failure_; }

 private:
  const BackendProgram& server_;
  std::string accessToken_;
  std::string userId_;
  int requestsSent_ = 0;
  std::string failure_;
};

}  // namespace vessa::bench
