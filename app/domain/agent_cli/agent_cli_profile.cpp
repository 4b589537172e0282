#include "domain/agent_cli/agent_cli_profile.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "core/base/errors.h"
#include "core/text/json.h"
#include "core/io/shell_quote.h"
#include "core/text/text_trim.h"

namespace vessa {

namespace {

constexpr AgentCliKind kAllKinds[] = {AgentCliKind::claude, AgentCliKind::codex, AgentCliKind::pi, AgentCliKind::omp};

std::string_view configVariable(AgentCliKind kind) {
  switch (kind) {
    case AgentCliKind::claude:
      return "CLAUDE_CONFIG_DIR";
    case AgentCliKind::codex:
      return "CODEX_HOME";
    case AgentCliKind::pi:
    case AgentCliKind::omp:
      return "PI_CODING_AGENT_DIR";
  }
  return "CLAUDE_CONFIG_DIR";
}

std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  for (auto& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::optional<std::string> configRootOfTranscript(AgentCliKind kind, std::string_view path) {
  auto before = [&](std::string_view marker) -> std::optional<std::string> {
    auto at = path.rfind(marker);
    if (at == std::string_view::npos) return std::nullopt;
    return std::string(path.substr(0, at));
  };
  if (kind == AgentCliKind::claude) {
    auto at = path.rfind("/projects/");
    if (at == std::string_view::npos) return std::nullopt;
    auto rest = path.substr(at + 10);
    auto slash = rest.find('/');
    if (slash == 0 || slash == std::string_view::npos) return std::nullopt;
    auto file = rest.substr(slash + 1);
    if (file.find('/') != std::string_view::npos || file.size() <= 6 || !file.ends_with(".jsonl")) {
      return std::nullopt;
    }
    return std::string(path.substr(0, at));
  }
  if (kind == AgentCliKind::codex) {
    auto sessions = path.rfind("/sessions/");
    auto archived = path.rfind("/archived_sessions/");
    if (sessions == std::string_view::npos && archived == std::string_view::npos) return std::nullopt;
    if (archived != std::string_view::npos && (sessions == std::string_view::npos || archived > sessions)) {
      return std::string(path.substr(0, archived));
    }
    return std::string(path.substr(0, sessions));
  }
  return before("/sessions/");
}

}  // namespace

std::string_view agentCliKindName(AgentCliKind kind) {
  switch (kind) {
    case AgentCliKind::claude:
      return "claude";
    case AgentCliKind::codex:
      return "codex";
    case AgentCliKind::pi:
      return "pi";
    case AgentCliKind::omp:
      return "omp";
  }
  return "claude";
}

std::optional<AgentCliKind> agentCliKindNamed(std::string_view name) {
  for (auto kind : kAllKinds) {
    if (agentCliKindName(kind) == name) return kind;
  }
  return std::nullopt;
}

bool isAcceptableConfigHome(std::string_view configHome) {
  auto home = trimWhiteSpace(configHome);
  return !home.empty() && home.front() == '/' && home.find('~') == std::string_view::npos;
}

std::vector<AgentCliProfile> parseAgentCliProfilesManifest(std::string_view text) {
  if (isBlank(text)) return {};
  Json manifest;
  try {
    manifest = parseJson(text);
  } catch (const FormatError&) {
    return {};
  }
  if (!manifest.is_object()) return {};
  auto version = manifest.find("version");
  auto entries = manifest.find("profiles");
  if (version == manifest.end() || !version->is_number() || *version != 1) return {};
  if (entries == manifest.end() || !entries->is_array()) return {};
  std::vector<AgentCliProfile> profiles;
  for (const auto& entry : *entries) {
    if (!entry.is_object()) continue;
    auto stringAt = [&](const char* key) -> const Json* {
      auto found = entry.find(key);
      return found != entry.end() && found->is_string() ? &*found : nullptr;
    };
    auto id = stringAt("id");
    auto agent = stringAt("agent");
    auto label = stringAt("label");
    auto home = stringAt("configHome");
    auto isDefault = entry.find("isDefault");
    if (!id || !agent || !label || !home || isDefault == entry.end() || !isDefault->is_boolean()) continue;
    auto kind = agentCliKindNamed(agent->get_ref<const std::string&>());
    if (!kind) continue;
    profiles.push_back({id->get<std::string>(), *kind, label->get<std::string>(), home->get<std::string>(),
                        isDefault->get<bool>()});
  }
  return normalizeAgentCliProfiles(profiles);
}

std::vector<AgentCliProfile> normalizeAgentCliProfiles(const std::vector<AgentCliProfile>& profiles) {
  std::vector<AgentCliProfile> kept;
  std::set<std::pair<AgentCliKind, std::string>> labels;
  std::set<AgentCliKind> defaults;
  for (const auto& profile : profiles) {
    AgentCliProfile trimmed{std::string(trimWhiteSpace(profile.id)), profile.kind,
                            std::string(trimWhiteSpace(profile.label)), std::string(trimWhiteSpace(profile.configHome)),
                            profile.isDefault};
    if (trimmed.id.empty() || trimmed.label.empty() || !isAcceptableConfigHome(trimmed.configHome)) continue;
    if (!labels.insert({trimmed.kind, lowerAscii(trimmed.label)}).second) continue;
    if (trimmed.isDefault && !defaults.insert(trimmed.kind).second) trimmed.isDefault = false;
    kept.push_back(std::move(trimmed));
  }
  return kept;
}

std::string encodeAgentCliProfilesManifest(const std::vector<AgentCliProfile>& profiles) {
  auto sorted = normalizeAgentCliProfiles(profiles);
  std::stable_sort(sorted.begin(), sorted.end(), [](const AgentCliProfile& a, const AgentCliProfile& b) {
    return std::tie(a.kind, a.label, a.id) < std::tie(b.kind, b.label, b.id);
  });
  Json entries = Json::array();
  for (const auto& profile : sorted) {
    Json entry = Json::object();
    entry["id"] = profile.id;
    entry["agent"] = std::string(agentCliKindName(profile.kind));
    entry["label"] = profile.label;
    entry["configHome"] = profile.configHome;
    entry["isDefault"] = profile.isDefault;
    entries.push_back(std::move(entry));
  }
  Json manifest = Json::object();
  manifest["version"] = 1;
  manifest["profiles"] = std::move(entries);
  return toJsonText(manifest);
}

std::optional<std::string> profileExportStatement(const AgentCliProfile& profile) {
  if (!isAcceptableConfigHome(profile.configHome)) return std::nullopt;
  return "export " + std::string(configVariable(profile.kind)) + "=" +
         shellQuote(trimWhiteSpace(profile.configHome));
}

bool agentProfileLabelTaken(const std::vector<AgentCliProfile>& profiles, AgentCliKind kind, std::string_view label) {
  auto wanted = lowerAscii(trimWhiteSpace(label));
  return std::any_of(profiles.begin(), profiles.end(), [&](const AgentCliProfile& profile) {
    return profile.kind == kind && lowerAscii(profile.label) == wanted;
  });
}

std::string profileLabelSlug(std::string_view label) {
  std::string slug;
  bool appendedSinceSeparator = false;
  for (char c : lowerAscii(label)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      slug += c;
      appendedSinceSeparator = true;
    } else if (appendedSinceSeparator) {
      slug += '-';
      appendedSinceSeparator = false;
    }
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug.empty() ? "profile" : slug;
}

std::string suggestedProfileConfigHome(std::string_view hostHome, AgentCliKind kind, std::string_view label) {
  if (hostHome.ends_with('/')) hostHome.remove_suffix(1);
  return std::string(hostHome) + "/.vessalink/profiles/" + std::string(agentCliKindName(kind)) + "-" +
         profileLabelSlug(label);
}

std::string uniqueProfileConfigHome(const std::vector<AgentCliProfile>& profiles, std::string_view hostHome,
                                    AgentCliKind kind, std::string_view label) {
  std::set<std::string> taken;
  for (const auto& profile : profiles) taken.insert(profile.configHome);
  auto suggestion = suggestedProfileConfigHome(hostHome, kind, label);
  if (!taken.contains(suggestion)) return suggestion;
  for (int number = 2;; ++number) {
    auto candidate = suggestion + "-" + std::to_string(number);
    if (!taken.contains(candidate)) return candidate;
  }
}

std::optional<AgentCliProfile> agentProfileForSessionPath(const std::vector<AgentCliProfile>& profiles,
                                                          AgentKind agent, std::string_view transcriptPath) {
  std::optional<AgentCliKind> kind;
  switch (agent) {
    case AgentKind::claude:
      kind = AgentCliKind::claude;
      break;
    case AgentKind::codex:
      kind = AgentCliKind::codex;
      break;
    case AgentKind::pi:
      kind = AgentCliKind::pi;
      break;
    case AgentKind::grok:
    case AgentKind::antigravity:
      return std::nullopt;
  }
  auto root = configRootOfTranscript(*kind, transcriptPath);
  if (!root) return std::nullopt;
  for (const auto& profile : profiles) {
    if (profile.kind == *kind && profile.configHome == *root) return profile;
  }
  return std::nullopt;
}

std::optional<std::string> nonDefaultProfileLabel(const std::vector<AgentCliProfile>& profiles, AgentKind agent,
                                                  std::string_view transcriptPath) {
  auto profile = agentProfileForSessionPath(profiles, agent, transcriptPath);
  if (!profile || profile->isDefault) return std::nullopt;
  return profile->label;
}

}  // namespace vessa
