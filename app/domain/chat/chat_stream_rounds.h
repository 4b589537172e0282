#pragma once

// When the chat stream runs a full round against the host, how long a host
// read may take, how often a chat is re-read from the store, and when a
// frame is new enough to show.

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/async/clock.h"

namespace vessa {

inline constexpr Duration kChatFullRoundInterval = seconds(20);

// Full rounds come due once `next` is reached.
inline bool chatFullRoundDue(MonoTime now, MonoTime next) { return !(now < next); }
// The wait until the next full round, at most `cap`.
inline Duration chatWaitUntilFullRound(MonoTime now, MonoTime next, Duration cap) {
  if (!(now < next)) return Duration::zero();
  return std::min(next - now, cap);
}

// 15 s plus 1 s for every whole 64 KiB read.
inline Duration chatPollRunTimeout(std::int64_t bytes) { return seconds(15) + seconds(bytes / 65536); }

// Between two re-reads of the store: a second per MiB of text shown, from
// 500 ms (short chats refresh twice a second) to 3 s.
inline Duration chatRefreshPace(std::int64_t shownCharacters) {
  const std::int64_t pace = shownCharacters * 1000 / 1048576;
  return milliseconds(std::clamp<std::int64_t>(pace, 500, 3000));
}

// Two frames with equal signatures look the same; only a new one is shown.
struct ChatFrameSignature {
  std::string metadata;
  std::string content;
  std::int64_t epoch = 0;
  std::int64_t generation = 0;
  std::int64_t headOffset = 0;
  std::int64_t remoteSize = -1;
  std::int64_t windowStart = 0;

  bool operator==(const ChatFrameSignature&) const = default;
};

}  // namespace vessa
