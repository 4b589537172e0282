/*
 * Joins two database streams, the catalog row and the runtime row of one session, into a single
 * card value. Either stream's change rebuilds the card. The catalog row decides whether there is a
 * card at all; the runtime row only fills in its state.
 */
#include "state/session_list/catalog_session_card_data.h"

#include "core/log.h"
#include "database/app_database.h"
#include "domain/session_catalog/catalog_session_ref_decoder.h"
#include "state/app/core_providers.h"

namespace vessa {
namespace {

const ProviderFamily<StreamProvider<std::optional<HostSessionCatalogRow>>, AgentSessionKey> catalogRowProvider(
    "catalogSessionRow",
    [](Ref ref, const AgentSessionKey& key) { return ref.watch(databaseProvider)->watchHostCatalogSession(key); },
    {.autoDispose = true});

const ProviderFamily<StreamProvider<std::optional<HostSessionRuntimeRow>>, AgentSessionKey> runtimeRowProvider(
    "catalogSessionRuntimeRow",
    [](Ref ref, const AgentSessionKey& key) { return ref.watch(databaseProvider)->watchHostSessionRuntime(key); },
    {.autoDispose = true});

// Field by field, since the row's observation time is stored as local time.
AgentSessionRuntimeSnapshot runtimeOf(const HostSessionRuntimeRow& row) {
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
  const auto row = ref.watch(catalogRowProvider(key));
  // Watched before the catalog row is checked, so both streams are subscribed from the first build
  // on.
  const auto runtime = ref.watch(runtimeRowProvider(key));
  // Two levels of absence: the stream has no value yet, or it delivered that no row exists.
  if (!row.valueOrNull() || !*row.valueOrNull()) return std::make_shared<const Card>();
  CatalogSessionCardData card;
  try {
    card.ref = CatalogSessionRefDecoder().decode(**row.valueOrNull());
  } catch (const FormatError& error) {
    logFailure("session list", "catalog entry of " + key.sessionId + " (shown as unknown)", error.what());
    return std::make_shared<const Card>();
  }
  // Until the runtime stream delivers a row, the card goes out with its default runtime.
  if (runtime.valueOrNull() && *runtime.valueOrNull()) card.runtime = runtimeOf(**runtime.valueOrNull());
  return std::make_shared<const Card>(std::move(card));
}

}  // namespace vessa
