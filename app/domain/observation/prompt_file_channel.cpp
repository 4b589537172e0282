/*
 * Turns the printed contents of prompt files into menus a user can answer. The output is split at
 * a marker into parts, each a file name line followed by JSON; the name gives agent, session and
 * request, and the JSON gives the menu. Questions are taken from claude files and approvals from
 * codex files. A part that fails a check is dropped without affecting the others. The caller
 * passes in the clock, so the same output and time give the same result.
 */
#include "domain/observation/prompt_file_channel.h"

#include "core/base/errors.h"
#include "core/text/regex.h"
#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "domain/host_output/marker_output.h"
#include "domain/host_sessions/tmux_probes.h"

namespace vessa {
namespace {

const Regex& promptFileName() {
  static const Regex r("^(claude|codex)-([A-Za-z0-9_-]+)\\.json$");
  return r;
}

bool isIdText(std::string_view text) {
  static const Regex r("^[A-Za-z0-9_-]+$");
  return r.test(text);
}

struct PromptStem {
  std::string sessionId;
  std::optional<std::string> requestId;
};

// Splits at the last "__", so "a__b__c" gives session "a__b" and request "c". A stem without "__"
// is a session id alone. An empty half fails isIdText, which drops the file.
std::optional<PromptStem> splitPromptStem(std::string_view stem) {
  const std::size_t split = stem.rfind("__");
  if (split == std::string_view::npos) return PromptStem{std::string(stem), std::nullopt};
  const std::string_view session = stem.substr(0, split);
  const std::string_view request = stem.substr(split + 2);
  if (!isIdText(session) || !isIdText(request)) return std::nullopt;
  return PromptStem{std::string(session), std::string(request)};
}

bool isVersionOne(const Json& prompt) {
  const auto version = prompt.find("v");
  return version != prompt.end() && version->is_number() && *version == 1;
}

std::optional<std::string> stringAt(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// A value that is not a string is parsed from its JSON text. Absent covers both a missing and an
// unreadable time; parseQuestion accepts that, parseHookApproval does not.
std::optional<Instant> askedAt(const Json& prompt) {
  const auto at = prompt.find("at");
  if (at == prompt.end()) return std::nullopt;
  const auto parsed = Instant::parseIso8601(at->is_string() ? at->get<std::string>() : toJsonText(*at));
  if (!parsed) return std::nullopt;
  return parsed->toUtc();
}

// A file dated well ahead of the clock would otherwise never go stale.
bool isFutureDated(Instant at, Instant now) { return at - now > std::chrono::seconds(60); }

// Reads the first question only. One malformed option rejects the whole menu, because dropping
// just that option would shift the indexes of those after it.
std::optional<AgentPromptMenu> parseQuestion(const Json& prompt, const std::optional<std::string>& requestId,
                                             Instant now) {
  const auto at = askedAt(prompt);
  if (at && isFutureDated(*at, now)) return std::nullopt;
  const auto questions = prompt.find("questions");
  if (questions == prompt.end() || !questions->is_array() || questions->empty() || !(*questions)[0].is_object()) {
    return std::nullopt;
  }
  const Json& first = (*questions)[0];
  const auto question = stringAt(first, "question");
  const auto options = first.find("options");
  if (!question || options == first.end() || !options->is_array() || options->empty()) return std::nullopt;
  AgentPromptMenu menu;
  menu.question = question;
  for (std::size_t i = 0; i < options->size(); ++i) {
    const Json& option = (*options)[i];
    if (!option.is_object()) return std::nullopt;
    const auto label = stringAt(option, "label");
    const auto description = option.find("description");
    // A description may be missing or null, but any other type that is not a string marks the
    // option as malformed.
    const bool descriptionOk =
        description == option.end() || description->is_null() || description->is_string();
    if (!label || !descriptionOk) return std::nullopt;
    // The index is the option's place in the JSON array, counted from 0, and the first option
    // starts out selected.
    menu.options.push_back({static_cast<int>(i), *label, i == 0, stringAt(option, "description")});
  }
  menu.sourceCreatedAt = at;
  menu.sourceRequestId = requestId;
  return menu;
}

// A patch gets a fixed sentence even when a command is present. Otherwise the command is shown,
// and when it is missing or blank, the tool name if there is one.
std::string hookApprovalQuestion(const Json& prompt) {
  const std::string tool = stringAt(prompt, "tool").value_or("");
  std::optional<std::string> command;
  if (const auto input = prompt.find("toolInput"); input != prompt.end() && input->is_object()) {
    command = stringAt(*input, "command");
  }
  if (tool == "apply_patch") return "Codex wants to apply changes to files.";
  if (!command || isBlank(*command)) {
    return tool.empty() ? "Codex requests permission to continue." : "Codex requests permission: " + tool;
  }
  const std::string_view trimmed = trimWhiteSpace(*command);
  // Length is counted in UTF-16 units, not bytes, after trimming: 400 units are shown whole, 401
  // are cut and get an ellipsis.
  if (utf16Length(trimmed) <= 400) return "Codex wants to run: " + std::string(trimmed);
  return "Codex wants to run: " + std::string(utf16Truncate(trimmed, 400)) + "…";
}

}  // namespace

std::optional<AgentPromptMenu> parseHookApproval(const Json& prompt, Instant now) {
  if (!prompt.is_object() || !isVersionOne(prompt) || stringAt(prompt, "kind") != "approval") return std::nullopt;
  // This id comes from the JSON, not from the file name, and becomes the menu's hookRequestId.
  const auto requestId = stringAt(prompt, "requestId");
  if (!requestId || !isIdText(*requestId)) return std::nullopt;
  const auto at = askedAt(prompt);
  if (!at) return std::nullopt;
  // Both limits are inclusive: an age of 600 s or a time 60 s ahead still passes.
  if (now - *at > std::chrono::seconds(600) || isFutureDated(*at, now)) return std::nullopt;
  AgentPromptMenu menu;
  menu.question = hookApprovalQuestion(prompt);
  menu.options = {{0, "Allow", true, std::nullopt}, {1, "Deny", false, std::nullopt}};
  menu.hookRequestId = requestId;
  return menu;
}

std::vector<PromptFileEntry> promptFileQueue(std::string_view output, Instant now) {
  std::vector<PromptFileEntry> entries;
  std::vector<std::string_view> parts = splitText(output, kPromptFileMarker);
  // Part 0 is whatever was printed before the first marker, so it belongs to no file.
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    const std::size_t newline = part.find('\n');
    // Without a newline the name line has no body after it, so there is nothing to parse.
    if (newline == std::string_view::npos) continue;
    const auto name = promptFileName().match(trimWhiteSpace(part.substr(0, newline)));
    if (!name) continue;
    const auto stem = splitPromptStem(*name->group(2));
    if (!stem) continue;
    Json prompt;
    try {
      prompt = parseJson(trimWhiteSpace(part.substr(newline + 1)));
    } catch (const FormatError&) {
      continue;  // a half-written or foreign file; the next probe reads it again
    }
    if (!prompt.is_object() || !isVersionOne(prompt)) continue;
    const std::string agent(*name->group(1));
    const auto kind = stringAt(prompt, "kind");
    std::optional<AgentPromptMenu> menu;
    // The agent in the name must fit the kind in the JSON; any other pairing leaves the menu unset
    // and the part is skipped.
    if (kind == "question" && agent == "claude") menu = parseQuestion(prompt, stem->requestId, now);
    if (kind == "approval" && agent == "codex") menu = parseHookApproval(prompt, now);
    if (!menu) continue;
    entries.push_back({std::move(*menu), stem->requestId, stem->sessionId});
  }
  return entries;
}

std::map<std::string, AgentPromptMenu> parsePromptFileOutput(std::string_view output, Instant now) {
  std::map<std::string, AgentPromptMenu> menus;
  // emplace leaves an existing key alone, which is what keeps the first menu of a session.
  for (PromptFileEntry& entry : promptFileQueue(output, now)) menus.emplace(entry.sessionId, std::move(entry.menu));
  return menus;
}

}  // namespace vessa
