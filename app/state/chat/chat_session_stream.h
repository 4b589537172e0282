#pragma once

// The chat of one agent transcript on one host, as the chat screen watches
// it: the stored copy at once, then rounds against the host that check the
// copy's version, show the tail it lacks and keep it current through the
// live follower, merging the agent's session metadata into what is shown.

#include <exception>
#include <optional>

#include "core/async/clock.h"
#include "core/providers/providers.h"
#include "core/async/stream.h"
#include "domain/chat/chat_models.h"
#include "domain/chat/chat_session_key.h"

namespace vessa {

// The chat over SSH and the raw store.
Stream<ChatSessionData> chatSessionStream(Ref ref, ChatSessionKey key);

// The chat over the route this device uses, every value reported to the
// pending model and permission overrides so they drop what it confirms.
Stream<ChatSessionData> buildChatSession(Ref ref, const ChatSessionKey& key);
// A failure of the second data route stands; any other is retried as usual.
std::optional<Duration> chatSessionRetry(int retryCount, const std::exception_ptr& error);

extern const ProviderFamily<StreamProvider<ChatSessionData>, ChatSessionKey> chatSessionProvider;

}  // namespace vessa
