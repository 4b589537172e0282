#pragma once

#include <optional>
#include <string>
#include <variant>

namespace vessa {

struct LoginIdle {
  bool operator==(const LoginIdle&) const = default;
};
struct LoginStarting {
  bool operator==(const LoginStarting&) const = default;
};
struct LoginAwaitingUser {
  std::string url;
  // A device code the user types at the address.
  std::optional<std::string> userCode;
  // Offer a field for pasting a code or address back.
  bool manualCodeEntry = false;
  // Shown instead of the default hint.
  std::optional<std::string> instructions;
  bool operator==(const LoginAwaitingUser&) const = default;
};
struct LoginSubmittingCode {
  bool operator==(const LoginSubmittingCode&) const = default;
};
struct LoginWaitingForAuthorization {
  bool operator==(const LoginWaitingForAuthorization&) const = default;
};
struct LoginVerifying {
  bool operator==(const LoginVerifying&) const = default;
};
struct LoginReady {
  bool operator==(const LoginReady&) const = default;
};
struct LoginFailed {
  std::string message;
  std::optional<int> exitCode;
  bool operator==(const LoginFailed&) const = default;
};
struct LoginCancelled {
  bool operator==(const LoginCancelled&) const = default;
};
struct LoginDisconnected {
  bool operator==(const LoginDisconnected&) const = default;
};

using AgentLoginState = std::variant<LoginIdle, LoginStarting, LoginAwaitingUser, LoginSubmittingCode,
                                     LoginWaitingForAuthorization, LoginVerifying, LoginReady, LoginFailed,
                                     LoginCancelled, LoginDisconnected>;

// Ready, failed, cancelled and disconnected: no line, exit or cancel changes them.
bool isFinalLoginState(const AgentLoginState& state);

}  // namespace vessa
