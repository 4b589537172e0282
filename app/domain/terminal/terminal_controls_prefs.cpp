#include "domain/terminal/terminal_controls_prefs.h"

#include <algorithm>
#include <cmath>

#include "core/base/errors.h"
#include "core/text/hashing.h"
#include "domain/agent_cli/agent_kind.h"

namespace vessa {

namespace {

constexpr double kMaxOffset = 320;

// The member under `key` when it is an object; nothing otherwise.
const Json* objectAt(const Json* parent, const char* key) {
  if (!parent) return nullptr;
  auto found = parent->find(key);
  return found != parent->end() && found->is_object() ? &*found : nullptr;
}

TerminalKeyboardOffset readOffset(const Json* entry, TerminalKeyboardOffset fallback) {
  if (!entry) return fallback;
  auto on = entry->find("on");
  if (on != entry->end() && on->is_boolean()) fallback.on = on->get<bool>();
  auto px = entry->find("px");
  if (px != entry->end() && px->is_number() && std::isfinite(px->get<double>())) {
    fallback.px = std::clamp(px->get<double>(), 0.0, kMaxOffset);
  }
  return fallback;
}

TerminalAgentControls readAgent(const Json* agent, const TerminalAgentControls& fallback) {
  return {readOffset(objectAt(agent, "kbUp"), fallback.kbUp), readOffset(objectAt(agent, "kbDown"), fallback.kbDown)};
}

Json offsetJson(const TerminalKeyboardOffset& offset) {
  Json entry = Json::object();
  entry["on"] = offset.on;
  entry["px"] = offset.px;
  return entry;
}

Json agentJson(const TerminalAgentControls& agent) {
  Json entry = Json::object();
  entry["kbUp"] = offsetJson(agent.kbUp);
  entry["kbDown"] = offsetJson(agent.kbDown);
  return entry;
}

std::size_t offsetHash(const TerminalKeyboardOffset& offset) { return hashValues(offset.on, offset.px); }

}  // namespace

TerminalControlsPrefs TerminalControlsPrefs::fromJson(const std::optional<std::string>& text) {
  TerminalControlsPrefs prefs;
  if (!text) return prefs;
  Json root;
  try {
    root = parseJson(*text);
  } catch (const FormatError&) {
    return prefs;
  }
  if (!root.is_object()) return prefs;
  const Json* sink = objectAt(&root, "sink");
  prefs.claude = readAgent(objectAt(sink, "claude"), prefs.claude);
  prefs.codex = readAgent(objectAt(sink, "codex"), prefs.codex);
  auto bottom = root.find("clusterBottom");
  if (bottom != root.end() && bottom->is_number() && std::isfinite(bottom->get<double>())) {
    prefs.clusterBottom = bottom->get<double>();
  }
  return prefs;
}

Json TerminalControlsPrefs::toJson() const {
  Json sink = Json::object();
  sink["claude"] = agentJson(claude);
  sink["codex"] = agentJson(codex);
  Json root = Json::object();
  root["sink"] = std::move(sink);
  root["clusterBottom"] = clusterBottom;
  return root;
}

std::string TerminalControlsPrefs::encode() const { return toJsonText(toJson()); }

std::size_t TerminalControlsPrefs::hash() const {
  return hashValues(offsetHash(claude.kbUp), offsetHash(claude.kbDown), offsetHash(codex.kbUp),
                    offsetHash(codex.kbDown), clusterBottom);
}

std::optional<TerminalOffsetFamily> terminalOffsetFamily(std::optional<AgentKind> agent) {
  if (agent == AgentKind::claude) return TerminalOffsetFamily::claude;
  return std::nullopt;
}

}  // namespace vessa
