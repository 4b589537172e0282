/*
 * Works out which agent session owns a tmux session, and when adopting one is worth another try. A
 * tmux name is computed from a session id or runtime id, so several sessions can claim one name;
 * the backfill accepts a name only with a single claimant, while `selectLegacyTmuxOwners` takes
 * the first ref in list order. The last two functions decide whether adoption is needed and how
 * long to wait after a failure.
 */
#include "domain/session_list/legacy_tmux_bindings.h"

#include <algorithm>
#include <array>

#include "domain/host_sessions/tmux_launch.h"
#include "domain/session_list/session_runtime_signals.h"

namespace vessa {

TmuxAgentBinding tmuxBindingOf(const AgentSessionRef& ref, std::string_view projectPath) {
  TmuxAgentBinding binding;
  binding.agent = std::string(enumName(ref.agent));
  binding.sessionId = ref.id;
  binding.runtimeId = ref.runtimeId.value_or(ref.id);
  binding.projectPath = std::string(projectPath);
  return binding;
}

std::map<std::string, TmuxAgentBinding> legacyTmuxBindingBackfill(
    const std::map<std::string, TmuxAgentBinding>& bindings, std::string_view projectPath,
    const std::vector<AgentSessionRef>& refs, const TmuxSessionNames& liveNames) {
  // Name -> the sessions claiming it, by index key, so one session reaching
  // a name through both its ids still counts once.
  std::map<std::string, std::map<std::string, const AgentSessionRef*>> claims;
  for (const AgentSessionRef& ref : refs) {
    for (const std::string& id : runtimeSignalIds(ref)) {
      const std::string name = agentSessionName(id);
      if (!liveNames.contains(name) || bindings.contains(name)) continue;
      // The claims hold pointers into `refs`, so that vector must not change until the backfill is
      // built.
      claims[name].emplace(ref.indexKey(), &ref);
    }
  }
  std::map<std::string, TmuxAgentBinding> backfill;
  for (const auto& [name, sessions] : claims) {
    if (sessions.size() == 1) backfill.emplace(name, tmuxBindingOf(*sessions.begin()->second, projectPath));
  }
  return backfill;
}

std::map<std::string, std::string> selectLegacyTmuxOwners(const std::vector<std::string>& ambiguousIds,
                                                         const std::vector<AgentSessionRef>& refs) {
  auto isAmbiguous = [&](const std::string& id) {
    return std::find(ambiguousIds.begin(), ambiguousIds.end(), id) != ambiguousIds.end();
  };
  std::map<std::string, std::string> owners;
  for (const AgentSessionRef& ref : refs) {
    // The session id is tried before the runtime id, and the first ref to claim a name keeps it,
    // since `try_emplace` does not overwrite.
    const std::array<std::string, 2> ids = {ref.id, ref.runtimeId.value_or(ref.id)};
    const auto chosen = std::find_if(ids.begin(), ids.end(), isAmbiguous);
    if (chosen == ids.end()) continue;
    owners.try_emplace(agentSessionName(*chosen), ref.id);
  }
  return owners;
}

bool needsTmuxAdoption(const AgentSessionRef& ref, const std::set<std::string>& present, Instant now) {
  // Present by either id: a bound session is present by its id while its
  // runtime id names the tmux session, and asking again would find the same.
  if (ref.agent != AgentKind::codex && ref.agent != AgentKind::claude) return false;
  if (anyRuntimeSignalId(ref, present)) return false;
  const auto activity = ref.activityAt ? ref.activityAt : ref.updatedAt;
  // A session without any time asks for no adoption, and one exactly at the horizon still does.
  return activity && now - *activity <= kTmuxAdoptionHorizon;
}

Duration codexAdoptionRetryDelay(CodexTmuxAdoptionResult outcome, int failures) {
  static constexpr std::array<int, 1> ambiguous = {300};
  static constexpr std::array<int, 3> invalid = {30, 60, 300};
  static constexpr std::array<int, 4> missing = {10, 30, 60, 300};
  auto pick = [&](const auto& delays) {
    // Counts below zero act as zero, and counts past the end stay on the last delay. For the
    // `missing` table 0, 1, 2 and 3 failures give 10, 30, 60 and 300 seconds, and 9 still gives
    // 300.
    const auto index = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(failures, 0)), 0, delays.size() - 1);
    return Duration(seconds(delays[index]));
  };
  switch (outcome) {
    case CodexTmuxAdoptionResult::ambiguous:
      return pick(ambiguous);
    case CodexTmuxAdoptionResult::none:
      return pick(missing);
    case CodexTmuxAdoptionResult::invalid:
    case CodexTmuxAdoptionResult::bound:
    case CodexTmuxAdoptionResult::already:
      // A bound or already answer that gets here named no tmux session.
      break;
  }
  return pick(invalid);
}

}  // namespace vessa
