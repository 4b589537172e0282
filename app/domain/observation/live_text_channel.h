#pragma once

// Assistant text streamed into the host's live spool of a Claude session,
// joined into messages and kept only while the transcript does not hold it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/chat/chat_models.h"
#include "domain/chat/chat_session_key.h"

namespace vessa {

// "$HOME/.vessalink/stream/claude-<session id>.jsonl", "$HOME" left for the
// host's shell; none for other agents, sub-agent transcripts and a session id
// that is not a plain name, which the path could not carry safely.
std::optional<std::string> claudeLiveTextSpoolPath(const ChatSessionKey& key);

// One spool line: a delta at `index` within its message.
struct LiveTextEntry {
  std::string sessionId;
  std::string promptId;
  std::string turnId;
  std::string messageId;
  std::int64_t index = 0;
  bool isFinal = false;
  std::string delta;

  // Absent for any line that is not such an object.
  static std::optional<LiveTextEntry> tryParse(std::string_view line);

  bool operator==(const LiveTextEntry&) const = default;
};

struct LiveTextMessage {
  std::string sessionId;
  std::string promptId;
  std::string messageId;
  std::string text;

  bool operator==(const LiveTextMessage&) const = default;
};

// In the order each message id first occurs; deltas join from index 0 up to
// the first gap.
std::vector<LiveTextMessage> aggregateLiveText(const std::vector<LiveTextEntry>& entries);

// The messages of the last prompt that the parsed transcript does not show.
std::vector<LiveTextMessage> reconcileLiveText(const std::vector<LiveTextMessage>& messages,
                                               const ChatSessionData& chat);

}  // namespace vessa
