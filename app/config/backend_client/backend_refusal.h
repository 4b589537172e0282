#pragma once

// The refusals of the backend that the client acts on. The backend names each
// in the `error_code` of its error body; a server that sends no code words it
// only in the message, which is read then.

#include <exception>

namespace vessa {

enum class BackendRefusal {
  // Any other failure, also one that is not the backend's answer.
  other,
  invalidOrExpiredCode,
  // The device cannot be signed out from here.
  notEligible,
  deviceSessionMismatch,
  sealConflict,
  sealedOnlyPrerequisitesNotMet,
  deviceRetired,
  sessionRevoked,
  sessionSuperseded,
  sessionInstallationConflict,
};

BackendRefusal backendRefusalOf(const std::exception_ptr& error);

}  // namespace vessa
