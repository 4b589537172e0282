/*
 * Holds the terminal offsets as values whose changes produce new copies, and converts them to and
 * from JSON. Reading goes from the text through fromJsonValue to one TerminalSinkEntry::fromJson
 * per entry, and a bad part is replaced where it is found, so it doesn't cost the other entries
 * their values. Writing goes from encode through toJson and familyJson. The constructors bound the
 * numbers, so parsed and changed values obey the same limits.
 */
#include "domain/terminal/terminal_controls_prefs.h"

#include <algorithm>
#include <cmath>

#include "core/base/errors.h"
#include "core/text/hashing.h"
#include "domain/agent_cli/agent_kind.h"

namespace vessa {

namespace {

// The member under `key` when it is an object; nothing otherwise.
const Json* objectAt(const Json* parent, const char* key) {
  // Accepting a null parent lets lookups be chained: without a "sink", both "claude" and "codex"
  // come out null with no further checks. The result points into the parent's JSON and must not
  // outlive it.
  if (!parent) return nullptr;
  auto found = parent->find(key);
  return found != parent->end() && found->is_object() ? &*found : nullptr;
}

std::optional<double> finiteNumberAt(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_number()) return std::nullopt;
  const double value = found->get<double>();
  return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

Json familyJson(const TerminalSinkEntry& kbUp, const TerminalSinkEntry& kbDown) {
  Json entry = Json::object();
  entry["kbUp"] = kbUp.toJson();
  entry["kbDown"] = kbDown.toJson();
  return entry;
}

}  // namespace

// std::clamp would hand NaN back unchanged, so finiteness is tested first. That also makes
// infinity 0 and not kMaxPx, while 400 becomes 320 and -5 becomes 0.
double TerminalSinkEntry::clampPx(double px) { return std::isfinite(px) ? std::clamp(px, 0.0, kMaxPx) : 0; }

TerminalSinkEntry TerminalSinkEntry::copyWith(const Changes& changes) const {
  // Goes through the constructor, so a changed px is clamped as well: 500 is stored as 320.
  return {changes.on.value_or(on_), changes.px.value_or(px_)};
}

TerminalSinkEntry TerminalSinkEntry::fromJson(const Json* value, const TerminalSinkEntry& fallback) {
  if (value == nullptr || !value->is_object()) return fallback;
  auto on = value->find("on");
  // Each member falls back by itself. With a fallback of off and 96, an object whose "on" is true
  // and whose "px" is a string gives on and 96.
  const bool isOn = on != value->end() && on->is_boolean() ? on->get<bool>() : fallback.on();
  return {isOn, finiteNumberAt(*value, "px").value_or(fallback.px())};
}

Json TerminalSinkEntry::toJson() const {
  Json entry = Json::object();
  entry["on"] = on_;
  entry["px"] = px_;
  return entry;
}

std::size_t TerminalSinkEntry::hash() const { return hashValues(on_, px_); }

// clusterBottom is checked for being finite but not held to a range, so a negative value is kept.
// A NaN would make the object unequal to itself under the defaulted operator==.
TerminalControlsPrefs::TerminalControlsPrefs(TerminalSinkEntry claudeKbUp, TerminalSinkEntry claudeKbDown,
                                             TerminalSinkEntry codexKbUp, TerminalSinkEntry codexKbDown,
                                             double clusterBottom)
    : claudeKbUp_(claudeKbUp),
      claudeKbDown_(claudeKbDown),
      codexKbUp_(codexKbUp),
      codexKbDown_(codexKbDown),
      clusterBottom_(std::isfinite(clusterBottom) ? clusterBottom : kDefaultClusterBottom) {}

TerminalControlsPrefs TerminalControlsPrefs::withSink(const TerminalSinkEntry& entry, bool keyboardUp) const {
  // The members not named in the braces stay empty, and copyWith keeps the current value for
  // those.
  return keyboardUp ? copyWith({.claudeKbUp = entry}) : copyWith({.claudeKbDown = entry});
}

TerminalControlsPrefs TerminalControlsPrefs::copyWith(const Changes& changes) const {
  return {changes.claudeKbUp.value_or(claudeKbUp_), changes.claudeKbDown.value_or(claudeKbDown_),
          changes.codexKbUp.value_or(codexKbUp_), changes.codexKbDown.value_or(codexKbDown_), clusterBottom_};
}

TerminalControlsPrefs TerminalControlsPrefs::fromJson(const std::optional<std::string>& text) {
  if (!text) return {};
  try {
    return fromJsonValue(parseJson(*text));
  } catch (const FormatError&) {
    return {};
  }
}

TerminalControlsPrefs TerminalControlsPrefs::fromJsonValue(const Json& root) {
  // Fallbacks come from a default object, so they follow the member initialisers. A text that only
  // sets "on" to true for claude's "kbUp" gives that entry on at 96 and leaves the rest at their
  // defaults.
  const TerminalControlsPrefs defaults;
  if (!root.is_object()) return defaults;
  const Json* sink = objectAt(&root, "sink");
  const Json* claude = objectAt(sink, "claude");
  const Json* codex = objectAt(sink, "codex");
  return {TerminalSinkEntry::fromJson(objectAt(claude, "kbUp"), defaults.claudeKbUp_),
          TerminalSinkEntry::fromJson(objectAt(claude, "kbDown"), defaults.claudeKbDown_),
          TerminalSinkEntry::fromJson(objectAt(codex, "kbUp"), defaults.codexKbUp_),
          TerminalSinkEntry::fromJson(objectAt(codex, "kbDown"), defaults.codexKbDown_),
          finiteNumberAt(root, "clusterBottom").value_or(kDefaultClusterBottom)};
}

// The keys must match the ones fromJsonValue reads; a name changed on one side only would read
// back as a default without any error. The object is built afresh, so unknown members of the text
// read earlier are not carried over.
Json TerminalControlsPrefs::toJson() const {
  Json sink = Json::object();
  sink["claude"] = familyJson(claudeKbUp_, claudeKbDown_);
  sink["codex"] = familyJson(codexKbUp_, codexKbDown_);
  Json root = Json::object();
  root["sink"] = std::move(sink);
  root["clusterBottom"] = clusterBottom_;
  return root;
}

std::string TerminalControlsPrefs::encode() const { return toJsonText(toJson()); }

std::size_t TerminalControlsPrefs::hash() const {
  return hashValues(claudeKbUp_.hash(), claudeKbDown_.hash(), codexKbUp_.hash(), codexKbDown_.hash(),
                    clusterBottom_);
}

std::optional<TerminalAgentFamily> terminalOffsetFamily(std::optional<AgentKind> agent) {
  // An empty optional is unequal to every AgentKind, so having no agent needs no test of its own.
  if (agent == AgentKind::claude) return TerminalAgentFamily::claude;
  return std::nullopt;
}

}  // namespace vessa
