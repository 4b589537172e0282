/*
 * Assembles what one session card shows and finds one tmux session of a project, each behind an
 * auto-disposing provider keyed by that session. The card merges three watched sources: the
 * catalog row, the runtime row and the model switches still pending. The row is decoded into a
 * reference first, and the runtime's facts and the pending model are then laid over it in that
 * order. Shared collections are watched through `select`, which narrows them to the one entry the
 * key names.
 */
#include "state/session_cards/catalog_session_card_data.h"

#include <algorithm>
#include <vector>

#include "domain/session_catalog/catalog_session_ref_decoder.h"
#include "state/agent_control/pending_model_overrides.h"
#include "state/session_catalog/reactive_session_catalog.h"

namespace vessa {
namespace {

// Field by field, since the row's observation time is stored as local time.
AgentSessionRuntimeSnapshot runtimeOf(const HostSessionRuntimeRow& row) {
  // A row never observed keeps an empty time; otherwise the time is converted to UTC.
  return {.presenceKnown = row.presenceKnown,
          .present = row.present,
          .backgroundLive = row.backgroundLive,
          .agentActive = row.agentActive,
          .terminalSessionId = row.terminalSessionId,
          .promptJson = row.promptJson,
          .observedAt = row.observedAt ? std::optional(row.observedAt->toUtc()) : std::nullopt};
}

}  // namespace

std::shared_ptr<const std::optional<CatalogSessionCardData>> watchCatalogSessionCardData(Ref ref,
                                                                                          const AgentSessionKey& key) {
  using Card = std::optional<CatalogSessionCardData>;
  // All three sources are watched before the first return, so a card without a row yet still
  // depends on its runtime and its pending model.
  const auto row = ref.watch(catalogSessionRowProvider(key));
  const auto runtime = ref.watch(catalogSessionRuntimeProvider(key));
  const auto pendingModel = ref.watch(pendingModelOverridesProvider.select(
      [key](const std::shared_ptr<const PendingModelOverrides>& overrides) -> std::optional<std::string> {
        const auto found = overrides->find(key);
        return found == overrides->end() ? std::nullopt : std::optional(found->second.model);
      }));
  // Two levels to check: the value may not be there yet, or it may be there and hold no row. Both
  // give an empty card.
  if (!row.valueOrNull() || !*row.valueOrNull()) return std::make_shared<const Card>();
  CatalogSessionCardData card;
  try {
    card.ref = CatalogSessionRefDecoder().decode(**row.valueOrNull());
  } catch (const FormatError&) {
    return std::make_shared<const Card>();  // the card shows its placeholder, as for a missing row
  }
  // Without a runtime row `card.runtime` keeps its defaults, and the steps below test its fields
  // rather than the row.
  if (runtime.valueOrNull() && *runtime.valueOrNull()) card.runtime = runtimeOf(**runtime.valueOrNull());
  // Comes first among the changes because it replaces the whole reference; the background flag and
  // the model are then set on the resolved one.
  if (card.runtime.terminalSessionId) card.ref = resolveRuntimePointer(card.ref, {*card.runtime.terminalSessionId});
  // While presence is unknown the flag says nothing, so the decoded reference keeps its own.
  if (card.runtime.presenceKnown) card.ref = card.ref.withBackgroundLive(card.runtime.backgroundLive);
  // Compared with the resolved reference's model, so an override the reference already agrees with
  // changes nothing.
  if (pendingModel && pendingModel != card.ref.model) card.ref = card.ref.withModel(pendingModel);
  return std::make_shared<const Card>(std::move(card));
}

std::shared_ptr<const std::optional<TmuxSession>> buildProjectTmuxSession(Ref ref, const ProjectTmuxSessionKey& key) {
  const auto session = ref.watch(projectTmuxSessionsProvider({.hostId = key.hostId, .projectPath = key.projectPath})
                                     .select([name = key.name](const AsyncValue<std::vector<TmuxSession>>& sessions)
                                                 -> std::optional<TmuxSession> {
                                       // A list that has not loaded and a list without the name
                                       // look the same to the watcher: none.
                                       if (!sessions.valueOrNull()) return std::nullopt;
                                       const auto& list = *sessions.valueOrNull();
                                       const auto found = std::find_if(
                                           list.begin(), list.end(),
                                           [&](const TmuxSession& candidate) { return candidate.name == name; });
                                       return found == list.end() ? std::nullopt : std::optional(*found);
                                     }));
  return std::make_shared<const std::optional<TmuxSession>>(session);
}

const ProviderFamily<Provider<const std::optional<CatalogSessionCardData>>, AgentSessionKey> catalogSessionCardDataProvider("catalogSessionCardData", watchCatalogSessionCardData, {.autoDispose = true});
const ProviderFamily<Provider<const std::optional<TmuxSession>>, ProjectTmuxSessionKey> projectTmuxSessionProvider("projectTmuxSession", buildProjectTmuxSession, {.autoDispose = true});

}  // namespace vessa
