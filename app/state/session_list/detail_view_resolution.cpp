/*
 * Decides between chat and terminal for a tab from the stored preference, the session's recorded
 * choice and the tmux presence. resolveDetailView holds the rule and touches no provider;
 * buildDetailViewResolution collects its inputs by watching them. A tab is first reduced to a
 * DetailViewTabKey, so tabs that agree in host, path and session share one cached resolution.
 */
#include "state/session_list/detail_view_resolution.h"

#include "core/text/hashing.h"
#include "state/session_list/session_list_state.h"
#include "state/settings/device_preferences.h"
#include "state/terminal/open_tabs.h"

namespace vessa {
namespace {

TmuxPresence presenceOf(AgentTmuxTargetStatus status) {
  switch (status) {
    case AgentTmuxTargetStatus::live:
      return TmuxPresence::live;
    case AgentTmuxTargetStatus::dead:
      return TmuxPresence::dead;
    case AgentTmuxTargetStatus::unknown:
      // Leaves the switch for the shared unknown result, which also covers a value outside the
      // enumerators.
      break;
  }
  return TmuxPresence::unknown;
}

bool hasProjectPath(const std::optional<std::string>& path) { return path.has_value() && !path->empty(); }

}  // namespace

void DetailViewOverrides::record(AgentKind agent, const std::string& sessionId, DetailViewMode mode) {
  // Works on a copy and publishes it through setState, which is what informs the watchers. A later
  // choice for the same session replaces the earlier one.
  auto next = state();
  next[{agent, sessionId}] = mode;
  setState(std::move(next));
}

DetailViewResolution resolveDetailView(const OpenTab& tab, DetailViewMode preference,
                                       const DetailViewOverrideMap& overrides, TmuxPresence presence) {
  // An empty path counts as no project. The default result means terminal, no chat and unknown
  // presence.
  if (!hasProjectPath(tab.path) || !tab.agentSession) return {};
  DetailViewMode mode = preference;
  if (auto found = overrides.find({tab.agentSession->agent, tab.agentSession->id}); found != overrides.end()) {
    // With a terminal preference and a dead session the mode is chat, but a recorded terminal
    // choice keeps the terminal even then.
    mode = found->second;
  } else if (presence == TmuxPresence::dead) {
    mode = DetailViewMode::chat;
  }
  return {.chatAvailable = true, .mode = mode, .presence = presence};
}

}  // namespace vessa

namespace vessa {

// A missing and an empty path hash alike although operator== tells them apart; that is a permitted
// collision. Keys that compare equal must keep hashing equal, so a field may enter here only if
// the comparison covers it.
std::size_t DetailViewTabKey::hash() const {
  std::size_t seed = std::hash<std::string>()(hostId);
  hashCombine(seed, std::hash<std::string>()(path.value_or("")));
  if (session) {
    hashCombine(seed, static_cast<std::size_t>(session->first));
    hashCombine(seed, std::hash<std::string>()(session->second));
  }
  return seed;
}

DetailViewTabKey detailViewTabKeyOf(const OpenTab& tab) {
  DetailViewTabKey key{.hostId = tab.hostId, .path = tab.path};
  if (tab.agentSession) key.session = std::pair{tab.agentSession->agent, tab.agentSession->id};
  return key;
}

std::shared_ptr<const DetailViewResolution> buildDetailViewResolution(Ref ref, const DetailViewTabKey& key) {
  // Must come before the target lookup, which dereferences both path and session.
  if (!hasProjectPath(key.path) || !key.session) return std::make_shared<const DetailViewResolution>();
  const auto preference =
      ref.watch(devicePreferencesProvider.select([](const auto& prefs) { return prefs->detailViewMode; }));
  const auto overrides = ref.watch(detailViewOverrideProvider);
  const auto target = ref.watch(sessionListAgentTargetProvider(
      SessionListAgentTargetKey{.project = {key.hostId, *key.path}, .session = *key.session}));
  OpenTab tab;
  tab.path = key.path;
  tab.agentSession = AgentSessionRef{.agent = key.session->first, .id = key.session->second};
  return std::make_shared<const DetailViewResolution>(
      resolveDetailView(tab, preference, *overrides, presenceOf(target->status)));
}

DetailViewResolution watchDetailViewResolution(Ref ref, const OpenTab& tab) {
  return *ref.watch(detailViewResolutionProvider(detailViewTabKeyOf(tab)));
}

const NotifierProvider<DetailViewOverrides> detailViewOverrideProvider("detailViewOverride");
const ProviderFamily<Provider<const DetailViewResolution>, DetailViewTabKey> detailViewResolutionProvider(
    "detailViewResolution", buildDetailViewResolution, {.autoDispose = true});

}  // namespace vessa
