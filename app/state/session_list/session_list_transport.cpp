/*
 * Folds three independently changing sources into one comparable value for a project's list views:
 * the listing's flags, the host's connection phase and the project's refresh status. Listing and
 * status pass through select, so only the parts shown here cause a rebuild.
 */
#include "state/session_list/session_list_transport.h"

#include <optional>

#include "state/agent_sessions/agent_sessions_stream.h"
#include "state/connection/connection_nudges.h"
#include "state/session_refresh/session_refresh_status.h"

namespace vessa {

namespace {

// The part of the listing the transport shows; compared before the
// transport rebuilds, so a new list with the same flags wakes nobody.
struct ListingFlags {
  bool checking = false;
  std::optional<SessionListTransportFailure> failure;
  bool initialLoading = false;
  bool stale = false;

  bool operator==(const ListingFlags&) const = default;
};

// Value, loading and error are read separately because they can hold together: a reload after an
// error with an older list present sets failure, keeps that list's flags and leaves initialLoading
// false.
ListingFlags listingFlagsOf(const AsyncValue<AgentSessionsResult>& listing) {
  ListingFlags flags;
  if (const auto* result = listing.valueOrNull()) {
    flags.checking = result->checking;
    flags.stale = result->stale;
  }
  flags.initialLoading = listing.isLoading() && !listing.hasValue();
  if (listing.hasError()) flags.failure = classifySessionListTransportError(listing.error());
  return flags;
}

}  // namespace

std::shared_ptr<const SessionListTransport> buildSessionListTransport(Ref ref, const ProjectKey& key) {
  const ListingFlags listing = ref.watch(agentSessionsProvider(key).select(listingFlagsOf));
  return std::make_shared<const SessionListTransport>(SessionListTransport{
      .checking = listing.checking,
      .connPhase = *ref.watch(hostConnPhaseProvider(key.hostId)),
      .failure = listing.failure,
      .initialLoading = listing.initialLoading,
      .refresh = ref.watch(sessionRefreshStatusProvider.select([key](const auto& statuses) {
        const auto found = statuses->find(key);
        // A project with no recorded refresh gets the default status, and other projects' entries
        // in the shared map do not wake this one.
        return found == statuses->end() ? SessionRefreshStatus{} : found->second;
      })),
      .stale = listing.stale,
  });
}

const ProviderFamily<Provider<const SessionListTransport>, ProjectKey> sessionListTransportProvider(
    "sessionListTransport", buildSessionListTransport, {.autoDispose = true});

}  // namespace vessa
