#include "services/virtual_display/host_screen_access_service.h"

#include <vector>

#include "core/text/json.h"
#include "core/io/sh_command.h"
#include "domain/virtual_display/host_screen_access.h"
#include "services/host_sessions/host_command.h"

namespace vessa {
namespace {

Task<void> writeGrantOver(std::shared_ptr<SshHandle> handle, std::string token, std::string content) {
  auto result = co_await runHostCommand(std::move(handle), buildGrantWriteCommand(token, content));
  if (!grantCommandSucceeded(result.stdoutText)) throw ScreenAccessError("the host did not confirm the grant's write");
}

Task<void> removeGrantOver(std::shared_ptr<SshHandle> handle, std::string token) {
  auto result = co_await runHostCommand(std::move(handle), buildGrantRemoveCommand(token));
  if (!grantCommandSucceeded(result.stdoutText)) {
    throw ScreenAccessError("the host did not confirm the grant's removal");
  }
}

Task<void> rotateOver(std::shared_ptr<SshHandle> handle, std::string sessionId, std::string token) {
  auto grants = parseGrantListing(co_await handle->run(shCommand(buildGrantListingCommand())));
  std::vector<std::string> stale;
  Json moved;
  for (const auto& [oldToken, grant] : grants) {
    const auto owner = grant.find("sessionId");
    if (owner == grant.end() || !owner->is_string() || owner->get<std::string>() != sessionId) continue;
    stale.push_back(oldToken);
    moved = grant;
  }
  if (stale.empty()) co_return;
  moved["sessionId"] = sessionId;
  co_await writeGrantOver(handle, token, toJsonText(moved));
  for (const auto& oldToken : stale) {
    if (oldToken != token) co_await removeGrantOver(handle, oldToken);
  }
}

// A plain command that must end with the grant marker.
Task<void> runConfirmed(std::shared_ptr<SshHandle> handle, std::string command, std::string what) {
  const std::string output = co_await handle->run(shCommand(command));
  if (!grantCommandSucceeded(output)) throw ScreenAccessError("the host did not confirm " + what);
}

}  // namespace

Task<HostScreenAccessProbe> HostScreenAccessService::probe() const {
  co_return parseScreenAccessProbe(co_await handle_->run(shCommand(buildScreenAccessProbeCommand())));
}

Task<void> HostScreenAccessService::writeNameGrant(std::string name, std::string content) const {
  return runConfirmed(handle_, buildNameGrantWriteCommand(name, content), "the grant's write");
}

Task<void> HostScreenAccessService::removeNameGrant(std::string name) const {
  return runConfirmed(handle_, buildNameGrantRemoveCommand(name), "the grant's removal");
}

Task<void> HostScreenAccessService::ensureSkillInstalled() const {
  return runConfirmed(handle_, buildSkillEnsureCommand(), "the skill's install");
}

Task<void> HostScreenAccessService::removeSkillIfNoGrants() const {
  const auto seen = co_await probe();
  if (!seen.grantTokens.empty() || !seen.grantNames.empty() || !seen.broker || seen.broker->enabled) co_return;
  co_await runConfirmed(handle_, buildSkillRemoveCommand(), "the skill's removal");
}

Task<void> HostScreenAccessService::writeGrant(std::string token, std::string content) const {
  return writeGrantOver(handle_, std::move(token), std::move(content));
}

Task<void> HostScreenAccessService::removeGrant(std::string token) const {
  return removeGrantOver(handle_, std::move(token));
}

Task<void> HostScreenAccessService::rotateSessionToken(std::string sessionId, std::string token) const {
  return rotateOver(handle_, std::move(sessionId), std::move(token));
}

}  // namespace vessa
