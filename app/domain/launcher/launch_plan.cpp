#include "domain/launcher/launch_plan.h"

#include "core/base/errors.h"
#include "core/text/text_trim.h"
#include "core/text/uuid.h"
#include "domain/discovery_claude/claude_session_discovery.h"
#include "domain/discovery_grok/grok_session_discovery.h"

namespace vessa {

std::optional<LaunchAgent> launchAgentOf(NewSessionKind kind, PiFlavor piFlavor) {
  switch (kind) {
    case NewSessionKind::claude:
      return LaunchAgent{AgentKind::claude, AgentBrand::claude};
    case NewSessionKind::zai:
      return LaunchAgent{AgentKind::claude, AgentBrand::zai};
    case NewSessionKind::codex:
      return LaunchAgent{AgentKind::codex, AgentBrand::codex};
    case NewSessionKind::deepseek:
      return LaunchAgent{AgentKind::codex, AgentBrand::deepseek};
    case NewSessionKind::grok:
      return LaunchAgent{AgentKind::grok, AgentBrand::grok};
    case NewSessionKind::pi:
      return LaunchAgent{AgentKind::pi, piFlavor == PiFlavor::omp ? AgentBrand::omp : AgentBrand::pi};
    case NewSessionKind::antigravity:
      return LaunchAgent{AgentKind::antigravity, AgentBrand::antigravity};
    case NewSessionKind::terminal:
    case NewSessionKind::custom:
      break;
  }
  return std::nullopt;
}

std::optional<AgentCliProfile> chooseCliProfile(const std::vector<AgentCliProfile>& profiles, AgentCliKind kind,
                                                std::string_view profileId) {
  if (profileId.empty()) return std::nullopt;
  for (const auto& profile : profiles) {
    if (profile.kind == kind && profile.id == profileId) return profile;
  }
  return std::nullopt;
}

std::string homePrefixFrom(const std::optional<std::string>& home) {
  if (home && home->starts_with('/')) return *home;
  return "$HOME";
}

std::string claudeTranscriptPath(std::string_view configRoot, std::string_view projectPath,
                                 std::string_view sessionId) {
  return std::string(configRoot) + "/projects/" + claudeProjectDirName(projectPath) + "/" + std::string(sessionId) +
         ".jsonl";
}

std::string grokTranscriptPath(std::string_view homePrefix, std::string_view projectPath, std::string_view sessionId) {
  return std::string(homePrefix) + "/.grok/sessions/" + grokSessionDirectoryName(projectPath) + "/" +
         std::string(sessionId) + "/updates.jsonl";
}

AgentSessionRef optimisticSessionRef(AgentKind agent, std::string sessionId, std::string filePath,
                                     std::string_view model, Instant now) {
  AgentSessionRef ref;
  ref.agent = agent;
  ref.runtimeId = sessionId;
  ref.id = std::move(sessionId);
  ref.filePath = std::move(filePath);
  ref.updatedAt = now;
  ref.activityState = SessionActivityState::completed;
  const auto trimmed = trimWhiteSpace(model);
  if (!trimmed.empty()) ref.model = std::string(trimmed);
  return ref;
}

void requireLaunchUuid(std::string_view id, std::string_view what) {
  if (!isUuid(id)) throw ArgumentError(std::string(what) + " is not a UUID");
}

}  // namespace vessa
