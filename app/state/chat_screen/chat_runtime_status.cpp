/*
 * Answers running, checking or stopped for one chat, reading the session's card first and falling
 * back to the project's session list, and offers the answer as a provider keyed by ChatRuntimeKey.
 */
#include "state/chat_screen/chat_runtime_status.h"

#include "domain/session_list/agent_sessions_result.h"
#include "state/agent_sessions/agent_sessions_stream.h"
#include "state/session_cards/catalog_session_card_data.h"

namespace vessa {

std::shared_ptr<const AgentRuntimeStatus> watchChatRuntimeStatus(Ref ref, const ChatRuntimeKey& key) {
  const auto card = ref.watch(catalogSessionCardDataProvider(key.sessionKey));
  // A card alone is not enough: until its runtime reports presence as known, the session list
  // decides.
  if (*card && (*card)->runtime.presenceKnown) {
    const auto& runtime = (*card)->runtime;
    // Activity outranks presence: an agent that is present but not active gives checking, and
    // neither flag gives stopped.
    return std::make_shared<const AgentRuntimeStatus>(runtime.agentActive ? AgentRuntimeStatus::running
                                                      : runtime.present   ? AgentRuntimeStatus::checking
                                                                          : AgentRuntimeStatus::stopped);
  }
  AgentSessionRef session;
  session.agent = key.sessionKey.agent;
  session.id = key.sessionKey.sessionId;
  session.runtimeId = key.runtimeId;
  return std::make_shared<const AgentRuntimeStatus>(ref.watch(agentSessionsProvider(key.projectKey).select(
      [session](const AsyncValue<AgentSessionsResult>& list) { return agentRuntimeStatus(list.valueOrNull(), session); })));
}

const ProviderFamily<Provider<const AgentRuntimeStatus>, ChatRuntimeKey> chatRuntimeStatusProvider(
    "chatRuntimeStatus", watchChatRuntimeStatus, {.autoDispose = true});

}  // namespace vessa
