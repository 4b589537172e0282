/*
 * Finds the CLI profile a key has chosen and turns its configuration home into the directory the
 * probe should look in. The two functions chain: a missing profile is passed on as none, and the
 * probe directories then stay at their defaults.
 */
#include "state/agent_cli/agent_bootstrap_steps.h"

#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/providers/provider_container.h"
#include "state/agent_cli/agent_cli_profiles.h"

namespace vessa {

namespace {

// Grok shares the Codex kind, so it finds Codex profiles. The last three brands have no kind, and
// so no profile can be selected for them.
std::optional<AgentCliKind> profileKindOf(AgentBrand brand) {
  switch (brand) {
    case AgentBrand::claude: return AgentCliKind::claude;
    case AgentBrand::codex:
    case AgentBrand::grok: return AgentCliKind::codex;
    case AgentBrand::pi: return AgentCliKind::pi;
    case AgentBrand::omp: return AgentCliKind::omp;
    case AgentBrand::zai:
    case AgentBrand::deepseek:
    case AgentBrand::antigravity: break;
  }
  return std::nullopt;
}

}  // namespace

Task<std::optional<AgentCliProfile>> selectedAgentCliProfile(ProviderContainer& container, AgentBrandProfileKey key) {
  // This check and the next come before the read, so a key that can't match doesn't cause the
  // host's list to be loaded.
  if (key.profileId.empty()) co_return std::nullopt;
  const auto kind = profileKindOf(key.brand);
  if (!kind) co_return std::nullopt;
  std::vector<AgentCliProfile> profiles;
  try {
    profiles = co_await container.read(agentCliProfilesProvider(key.hostId).future());
  } catch (const AppError& error) {
    logFailure("agentBootstrap", "reading the CLI profiles of " + key.hostId, error.what());
    co_return std::nullopt;
  }
  for (auto& profile : profiles) {
    // The id alone is not enough: a profile of another CLI with the same id is passed over.
    if (profile.id == key.profileId && profile.kind == *kind) co_return profile;
  }
  co_return std::nullopt;
}

BootstrapProbeDirectories probeDirectoriesFor(const std::optional<AgentCliProfile>& profile) {
  BootstrapProbeDirectories directories;
  if (!profile) return directories;
  // One field is set, according to the kind; the others keep their defaults.
  switch (profile->kind) {
    case AgentCliKind::claude: directories.claudeConfigDir = profile->configHome; break;
    case AgentCliKind::codex: directories.codexHome = profile->configHome; break;
    case AgentCliKind::pi: directories.piAgentDir = profile->configHome; break;
    case AgentCliKind::omp: directories.ompAgentDir = profile->configHome; break;
  }
  return directories;
}

}  // namespace vessa
