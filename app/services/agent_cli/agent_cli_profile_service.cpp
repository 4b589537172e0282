/*
 * Keeps a host's CLI profiles in one manifest file, read by a shell command and replaced through
 * the file transfer service.
 */
#include "services/agent_cli/agent_cli_profile_service.h"

#include "core/io/sh_command.h"
#include "services/files/file_transfer_service.h"

namespace vessa {

Task<std::vector<AgentCliProfile>> AgentCliProfileService::read(std::shared_ptr<SshHandle> handle) const {
  // The closing `|| true` turns a missing file into empty output with status zero.
  auto text = co_await handle->run(
      shCommand("p=\"$HOME/.vessalink/agent_profiles.json\"; [ -r \"$p\" ] && cat -- \"$p\" 2>/dev/null || true"));
  co_return parseAgentCliProfilesManifest(text);
}

Task<void> AgentCliProfileService::write(std::shared_ptr<SshHandle> handle,
                                         std::vector<AgentCliProfile> profiles) const {
  // The directory must exist before the write; chmod also tightens one that mkdir found already
  // there.
  co_await handle->run(shCommand("umask 077; mkdir -p \"$HOME/.vessalink\" && chmod 700 \"$HOME/.vessalink\""));
  const std::string manifest = encodeAgentCliProfilesManifest(profiles);
  // In ~/.vessalink the write leaves the file 0600.
  co_await FileTransferService::writeFileInPlace(handle, Bytes(manifest.begin(), manifest.end()),
                                                 "~/" + std::string(kAgentProfilesManifestPath));
}

}  // namespace vessa
