#pragma once

// The roles the user gave the sessions of one project, as the lists read
// them: agent sessions by id, tmux sessions by name.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/instant.h"
#include "domain/host_sessions/session_list_role.h"

namespace vessa {

struct PinnedSessionEntry {
  Instant pinnedAt;
  std::string sessionId;
  std::string sessionKind;  // "agent" or "tmux"
};

// The lists besides the starred ones, all empty unless given.
struct ProjectSessionRoleLists {
  std::vector<std::string> followUpAgentIds;
  std::vector<std::string> followUpTmuxNames;
  std::vector<std::string> hiddenAgentIds;
  std::vector<std::string> hiddenTmuxNames;
  // Most recently pinned first; the order is kept as given.
  std::vector<PinnedSessionEntry> pinned;
};

// Immutable. The id lists are sorted, so snapshots built from the same rows
// in another order are equal. Equality and hash leave out `pinnedAt`: a
// re-pin that moves no session must not rebuild the lists.
class ProjectStarredSessionIds {
 public:
  ProjectStarredSessionIds() = default;
  ProjectStarredSessionIds(std::vector<std::string> starredAgentIds, std::vector<std::string> starredTmuxNames,
                           ProjectSessionRoleLists others = {});

  const std::vector<std::string>& starredAgentIds() const { return starredAgentIds_; }
  const std::vector<std::string>& starredTmuxNames() const { return starredTmuxNames_; }
  const std::vector<std::string>& followUpAgentIds() const { return followUpAgentIds_; }
  const std::vector<std::string>& followUpTmuxNames() const { return followUpTmuxNames_; }
  const std::vector<PinnedSessionEntry>& pinned() const { return pinned_; }
  const std::vector<std::string>& hiddenAgentIds() const { return hiddenAgentIds_; }
  const std::vector<std::string>& hiddenTmuxNames() const { return hiddenTmuxNames_; }

  bool containsAgent(std::string_view id) const;
  bool containsTmux(std::string_view name) const;
  bool containsFollowUpAgent(std::string_view id) const;
  bool containsFollowUpTmux(std::string_view name) const;
  bool isPinnedAgent(std::string_view id) const;
  bool isPinnedTmux(std::string_view name) const;
  // Pinned wins over follow-up, follow-up over starred; hidden is no role.
  SessionListRole agentRole(std::string_view id) const;
  SessionListRole tmuxRole(std::string_view name) const;
  // In pinned order.
  std::vector<std::string> pinnedAgentIds() const;

  bool operator==(const ProjectStarredSessionIds& other) const;
  std::size_t hash() const;

 private:
  bool isPinned(std::string_view kind, std::string_view id) const;

  std::vector<std::string> starredAgentIds_;
  std::vector<std::string> starredTmuxNames_;
  std::vector<std::string> followUpAgentIds_;
  std::vector<std::string> followUpTmuxNames_;
  std::vector<PinnedSessionEntry> pinned_;
  std::vector<std::string> hiddenAgentIds_;
  std::vector<std::string> hiddenTmuxNames_;
};

}  // namespace vessa
