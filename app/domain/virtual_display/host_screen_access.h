#pragma once

// Screen access grants on a host: one file per session token in
// ~/.vessalink/run/broker-grants (0600 in a 0700 folder) holding a JSON
// object, which the host's screen broker reads. A token is a secret, so the
// commands that name one take it on standard input, never in the command
// line.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/instant.h"
#include "core/text/json.h"
#include "domain/host_sessions/host_command.h"

namespace vessa {

// A new screen access token for an agent session: a lower-case UUID v4.
std::string generateSessionToken();

// The lower-case 8-4-4-4-12 hex form only; a grant file is named by it.
bool isValidSessionToken(std::string_view text);

// Writes `content` as the token's grant, replacing an earlier one; prints
// a marker once the file is in place. ArgumentError for an invalid token.
HostCommandWithInput buildGrantWriteCommand(std::string_view token, std::string_view content);
// Removes the token's grant; prints the same marker once it is gone.
// ArgumentError for an invalid token.
HostCommandWithInput buildGrantRemoveCommand(std::string_view token);
bool grantCommandSucceeded(std::string_view output);

// Prints "### GRANT <token>" and the content of every grant file; nothing
// when there is no grant folder.
std::string buildGrantListingCommand();
// The grants of the listing whose name is a valid token and whose content
// is a JSON object, by token.
std::map<std::string, Json> parseGrantListing(std::string_view output);

// A tmux session name a grant by name may carry: 1 to 64 of letters,
// digits, "_", "." and "-", but not "." or "..", so it never leaves the
// grant folder.
bool isValidSessionName(std::string_view text);

// {"sessionId","agent","grantedAt"}, the time in UTC with milliseconds.
std::string grantFileContent(std::string_view sessionId, std::string_view agentLabel, Instant time);

// The same as the token grants, in ~/.vessalink/run/broker-grants-by-name;
// ArgumentError for an invalid name.
std::string buildNameGrantWriteCommand(std::string_view name, std::string_view content);
std::string buildNameGrantRemoveCommand(std::string_view name);

// SKILL.md in each of the three agents' skill folders (0700, file 0600),
// and their removal; both print the grant marker at the end.
std::string buildSkillEnsureCommand();
std::string buildSkillRemoveCommand();

struct HostScreenBrokerStatus {
  bool enabled = false;
  std::map<std::string, bool> permissions;
  bool operator==(const HostScreenBrokerStatus&) const = default;
};

struct HostScreenAccessProbe {
  std::optional<HostScreenBrokerStatus> broker;
  std::vector<std::string> grantTokens;
  std::vector<std::string> grantNames;
  // Claude Code, Codex, Grok, in this order.
  std::array<bool, 3> skillInstalled{};

  bool allSkillsInstalled() const { return skillInstalled[0] && skillInstalled[1] && skillInstalled[2]; }
  bool screenRecordingAllowed() const;
  bool operator==(const HostScreenAccessProbe&) const = default;
};

// Broker status, grant tokens, grant names and the three skill files, in
// sections "### BROKER", "### GRANTS", "### NAME GRANTS", "### SKILL i".
std::string buildScreenAccessProbeCommand();
HostScreenAccessProbe parseScreenAccessProbe(std::string_view output);

enum class HostScreenAccessState { unavailable, appPermissionMissing, available, granted };
HostScreenAccessState hostScreenAccessStateOf(const std::optional<HostScreenAccessProbe>& probe,
                                              const std::optional<std::string>& sessionToken,
                                              const std::optional<std::string>& sessionName,
                                              bool defaultGranted = false);

}  // namespace vessa
