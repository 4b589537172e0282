#include "domain/agent_cli/hook_config.h"

#include "core/base/errors.h"
#include "core/text/json.h"
#include "core/io/shell_quote.h"
#include "core/text/text_trim.h"

namespace vessa {

namespace {

constexpr std::string_view kCapturePre =
    "command -v python3 >/dev/null 2>&1 && python3 \"$HOME/.vessalink/hooks/prompt_capture.py\" pre || true";
constexpr std::string_view kCapturePost =
    "command -v python3 >/dev/null 2>&1 && python3 \"$HOME/.vessalink/hooks/prompt_capture.py\" post || true";
constexpr std::string_view kCaptureClear =
    "command -v python3 >/dev/null 2>&1 && python3 \"$HOME/.vessalink/hooks/prompt_capture.py\" clear || true";
constexpr std::string_view kDisplay =
    "[ -x \"$HOME/.vessalink/hooks/message_display.sh\" ] && \"$HOME/.vessalink/hooks/message_display.sh\" || true";
constexpr std::string_view kClaudeBind =
    "[ -x \"$HOME/.vessalink/hooks/session_bind.sh\" ] && \"$HOME/.vessalink/hooks/session_bind.sh\" || true";
constexpr std::string_view kCodexBind =
    "command -v python3 >/dev/null 2>&1 && python3 \"$HOME/.vessalink/hooks/codex_session_bind.py\" || true";
constexpr std::string_view kApproval =
    "command -v python3 >/dev/null 2>&1 && python3 \"$HOME/.vessalink/hooks/codex_approval.py\" || true";
constexpr std::string_view kAntigravityBind = "python3 \"$HOME/.vessalink/hooks/antigravity_session_bind.py\"";
constexpr std::string_view kCodexStartMatcher = "startup|resume|clear|compact";

Json decodeSettings(std::string_view text) {
  auto value = parseJson(text);
  if (!value.is_object()) throw FormatError("Claude settings must be a JSON object");
  return value;
}

Json decodeOrEmpty(const std::optional<std::string>& text) {
  return text ? decodeSettings(*text) : Json::object();
}

bool commandHolds(const Json& hook, std::string_view marker) {
  if (!hook.is_object()) return false;
  auto command = hook.find("command");
  return command != hook.end() && command->is_string() &&
         command->get_ref<const std::string&>().find(marker) != std::string::npos;
}

Json hookObject(std::string_view command, std::optional<int> timeout) {
  Json hook = Json::object();
  hook["type"] = "command";
  hook["command"] = std::string(command);
  if (timeout) hook["timeout"] = *timeout;
  return hook;
}

Json& hooksOf(Json& settings) {
  auto found = settings.find("hooks");
  if (found == settings.end()) {
    settings["hooks"] = Json::object();
    return settings["hooks"];
  }
  if (!found->is_object()) throw FormatError("Claude hooks must be a JSON object");
  return *found;
}

void addHook(Json& hooks, const std::string& event, std::string_view command,
             std::optional<std::string_view> matcher = std::nullopt, std::optional<int> timeout = std::nullopt) {
  auto found = hooks.find(event);
  if (found != hooks.end() && !found->is_array()) {
    throw FormatError("Claude hook event " + event + " must be a JSON array");
  }
  Json group = Json::object();
  if (matcher) group["matcher"] = std::string(*matcher);
  group["hooks"] = Json::array({hookObject(command, timeout)});
  if (found == hooks.end()) {
    hooks[event] = Json::array({std::move(group)});
  } else {
    found->push_back(std::move(group));
  }
}

void stripInPlace(Json& settings, std::string_view marker) {
  auto hooks = settings.find("hooks");
  if (hooks == settings.end() || !hooks->is_object()) return;
  Json kept = Json::object();
  for (auto& [event, groups] : hooks->items()) {
    if (!groups.is_array()) {
      kept[event] = groups;
      continue;
    }
    Json remaining = Json::array();
    for (const auto& element : groups) {
      if (!element.is_object()) {
        remaining.push_back(element);
        continue;
      }
      if (commandHolds(element, marker)) continue;
      auto inner = element.find("hooks");
      if (inner != element.end() && inner->is_array()) {
        Json survivors = Json::array();
        for (const auto& hook : *inner) {
          if (!commandHolds(hook, marker)) survivors.push_back(hook);
        }
        if (survivors.empty()) continue;
        Json group = element;
        group["hooks"] = std::move(survivors);
        remaining.push_back(std::move(group));
        continue;
      }
      remaining.push_back(element);
    }
    if (!remaining.empty()) kept[event] = std::move(remaining);
  }
  if (kept.empty()) {
    settings.erase("hooks");
  } else {
    *hooks = std::move(kept);
  }
}

Json strippedOrEmpty(const std::optional<std::string>& text, std::initializer_list<std::string_view> markers) {
  auto settings = decodeOrEmpty(text);
  for (auto marker : markers) stripInPlace(settings, marker);
  return settings;
}

std::optional<std::string> nonBlank(const std::optional<std::string>& directory) {
  if (!directory) return std::nullopt;
  auto trimmed = trimWhiteSpace(*directory);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

std::string stripHooks(std::string_view text, std::string_view marker) {
  auto settings = decodeSettings(text);
  stripInPlace(settings, marker);
  return toJsonText(settings);
}

std::string mergeClaudeSettings(const std::optional<std::string>& text) {
  auto settings = strippedOrEmpty(text, {kPromptCaptureMarker, kMessageDisplayMarker});
  auto& hooks = hooksOf(settings);
  addHook(hooks, "PreToolUse", kCapturePre, "AskUserQuestion");
  addHook(hooks, "PostToolUse", kCapturePost, "AskUserQuestion");
  addHook(hooks, "Stop", kCaptureClear);
  addHook(hooks, "SessionEnd", kCaptureClear);
  addHook(hooks, "UserPromptSubmit", kCaptureClear);
  addHook(hooks, "MessageDisplay", kDisplay, std::nullopt, 5);
  return toJsonText(settings);
}

std::string mergeClaudeHostSettings(const std::optional<std::string>& text, bool initializeOnboarding) {
  auto settings = strippedOrEmpty(text, {kClaudeBindMarker});
  if (initializeOnboarding && !settings.contains("theme")) settings["theme"] = "dark";
  auto& hooks = hooksOf(settings);
  addHook(hooks, "SessionStart", kClaudeBind);
  addHook(hooks, "SessionEnd", kClaudeBind);
  addHook(hooks, "PreCompact", kClaudeBind, std::nullopt, 5);
  addHook(hooks, "PostCompact", kClaudeBind, std::nullopt, 5);
  return toJsonText(settings);
}

std::string mergeClaudeUserConfig(const std::optional<std::string>& text) {
  auto config = decodeOrEmpty(text);
  if (!config.contains("hasCompletedOnboarding")) config["hasCompletedOnboarding"] = true;
  return toJsonText(config);
}

std::string mergeCodexHooks(const std::optional<std::string>& text) {
  auto settings = strippedOrEmpty(text, {kCodexApprovalMarker});
  addHook(hooksOf(settings), "PermissionRequest", kApproval, std::nullopt, 330);
  return toJsonText(settings);
}

std::string mergeCodexSessionHooks(const std::optional<std::string>& text) {
  auto settings = strippedOrEmpty(text, {kCodexBindMarker});
  auto& hooks = hooksOf(settings);
  addHook(hooks, "SessionStart", kCodexBind, kCodexStartMatcher, 3);
  for (const char* event : {"UserPromptSubmit", "SessionEnd", "PreCompact", "PostCompact"}) {
    addHook(hooks, event, kCodexBind, std::nullopt, 3);
  }
  return toJsonText(settings);
}

std::string mergeAntigravityHooks(const std::optional<std::string>& text) {
  auto settings = decodeOrEmpty(text);
  Json events = Json::object();
  for (const char* event : {"SessionStart", "PreInvocation", "Stop"}) {
    events[event] = Json::array({hookObject(kAntigravityBind, 5)});
  }
  settings["vessalink"] = std::move(events);
  return toJsonText(settings);
}

std::string claudeConfigRoot(const std::optional<std::string>& claudeConfigDir) {
  return nonBlank(claudeConfigDir).value_or("$HOME/.claude");
}

std::string claudeUserConfigPath(const std::optional<std::string>& claudeConfigDir) {
  auto directory = nonBlank(claudeConfigDir);
  return directory ? *directory + "/.claude.json" : "$HOME/.claude.json";
}

std::string codexConfigRoot(const std::optional<std::string>& codexConfigHome) {
  return nonBlank(codexConfigHome).value_or("$HOME/.codex");
}

std::string hookPathExpression(std::string_view path) {
  auto expandWith = [&](std::string_view head) -> std::optional<std::string> {
    if (!path.starts_with(head)) return std::nullopt;
    auto rest = path.substr(head.size());
    return "\"" + std::string(head) + "\"" + (rest.empty() ? std::string() : shellQuote(rest));
  };
  if (auto codex = expandWith(kHostCodexHome)) return *codex;
  if (auto home = expandWith("$HOME")) return *home;
  return shellQuote(path);
}

bool codexTrustSucceeded(std::string_view output) {
  while (!output.empty()) {
    auto end = output.find('\n');
    auto line = trimWhiteSpace(output.substr(0, end));
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    if (line.empty()) continue;
    try {
      auto value = parseJson(line);
      if (!value.is_object()) continue;
      auto ok = value.find("ok");
      if (ok != value.end() && ok->is_boolean() && ok->get<bool>()) return true;
    } catch (const FormatError&) {
      continue;
    }
  }
  return false;
}

}  // namespace vessa
