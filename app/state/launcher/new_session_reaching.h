#pragma once

// Launches in progress, by launch id, until the list shows their session.

#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "core/base/instant.h"
#include "core/providers/providers.h"
#include "domain/agent_cli/agent_brand.h"
#include "domain/chat/chat_models.h"
#include "domain/projects/project_entry.h"

namespace vessa {

struct NewSessionReaching {
  std::string launchId;
  std::string projectId;
  std::string hostId;
  std::string projectPath;
  AgentKind agent = AgentKind::claude;
  std::optional<AgentBrand> brand;
  std::string prompt;
  Instant startedAt = Instant::fromMicrosecondsSinceEpoch(0, true);
  // Known once the agent has reported it.
  std::optional<std::string> agentSessionId;
  std::optional<std::string> tmuxSessionName;

  // Copies with one field set and every other kept.
  NewSessionReaching withTmuxSession(std::string name) const;
  NewSessionReaching withSession(std::string sessionId) const;

  bool operator==(const NewSessionReaching&) const = default;
  std::size_t hash() const;
};

using NewSessionReachingMap = std::map<std::string, NewSessionReaching>;

// Replaced as a whole map on every change; an entry is removed by setting a
// copy without it.
class NewSessionReachingNotifier : public Notifier<NewSessionReachingMap> {
 public:
  NewSessionReachingMap build() override { return {}; }
  // Adds or replaces the launch's entry, started now.
  void begin(const std::string& launchId, const ProjectEntry& entry, AgentKind agent, std::optional<AgentBrand> brand,
             std::string prompt);
  // Each sets one field of a launch still listed; a removed one stays gone.
  void attachTmuxSession(const std::string& launchId, std::string tmuxSessionName);
  // The session is also the first the project restores.
  void attachSession(const std::string& launchId, std::string sessionId);
  void remove(const std::string& launchId);
};

extern const NotifierProvider<NewSessionReachingNotifier> newSessionReachingProvider;

}  // namespace vessa
