#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/agent_cli/agent_kind.h"
#include "domain/agent_cli/agent_path_prefix.h"

namespace vessa {

// The agent CLIs that have profiles, in the order that sorts the manifest.
enum class AgentCliKind { claude, codex, pi, omp };

// The manifest's `agent` text ("claude") and back; none for any other text.
std::string_view agentCliKindName(AgentCliKind kind);
std::optional<AgentCliKind> agentCliKindNamed(std::string_view name);

// A named configuration home of an agent CLI on a host.
struct AgentCliProfile {
  std::string id;
  AgentCliKind kind = AgentCliKind::claude;
  std::string label;
  std::string configHome;
  bool isDefault = false;

  bool operator==(const AgentCliProfile&) const = default;
};

// Where the host keeps the manifest, relative to its home.
inline constexpr std::string_view kAgentProfilesManifestPath = ".vessalink/agent_profiles.json";

// Absolute once trimmed: begins with "/" and holds no "~" anywhere.
bool isAcceptableConfigHome(std::string_view configHome);

// The manifest's profiles, normalised; anything malformed (the whole file,
// another version, a single entry) reads as nothing rather than failing.
std::vector<AgentCliProfile> parseAgentCliProfilesManifest(std::string_view text);
// Trims id, label and home; drops profiles without id or label, with an
// unacceptable home, or whose label repeats an earlier one of the same CLI
// (ignoring case); keeps only the first default per CLI. Order is kept.
std::vector<AgentCliProfile> normalizeAgentCliProfiles(const std::vector<AgentCliProfile>& profiles);
// Compact manifest text of the normalised profiles, sorted by CLI, label, id.
std::string encodeAgentCliProfilesManifest(const std::vector<AgentCliProfile>& profiles);

// The shell statement that points the profile's CLI at its configuration
// home (`export CLAUDE_CONFIG_DIR='...'`); none unless the home is acceptable.
std::optional<std::string> profileExportStatement(const AgentCliProfile& profile);

// A profile of `kind` already bears the trimmed label, ignoring case.
bool agentProfileLabelTaken(const std::vector<AgentCliProfile>& profiles, AgentCliKind kind, std::string_view label);

// Naming of a new profile's configuration home: "Work (Client A)" gives
// "work-client-a"; `hostHome` + "/.vessalink/profiles/<cli>-<slug>"; and
// that with "-2", "-3"... when another profile of the host already uses it.
std::string profileLabelSlug(std::string_view label);
std::string suggestedProfileConfigHome(std::string_view hostHome, AgentCliKind kind, std::string_view label);
std::string uniqueProfileConfigHome(const std::vector<AgentCliProfile>& profiles, std::string_view hostHome,
                                    AgentCliKind kind, std::string_view label);

// The profile whose configuration home holds the session's transcript, by
// the root the transcript path implies; none for agents without profiles.
std::optional<AgentCliProfile> agentProfileForSessionPath(const std::vector<AgentCliProfile>& profiles,
                                                          AgentKind agent, std::string_view transcriptPath);
// That profile's label unless it is the default one.
std::optional<std::string> nonDefaultProfileLabel(const std::vector<AgentCliProfile>& profiles, AgentKind agent,
                                                  std::string_view transcriptPath);

}  // namespace vessa
