#pragma once

#include <string>

#include "core/base/errors.h"

namespace vessa {

// A connection to the probe API failed below HTTP (socket, tunnel, a body
// past its cap).
VESSA_DECLARE_ERROR(ProbeIoError, "probe-io", "Probe I/O error")

// The probe API denied the account: `revoked` for a 403 "access_revoked",
// else a refused token (401). Neither is retried.
class ProbeAccessException : public AppError {
 public:
  explicit ProbeAccessException(bool revoked)
      : AppError(revoked ? "access_revoked" : "unauthorized"), revoked_(revoked) {}
  std::string_view kind() const noexcept override { return "probe-access"; }
  bool revoked() const noexcept { return revoked_; }

 private:
  bool revoked_;
};

// Throws ProbeAccessException for 401, and for 403 whose body is a JSON
// object with `error` "access_revoked"; every other answer passes.
void checkAccessResponse(int status, const std::string& body);

}  // namespace vessa
