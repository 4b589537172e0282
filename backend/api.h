#pragma once

// One HTTP exchange as the backend's handlers see it: plain values, built on
// the server's loop thread and handled on the store thread.

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text/json.h"

namespace vessa::backend {

struct ApiRequest {
  std::string method;
  // Below the route's base: the proxy prefix is already taken off.
  std::string path;
  // Decoded query parameters, in order; a name may repeat.
  std::vector<std::pair<std::string, std::string>> query;
  // Names in lower case.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string peerAddress;
  // What slow work done off the store thread found for this request, by the
  // key its handler asked under (see Backend::offStore). Set by the server
  // only, never from the wire.
  std::map<std::string, std::string> slowResults;

  std::optional<std::string> header(std::string_view name) const;
  std::optional<std::string> param(std::string_view name) const;
  std::vector<std::string> params(std::string_view name) const;
  // The body as JSON; an empty body is an empty object. Throws ApiError 400.
  Json jsonBody() const;
  // Whether a Prefer header lists the token, e.g. "return=representation".
  bool prefers(std::string_view token) const;
};

// Work a handler asked to have done off the store thread before it answers:
// the server runs it on another thread and hands the request back with the
// result under `key`.
struct SlowWork {
  std::string key;
  // Owns everything it reads; runs on a worker thread.
  std::function<std::string()> run;
};

struct ApiResponse {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  // Set instead of an answer when the request must come back after slow work.
  std::shared_ptr<const SlowWork> slowWork;

  static ApiResponse json(int status, const Json& value);
  static ApiResponse noContent();
};

// A failure as the REST and RPC routes report it: status plus the JSON
// {code, message, details, hint}, code being an SQLSTATE or a route code.
// A refusal the clients act on also names itself in `error_code`.
class ApiError : public std::exception {
 public:
  ApiError(int status, std::string code, std::string message, std::optional<std::string> details = std::nullopt,
           std::optional<std::string> hint = std::nullopt, std::optional<std::string> errorCode = std::nullopt);
  const char* what() const noexcept override { return message_.c_str(); }
  int status() const { return status_; }
  const std::string& code() const { return code_; }
  const std::string& message() const { return message_; }
  const std::optional<std::string>& errorCode() const { return errorCode_; }
  ApiResponse response() const;

 private:
  int status_;
  std::string code_;
  std::string message_;
  std::optional<std::string> details_;
  std::optional<std::string> hint_;
  std::optional<std::string> errorCode_;
};

// A failure raised by a database function.
ApiError raised(std::string message, std::string sqlState = "P0001", std::optional<std::string> details = std::nullopt);
// One the clients tell apart by `errorCode`; the message stays as clients
// without codes match it.
ApiError raisedAs(std::string errorCode, std::string message, std::string sqlState = "P0001",
                  std::optional<std::string> details = std::nullopt);

// A failure as the auth routes report it: {code: status, error_code, msg}.
class AuthError : public std::exception {
 public:
  AuthError(int status, std::string errorCode, std::string message);
  const char* what() const noexcept override { return message_.c_str(); }
  int status() const { return status_; }
  ApiResponse response() const;

 private:
  int status_;
  std::string errorCode_;
  std::string message_;
};

}  // namespace vessa::backend
