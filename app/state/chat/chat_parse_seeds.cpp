/*
 * Fetches the last good indexes and the loaded stored indexes of the key's host, then leaves the
 * choice between them to the overload that takes the file path.
 */
#include "state/chat/chat_parse_seeds.h"

#include "domain/discovery/chat_parse_seeds.h"
#include "domain/chat/chat_session_key.h"
#include "domain/discovery/host_session_indexes.h"
#include "state/discovery/session_discovery.h"
#include "state/agent_sessions/session_list_shared_state.h"

namespace vessa {

std::optional<std::string> piConfigRootFor(Ref ref, const ChatSessionKey& key) {
  const auto lastGood = ref.read(sessionListSharedStateProvider)->lastGoodIndexesOfHost(key.hostId);
  const auto stored = ref.read(sessionIndexStoreProvider)->loaded(key.hostId);
  return piConfigRootFor(key.filePath, lastGood, stored.get());
}

}  // namespace vessa
