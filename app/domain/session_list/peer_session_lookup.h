#pragma once

// Sessions on one host type into each other's tmux sessions: which session
// a shell tool call addressed, and where a sender known by its working
// directory or its process id lives.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "domain/chat/chat_models.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/observation/peer_send_link.h"
#include "domain/projects/project_config.h"

namespace vessa {

// Trimmed, and without trailing "/" unless the path is "/" alone.
std::string normalizeProjectPath(std::string_view path);

// The first project of the host, in list order, whose normalised path is the
// normalised `path`; none for no path or a blank one.
std::optional<ProjectConfig> projectForPath(std::span<const ProjectConfig> projects, std::string_view hostId,
                                            const std::optional<std::string>& path);

// Where a sender found by its process id lives.
struct PeerSessionTarget {
  std::string hostId;
  std::string sessionId;  // the Claude session id
  std::optional<std::string> projectId;

  bool operator==(const PeerSessionTarget&) const = default;
};

// Prints the Claude session file of the process, nothing when it is missing.
// None unless `pid` is above 0: only a positive integer is put into the
// command.
std::optional<std::string> claudeSessionFileCommand(std::int64_t pid);

struct ClaudeSessionFile {
  std::string sessionId;
  std::optional<std::string> cwd;

  bool operator==(const ClaudeSessionFile&) const = default;
};

// None unless the output is a JSON object whose "sessionId" is a text that
// is not blank; "cwd" is taken when it is a text.
std::optional<ClaudeSessionFile> parseClaudeSessionFile(std::string_view output);

// Answers, for the shell tool calls of one chat, which other session of the
// host each one typed into. Each block is answered once while it lives; the
// memo makes the lookup single-threaded.
class PeerSendLookup {
 public:
  // `ownTmuxName` is the name the chat's own session runs under; targets
  // naming it are not peers.
  PeerSendLookup(std::vector<AgentSessionRef> hostSessions, std::map<std::string, AgentSessionRef> sessionsByTmuxName,
                 AgentKind ownAgent, std::string ownId, std::string ownTmuxName);

  // None for anything but a shell call that sends keys or pastes to a "-t"
  // target, and when every target is the chat's own session or unknown.
  std::optional<PeerSendTarget> targetOf(const ChatBlockPtr& block) const;

  // Equal inputs, compared by what the sessions show, give equal answers, so
  // a rebuild over them may keep this lookup and its memo.
  bool operator==(const PeerSendLookup& other) const;

 private:
  std::optional<PeerSendTarget> resolve(const ToolCallBlock& call) const;
  void forgetEndedBlocks() const;

  struct Answer {
    std::weak_ptr<const ChatBlock> block;
    std::optional<PeerSendTarget> target;
  };

  std::vector<AgentSessionRef> hostSessions_;
  std::map<std::string, AgentSessionRef> sessionsByTmuxName_;
  AgentKind ownAgent_;
  std::string ownId_;
  std::string ownTmuxName_;
  mutable std::unordered_map<const ChatBlock*, Answer> answers_;
  mutable std::size_t pruneAt_ = 64;
};

}  // namespace vessa
