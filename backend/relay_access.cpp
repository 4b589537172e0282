/*
 * Decides whether a caller may use the relay, in a fixed order: the bearer token gives the user,
 * then the caller's installation must be a usable device of that user, and a connecting caller's
 * target must be a usable host of the same user. The first failing step sets the refusal, and ids
 * found before it stay filled in, so `refusal` has to be looked at first.
 */
#include "backend/relay_access.h"

#include "backend/backend.h"
#include "backend/stored_values.h"

namespace vessa::backend {

namespace {

ApiResponse refused(int status, std::string message) {
  return ApiError(status, "relay", std::move(message)).response();
}

// A device of the user that is neither revoked nor removed, and can host
// when `mustHost`.
bool usableDevice(Backend& backend, const std::string& userId, const std::string& installationId, bool mustHost) {
  const auto device = accountDevice(backend, userId, installationId);
  // Any stored revocation time counts, even 0.
  if (!device || integerOf(*device, "revoked_at")) return false;
  // A device without a "can_host" value is no host.
  return !mustHost || integerOf(*device, "can_host").value_or(0) == 1;
}

}  // namespace

RelayAdmission admitRelayCaller(Backend& backend, const RelayCheck& check) {
  RelayAdmission admission;
  ApiRequest request;
  if (check.authorization) request.headers.emplace_back("authorization", *check.authorization);
  try {
    admission.userId = backend.requireBearer(request).userId;
  } catch (const CallerRefusedError& refusal) {
    admission.refusal = refusal.response();
    return admission;
  }
  if (!check.installationId || check.installationId->empty()) {
    admission.refusal = refused(403, "x-vessa-installation-id names no device of this account");
    return admission;
  }
  admission.installationId = *check.installationId;
  // Only the connect role may come from a device that cannot host.
  if (!usableDevice(backend, admission.userId, admission.installationId, check.role != RelayRole::connect)) {
    admission.refusal = refused(403, "This installation may not use the relay here");
    return admission;
  }
  if (check.role == RelayRole::connect && !usableDevice(backend, admission.userId, check.target, true)) {
    admission.refusal = refused(403, "The target is no host of this account");
  }
  return admission;
}

}  // namespace vessa::backend
