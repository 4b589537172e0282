/*
 * Combines what pane captures, prompt files and tmux presence say about sessions that may go by
 * two ids, their own and a runtime id. In the prompt maps a missing entry means nothing was
 * observed, while an empty one means the session was seen to ask nothing; the functions here
 * depend on that difference. The maps are taken by value and returned changed, so each step can
 * feed the next, and updatedPromptMenuFirstSeen turns the result into the times at which menus
 * appeared.
 */
#include "domain/session_list/session_runtime_signals.h"

#include <algorithm>

#include "core/text/json.h"
#include "core/text/text_trim.h"
#include "domain/agent_control/agent_pane_tests.h"
#include "domain/host_sessions/tmux_probes.h"

namespace vessa {

namespace {

std::optional<Instant> activityTimeOf(const AgentSessionRef& ref) {
  return ref.activityAt ? ref.activityAt : ref.updatedAt;
}

const AgentSessionRef* refNamedBy(const std::vector<AgentSessionRef>& refs, const std::string& id) {
  for (const AgentSessionRef& ref : refs) {
    if (ref.id == id || ref.runtimeId.value_or(ref.id) == id) return &ref;
  }
  return nullptr;
}

}  // namespace

// The runtime id comes first, and a session whose two ids are equal is named once.
std::vector<std::string> runtimeSignalIds(const AgentSessionRef& ref) {
  if (!ref.runtimeId || *ref.runtimeId == ref.id) return {ref.id};
  return {*ref.runtimeId, ref.id};
}

bool anyRuntimeSignalId(const AgentSessionRef& ref, const std::set<std::string>& ids) {
  const auto named = runtimeSignalIds(ref);
  return std::any_of(named.begin(), named.end(), [&](const std::string& id) { return ids.contains(id); });
}

std::optional<AgentPromptMenu> runtimeMenuOf(const RuntimePrompts& prompts, const AgentSessionRef& ref) {
  // An empty entry under the session's own id does not end the search; a menu under the runtime id
  // is still found.
  for (const std::string& id : {ref.id, ref.runtimeId.value_or(ref.id)}) {
    const auto shown = prompts.find(id);
    if (shown != prompts.end() && shown->second) return shown->second;
  }
  return std::nullopt;
}

// Each marker starts a block whose first line is the session id and whose remainder is the
// captured pane. The ids returned are those the capture used, so runtime ids still need
// canonicalizeTmuxRuntimeSignals to become session ids.
std::set<std::string> parseActiveAgentTuis(std::string_view captureOutput, const std::vector<AgentSessionRef>& refs) {
  std::map<std::string, AgentKind> agentOf;
  for (const AgentSessionRef& ref : refs) agentOf.emplace(ref.runtimeId.value_or(ref.id), ref.agent);
  std::set<std::string> active;
  std::size_t at = captureOutput.find(kPromptProbeMarker);
  while (at != std::string_view::npos) {
    const std::size_t start = at + kPromptProbeMarker.size();
    const std::size_t next = captureOutput.find(kPromptProbeMarker, start);
    const std::string_view block =
        captureOutput.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start);
    // Moved on before the checks below, since their `continue` would otherwise test the same block
    // forever.
    at = next;
    const std::size_t lineEnd = block.find('\n');
    if (lineEnd == std::string_view::npos) continue;
    const std::string id(trimWhiteSpace(block.substr(0, lineEnd)));
    const auto agent = agentOf.find(id);
    if (agent == agentOf.end()) continue;
    const std::string pane = capturedPane(block.substr(lineEnd + 1)).text;
    // A pane showing a prompt counts as active even when it does not look like the agent's usual
    // screen.
    if (looksLikeAgentTui(pane, agent->second) || detectAgentPrompt(pane)) active.insert(id);
  }
  return active;
}

TmuxRuntimeSignals canonicalizeTmuxRuntimeSignals(TmuxRuntimeSignals signals,
                                                  const std::map<std::string, TmuxAgentBinding>& bindings) {
  for (const auto& [name, binding] : bindings) {
    if (!binding.sessionId || !binding.runtimeId || *binding.sessionId == *binding.runtimeId) continue;
    if (signals.activeAgents.erase(*binding.runtimeId) > 0) signals.activeAgents.insert(*binding.sessionId);
    // Extracting removes the runtime id's entry, so the prompt is not left under both ids. It
    // replaces an entry under the session id, even when it holds no menu.
    if (auto prompt = signals.prompts.extract(*binding.runtimeId)) {
      signals.prompts.insert_or_assign(*binding.sessionId, std::move(prompt.mapped()));
    }
  }
  return signals;
}

// A file menu is taken over only for a known session that tmux shows as present or active, and
// then wins over a pane menu under the same key.
RuntimePrompts withPromptFileMenus(RuntimePrompts prompts, const std::map<std::string, AgentPromptMenu>& fileMenus,
                                   const std::vector<AgentSessionRef>& refs, const std::set<std::string>& present,
                                   const std::set<std::string>& activeAgents) {
  // The pane results are read from a copy, so that a file menu stored in an earlier pass is not
  // mistaken for something seen in a pane.
  const RuntimePrompts panes = prompts;
  for (const auto& [key, menu] : fileMenus) {
    const AgentSessionRef* ref = refNamedBy(refs, key);
    if (!ref || !(anyRuntimeSignalId(*ref, present) || anyRuntimeSignalId(*ref, activeAgents))) continue;
    bool paneMenu = false;
    bool paneQuiet = false;
    for (const std::string& id : runtimeSignalIds(*ref)) {
      const auto seen = panes.find(id);
      if (seen == panes.end()) continue;
      (seen->second ? paneMenu : paneQuiet) = true;
    }
    const auto activity = activityTimeOf(*ref);
    const bool stale = menu.sourceCreatedAt && activity && *activity > *menu.sourceCreatedAt;
    // The file menu is dropped only when the pane was seen asking nothing and the session moved on
    // after the menu was made. A menu from 10:00 with activity at 10:05 goes if the pane entry is
    // empty, but stays if there is no pane entry at all.
    if (!paneMenu && paneQuiet && stale) continue;
    prompts.insert_or_assign(key, menu);
  }
  return prompts;
}

RuntimePrompts withAbsentSessionsObserved(RuntimePrompts prompts, const std::vector<AgentSessionRef>& refs,
                                          const std::set<std::string>& present,
                                          const std::set<std::string>& ambiguous) {
  for (const AgentSessionRef& ref : refs) {
    if (anyRuntimeSignalId(ref, present) || anyRuntimeSignalId(ref, ambiguous)) continue;
    // Absence is recorded as an empty entry, which lets updatedPromptMenuFirstSeen forget the
    // menu. Existing entries, such as a menu, are not overwritten, and ambiguous sessions stay
    // unobserved.
    for (const std::string& id : runtimeSignalIds(ref)) prompts.try_emplace(id, std::nullopt);
  }
  return prompts;
}

std::map<std::string, Instant> updatedPromptMenuFirstSeen(std::map<std::string, Instant> firstSeen,
                                                          const RuntimePrompts& prompts,
                                                          const std::vector<AgentSessionRef>& refs,
                                                          const std::set<std::string>& present, Instant now) {
  for (const auto& [id, menu] : prompts) {
    // Forgetting the time here means a menu that closes and later returns starts with a new one.
    // An id without any entry keeps its time as long as its session is present.
    if (!menu) firstSeen.erase(id);
  }
  // A session counts as gone from tmux only when neither of its ids is
  // there: its menu is often keyed by the id while tmux reports the runtime id.
  std::set<std::string> gone;
  for (const AgentSessionRef& ref : refs) {
    if (anyRuntimeSignalId(ref, present)) continue;
    for (const std::string& id : runtimeSignalIds(ref)) {
      firstSeen.erase(id);
      gone.insert(id);
    }
  }
  for (const auto& [id, menu] : prompts) {
    // A menu already known keeps its first time. Ids of gone sessions are left out, or a leftover
    // menu would bring back at once what the loop above erased.
    if (menu && !gone.contains(id)) firstSeen.try_emplace(id, now);
  }
  return firstSeen;
}

// Request ids and the creation time are left out when unset, whereas a missing question becomes an
// empty string and a missing description an explicit null, so those two keys are there for every
// menu and option.
std::optional<std::string> encodeRuntimePrompt(const std::optional<AgentPromptMenu>& menu) {
  if (!menu) return std::nullopt;
  Json json = Json::object();
  json["question"] = menu->question.value_or("");
  if (menu->hookRequestId) json["hookRequestId"] = *menu->hookRequestId;
  if (menu->sourceRequestId) json["sourceRequestId"] = *menu->sourceRequestId;
  if (menu->sourceCreatedAt) json["sourceCreatedAt"] = menu->sourceCreatedAt->toUtc().toIso8601();
  Json options = Json::array();
  for (const AgentPromptOption& option : menu->options) {
    options.push_back(Json{{"index", option.index},
                           {"label", option.label},
                           {"selected", option.selected},
                           {"description", option.description ? Json(*option.description) : Json(nullptr)}});
  }
  json["options"] = std::move(options);
  return toJsonText(json);
}

}  // namespace vessa
