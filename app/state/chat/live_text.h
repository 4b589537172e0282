#pragma once

// The reply a Claude session is still streaming, read from its spool on the
// host before the transcript holds it.

#include <cstdint>
#include <vector>

#include "core/providers/providers.h"
#include "core/async/stream.h"
#include "domain/chat/chat_session_key.h"
#include "domain/observation/live_text_channel.h"

namespace vessa {

// What one change of the spool costs at most to read again.
inline constexpr std::int64_t kLiveTextReadWindowBytes = 2097152;

// The spool's messages, after each change of its mirror that changed the
// last 2 MiB; empty at once, with no follower, for a session without a spool.
// Ends when its follower gives up live following or a read fails.
Stream<std::vector<LiveTextMessage>> buildLiveTextRaw(Ref ref, const ChatSessionKey& key);
extern const ProviderFamily<StreamProvider<std::vector<LiveTextMessage>>, ChatSessionKey> liveTextRawProvider;

// The streamed messages of the chat's last prompt that its transcript does
// not show yet; empty while either side has no value.
std::shared_ptr<const std::vector<LiveTextMessage>> buildLiveText(Ref ref, const ChatSessionKey& key);
extern const ProviderFamily<Provider<const std::vector<LiveTextMessage>>, ChatSessionKey> liveTextProvider;

}  // namespace vessa
