#pragma once

// Prompts another agent session typed into a session's tmux session: the
// host search through Claude and Codex transcripts for the shell tool calls
// that did it, and the matching that marks such prompts with their sender.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/instant.h"
#include "domain/chat/chat_models.h"
#include "domain/chat/chat_session_key.h"

namespace vessa {

// One text typed into the target by one sender session.
struct PeerInjectionRecord {
  std::string sessionId;
  AgentKind agent = AgentKind::claude;
  std::optional<std::string> cwd;
  // Where the injection was last seen.
  std::string transcriptPath;
  // When it was first seen.
  std::optional<Instant> timestamp;
  std::string tmuxName;
  std::string text;

  bool operator==(const PeerInjectionRecord&) const = default;
};

// At most one record per (sender, text), in the order first met.
struct PeerInjectionIndex {
  std::vector<PeerInjectionRecord> records;

  bool operator==(const PeerInjectionIndex&) const = default;
};

// The session id whose tmux session peers type into: the chat's own, else
// the one its transcript path names; none for agents whose path names none.
std::optional<std::string> peerInjectionSessionId(const ChatSessionData& chat, const ChatSessionKey& key);
// From when to search, an hour early to allow for clock skew between the
// hosts' agents: a Codex rollout's start, else the earliest block time of a
// chat shown from its first byte; none (search everything) otherwise.
std::optional<Instant> peerInjectionSince(const ChatSessionData& chat, const ChatSessionKey& key);

// Searches transcripts changed since `since` (all when absent) for lines that
// type into `tmuxName`. ArgumentError unless the name is letters, digits,
// "_" and "-": it becomes a pattern on the host.
std::string peerInjectionIndexCommand(const std::optional<Instant>& since, std::string_view tmuxName);
// Absent unless the search ran to its end.
std::optional<PeerInjectionIndex> parsePeerInjectionIndex(std::string_view output, std::string_view tmuxName);

// The sender of a prompt: the injection of the same text (white space aside)
// closest to the prompt's time, from ten minutes before to 30 s after it;
// without a time, the latest.
std::optional<PeerMessageOrigin> matchPeerInjection(const PeerInjectionIndex& index,
                                                    const std::optional<Instant>& promptCreatedAt,
                                                    std::string_view promptText);
// The chat with its delivered plain prompts marked; the very same object when
// none matched.
std::shared_ptr<const ChatSessionData> applyPeerInjections(std::shared_ptr<const ChatSessionData> chat,
                                                           const PeerInjectionIndex& index);

}  // namespace vessa
