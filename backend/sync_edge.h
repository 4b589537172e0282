#pragma once

// Edge functions and the hosted endpoints answer failures as
// {"error": "<text a person can read>"}, not in the REST error form.

#include <string>

#include "backend/backend.h"

namespace vessa::backend {

class EdgeError : public std::exception {
 public:
  EdgeError(int status, std::string message) : status_(status), message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  int status() const { return status_; }
  const std::string& message() const { return message_; }

 private:
  int status_;
  std::string message_;
};

// The handler with every EdgeError, and every REST-form failure on the way
// (a bad key, a revoked session, a body that is not JSON), answered as
// {"error"}.
Backend::RouteHandler edgeRoute(Backend::RouteHandler handler);

// The body as a JSON object; 400 otherwise.
Json edgeBody(const ApiRequest& request);

}  // namespace vessa::backend
