#pragma once

#include <memory>
#include <string>

#include "core/errors.h"
#include "core/task.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

// A grant command that ran but did not confirm its effect.
VESSA_DECLARE_ERROR(ScreenAccessError, "screen-access", "Screen access failed")

// The screen access grants of one host, over its link. Every method runs
// its commands one after another; SSH failures and unconfirmed writes fail.
class HostScreenAccessService {
 public:
  explicit HostScreenAccessService(std::shared_ptr<SshHandle> handle) : handle_(std::move(handle)) {}

  Task<void> writeGrant(std::string token, std::string content) const;
  Task<void> removeGrant(std::string token) const;
  // Moves the grant of `sessionId` to `token`, a session's new token: the
  // last grant naming the session is written under the new token before
  // every old one is removed, so a failure never leaves the session without
  // one. Nothing happens for a session without a grant.
  Task<void> rotateSessionToken(std::string sessionId, std::string token) const;

 private:
  std::shared_ptr<SshHandle> handle_;
};

}  // namespace vessa
