#include "services/virtual_display/host_screen_access_service.h"

#include <vector>

#include "core/json.h"
#include "core/sh_command.h"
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

}  // namespace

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
