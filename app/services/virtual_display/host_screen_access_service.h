#pragma once

#include <memory>
#include <string>

#include "core/base/errors.h"
#include "core/async/task.h"
#include "domain/virtual_display/host_screen_access.h"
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

  Task<HostScreenAccessProbe> probe() const;
  Task<void> writeNameGrant(std::string name, std::string content) const;
  Task<void> removeNameGrant(std::string name) const;
  Task<void> ensureSkillInstalled() const;
  // Only while no grant of either kind is left and the broker reports that
  // it does not allow every session; nothing without a broker status.
  Task<void> removeSkillIfNoGrants() const;

 private:
  std::shared_ptr<SshHandle> handle_;
};

}  // namespace vessa
