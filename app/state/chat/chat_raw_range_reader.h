#pragma once

// Reads history bytes of a chat: from the raw store where it holds them,
// else from the host, each step proved to be the host's bytes that join
// the stored ones and then prepended to the store, so a later scroll over
// them is local.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/providers/providers.h"
#include "state/chat/chat_history_segments_notifier.h"

namespace vessa {

struct RawCacheState;
class RawTranscriptStore;
class SshHandle;
struct SessionVersion;

// The current SSH handle of a host, or none; never connects.
using ChatHandleLookup = std::function<std::shared_ptr<SshHandle>(const std::string& hostId)>;

ChatRawRangeReader chatRawRangeReaderForHandle(std::shared_ptr<RawTranscriptStore> store, ChatHandleLookup lookup);

std::shared_ptr<const ChatRawRangeReader> buildChatRawRangeReader(Ref ref);
extern const Provider<const ChatRawRangeReader> chatRawRangeReaderProvider;

// The host file still holds every stored byte and the probe was taken at
// `offset`.
bool versionCovers(const std::optional<SessionVersion>& version, const RawCacheState& state, std::int64_t offset);

}  // namespace vessa
