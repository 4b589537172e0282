#pragma once

#include <exception>
#include <optional>
#include <string>

#include "core/base/errors.h"
#include "core/text/json.h"

namespace vessa {

// Failures of the routes below the SSH layer, as the diagnostics log and the
// reconnect loop classify them. An error that wraps another (an SSH socket
// error over an operating-system one) is thrown with std::throw_with_nested.

// The account relay or the host closed the link on policy grounds.
class PolicyDisconnectError : public AppError {
 public:
  PolicyDisconnectError(int closeCode, std::optional<std::string> origin, std::optional<std::string> denyReason,
                        std::optional<int> httpStatus);
  std::string_view kind() const noexcept override { return "policy-disconnect"; }
  int closeCode() const { return closeCode_; }
  const std::optional<std::string>& origin() const { return origin_; }
  const std::optional<std::string>& denyReason() const { return denyReason_; }
  const std::optional<int>& httpStatus() const { return httpStatus_; }

 private:
  int closeCode_;
  std::optional<std::string> origin_;
  std::optional<std::string> denyReason_;
  std::optional<int> httpStatus_;
};

// A reachable relay refused the hop ("RELAY_BUSY", ...).
class RelayRejectionError : public AppError {
 public:
  explicit RelayRejectionError(std::string code);
  std::string_view kind() const noexcept override { return "relay-rejection"; }
  const std::string& code() const { return code_; }

 private:
  std::string code_;
};

// The host's reachable handshake refused this device.
class AdmissionRefusedError : public AppError {
 public:
  explicit AdmissionRefusedError(std::string reason);
  std::string_view kind() const noexcept override { return "admission-refused"; }
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

// The peer-to-peer transport failed; `kindName` is its own failure kind.
class IrohTransportError : public AppError {
 public:
  IrohTransportError(std::string kindName, std::string message);
  std::string_view kind() const noexcept override { return "iroh"; }
  const std::string& kindName() const { return kindName_; }

 private:
  std::string kindName_;
};

// The relay route is not switched on for this host yet.
class RelayNotActivatedError : public StateError {
 public:
  explicit RelayNotActivatedError(std::string reason);
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

// A socket call of the operating system failed.
class OsSocketError : public AppError {
 public:
  OsSocketError(int errorNumber, std::string message);
  std::string_view kind() const noexcept override { return "socket"; }
  int errorNumber() const { return errorNumber_; }

 private:
  int errorNumber_;
};

// A WebSocket upgrade was answered with something other than 101.
class WebSocketHandshakeError : public AppError {
 public:
  WebSocketHandshakeError(int httpStatus, std::string message);
  std::string_view kind() const noexcept override { return "websocket"; }
  int httpStatus() const { return httpStatus_; }

 private:
  int httpStatus_;
};

// For an operating-system socket error {"error_detail": "SocketException",
// "error_origin": "socket", "socket_errno"}; for a WebSocket handshake error
// {"error_detail": "WebSocketException", "http_status", "deny_reason",
// "error_origin": "socket"}; an empty object for anything else. Out-of-range
// numbers are left out.
Json socketErrorFields(const std::exception& error);

// The error `error` wraps (std::nested_exception), if any.
std::exception_ptr innerError(const std::exception& error);

}  // namespace vessa
