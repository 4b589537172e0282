#include "domain/virtual_display/host_screen_access.h"

#include <algorithm>

#include "core/base/errors.h"
#include "core/io/shell_quote.h"
#include "core/text/text_trim.h"
#include "core/text/uuid.h"
#include "domain/host_output/marker_output.h"

namespace vessa {
namespace {

constexpr std::string_view kGrantDone = "###VC_GRANT_DONE";
constexpr std::string_view kGrantHeader = "### GRANT ";

// The token arrives as the first line of standard input.
constexpr std::string_view kReadToken =
    "IFS= read -r t || exit 1; d=\"$HOME/.vessalink/run/broker-grants\"; ";

std::string checkedToken(std::string_view token) {
  if (!isValidSessionToken(token)) throw ArgumentError("token");
  return std::string(token) + "\n";
}

}  // namespace

std::string generateSessionToken() { return uuidV4(); }

bool isValidSessionToken(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

HostCommandWithInput buildGrantWriteCommand(std::string_view token, std::string_view content) {
  auto input = checkedToken(token);
  return {std::string(kReadToken) + "umask 077; mkdir -p \"$d\" && chmod 700 \"$d\" && printf %s " +
              shellQuote(content) + " > \"$d/$t\" && chmod 600 \"$d/$t\" && " + printMarkerLine(kGrantDone),
          std::move(input)};
}

HostCommandWithInput buildGrantRemoveCommand(std::string_view token) {
  auto input = checkedToken(token);
  return {std::string(kReadToken) + "rm -f \"$d/$t\" && " + printMarkerLine(kGrantDone), std::move(input)};
}

bool grantCommandSucceeded(std::string_view output) { return hasMarkerLine(output, kGrantDone); }

std::string buildGrantListingCommand() {
  return "d=\"$HOME/.vessalink/run/broker-grants\"; [ -d \"$d\" ] || exit 0; for f in \"$d\"/*; do "
         "[ -f \"$f\" ] || continue; printf '%s%s\\n' '" +
         std::string(kGrantHeader) + "' \"${f##*/}\"; cat \"$f\"; printf '\\n'; done";
}

std::map<std::string, Json> parseGrantListing(std::string_view output) {
  std::map<std::string, Json> grants;
  const auto lines = splitText(output, "\n");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].starts_with(kGrantHeader)) continue;
    const auto token = trimWhiteSpace(lines[i].substr(kGrantHeader.size()));
    if (!isValidSessionToken(token) || i + 1 >= lines.size()) continue;
    const auto content = lines[++i];
    try {
      auto grant = parseJson(content);
      if (grant.is_object()) grants[std::string(token)] = std::move(grant);
    } catch (const FormatError&) {
      // A grant the broker could not read either; it is not moved.
    }
  }
  return grants;
}

namespace {

constexpr std::string_view kNameGrantDir = "\"$HOME/.vessalink/run/broker-grants-by-name\"";
constexpr std::string_view kSkillDirs[3] = {"\"$HOME/.claude/skills/vessalink-host\"",
                                            "\"$HOME/.agents/skills/vessalink-host\"",
                                            "\"$HOME/.grok/skills/vessalink-host\""};

constexpr std::string_view kSkillContent =
    "---\n"
    "name: vessalink-host\n"
    "description: Take a screenshot of this computer's screen when you need to see what's on the user's display.\n"
    "---\n"
    "\n"
    "# Vessa Link Host\n"
    "\n"
    "Run `vessalink-host status` first.\n"
    "\n"
    "Take a screenshot with `vessalink-host screenshot [--display N] [--out PATH]`.\n"
    "The PNG path is in the JSON response's `path` field.\n"
    "\n"
    "If the response has `ok: false`, relay the error message to the user verbatim and stop.\n"
    "Do not work around a refusal by other means.\n";

std::string checkedName(std::string_view name) {
  if (!isValidSessionName(name)) throw ArgumentError("name");
  return shellQuote(name);
}

bool containsText(const std::vector<std::string>& list, const std::optional<std::string>& value) {
  return value && std::find(list.begin(), list.end(), *value) != list.end();
}

}  // namespace

bool isValidSessionName(std::string_view text) {
  if (text.empty() || text.size() > 64 || text == "." || text == "..") return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-';
  });
}

std::string grantFileContent(std::string_view sessionId, std::string_view agentLabel, Instant time) {
  Json object = Json::object();
  object["sessionId"] = std::string(sessionId);
  object["agent"] = std::string(agentLabel);
  object["grantedAt"] = time.toUtc().toIso8601();
  return toJsonText(object);
}

std::string buildNameGrantWriteCommand(std::string_view name, std::string_view content) {
  const std::string file = checkedName(name);
  return "umask 077; d=" + std::string(kNameGrantDir) + "; mkdir -p \"$d\" && chmod 700 \"$d\" && printf %s " +
         shellQuote(content) + " > \"$d\"/" + file + " && chmod 600 \"$d\"/" + file + " && " +
         printMarkerLine(kGrantDone);
}

std::string buildNameGrantRemoveCommand(std::string_view name) {
  const std::string file = checkedName(name);
  return "d=" + std::string(kNameGrantDir) + "; rm -f \"$d\"/" + file + " && " + printMarkerLine(kGrantDone);
}

std::string buildSkillEnsureCommand() {
  std::string command = "umask 077";
  for (const auto dir : kSkillDirs) {
    command += "; d=" + std::string(dir) + "; mkdir -p \"$d\" && chmod 700 \"$d\" && printf %s " +
               shellQuote(kSkillContent) + " > \"$d/SKILL.md\" && chmod 600 \"$d/SKILL.md\" || exit 1";
  }
  return command + "; " + printMarkerLine(kGrantDone);
}

std::string buildSkillRemoveCommand() {
  std::string command;
  for (const auto dir : kSkillDirs) command += "rm -rf " + std::string(dir) + " || exit 1; ";
  return command + printMarkerLine(kGrantDone);
}

bool HostScreenAccessProbe::screenRecordingAllowed() const {
  if (!broker) return false;
  const auto found = broker->permissions.find("screenRecording");
  return found != broker->permissions.end() && found->second;
}

std::string buildScreenAccessProbeCommand() {
  std::string command =
      "printf '%s\\n' '### BROKER'; b=\"$HOME/.vessalink/bin/vessalink-host\"; [ -x \"$b\" ] && \"$b\" status; "
      "printf '%s\\n' '### GRANTS'; for f in \"$HOME/.vessalink/run/broker-grants\"/*; do "
      "[ -f \"$f\" ] && printf '%s\\n' \"${f##*/}\"; done; "
      "printf '%s\\n' '### NAME GRANTS'; for f in " +
      std::string(kNameGrantDir) + "/*; do [ -f \"$f\" ] && printf '%s\\n' \"${f##*/}\"; done; ";
  for (int i = 0; i < 3; ++i) {
    command += "printf '%s\\n' '### SKILL " + std::to_string(i) + "'; if [ -f " + std::string(kSkillDirs[i]) +
               "/SKILL.md ]; then printf '%s\\n' 1; else printf '%s\\n' 0; fi; ";
  }
  return command + "true";
}

HostScreenAccessProbe parseScreenAccessProbe(std::string_view output) {
  std::map<std::string, std::vector<std::string>> sections;
  std::vector<std::string>* current = nullptr;
  std::string text(output);
  std::replace(text.begin(), text.end(), '\r', '\n');
  for (const auto& line : splitText(text, "\n")) {
    if (line.starts_with("### ")) {
      current = &sections[std::string(trimWhiteSpace(line.substr(4)))];
      current->clear();
      continue;
    }
    if (current && !trimWhiteSpace(line).empty()) current->push_back(std::string(line));
  }
  HostScreenAccessProbe probe;
  if (const auto broker = sections.find("BROKER"); broker != sections.end() && !broker->second.empty()) {
    try {
      const Json status = parseJson(broker->second.front());
      const auto permissions = status.is_object() ? status.find("permissions") : status.end();
      const bool permissionsOk = !status.is_object() || permissions == status.end() || permissions->is_object();
      if (status.is_object() && permissionsOk) {
        HostScreenBrokerStatus parsed;
        const auto enabled = status.find("enabled");
        parsed.enabled = enabled != status.end() && enabled->is_boolean() && enabled->get<bool>();
        if (permissions != status.end()) {
          for (const auto& [key, value] : permissions->items()) parsed.permissions[key] = value.is_boolean() && value.get<bool>();
        }
        probe.broker = std::move(parsed);
      }
    } catch (const FormatError&) {
      // A status the broker could not write whole tells nothing.
    }
  }
  for (const auto& line : sections["GRANTS"]) {
    const std::string token(trimWhiteSpace(line));
    if (isValidSessionToken(token)) probe.grantTokens.push_back(token);
  }
  for (const auto& line : sections["NAME GRANTS"]) {
    const std::string name(trimWhiteSpace(line));
    if (isValidSessionName(name)) probe.grantNames.push_back(name);
  }
  for (int i = 0; i < 3; ++i) {
    const auto& lines = sections["SKILL " + std::to_string(i)];
    probe.skillInstalled[i] = !lines.empty() && trimWhiteSpace(lines.front()) == "1";
  }
  return probe;
}

HostScreenAccessState hostScreenAccessStateOf(const std::optional<HostScreenAccessProbe>& probe,
                                              const std::optional<std::string>& sessionToken,
                                              const std::optional<std::string>& sessionName, bool defaultGranted) {
  // Without its broker the host applies no grant, whatever files it holds.
  if (!probe || !probe->broker) return HostScreenAccessState::unavailable;
  if (!probe->screenRecordingAllowed()) return HostScreenAccessState::appPermissionMissing;
  if ((probe->broker && probe->broker->enabled) || containsText(probe->grantTokens, sessionToken) ||
      containsText(probe->grantNames, sessionName) || defaultGranted) {
    return HostScreenAccessState::granted;
  }
  return HostScreenAccessState::available;
}

}  // namespace vessa
