#pragma once

// Per base session, the sub-agents the user drilled into, outermost first,
// so a chat screen finds its path again after a rebuild.

#include <map>
#include <string>
#include <vector>

#include "core/providers/providers.h"
#include "domain/discovery/agent_session_ref.h"

namespace vessa {

struct SubagentDrill {
  AgentSessionRef session;
  bool operator==(const SubagentDrill& other) const;
};

using SubagentDrillStacks = std::map<std::string, std::vector<SubagentDrill>>;

// Every change is a new map; a call that changes nothing publishes nothing.
class SubagentDrilldownNotifier : public Notifier<SubagentDrillStacks> {
 public:
  SubagentDrillStacks build() override { return {}; }
  std::vector<SubagentDrill> stackFor(const std::string& key) const;
  void push(const std::string& key, const SubagentDrill& drill);
  // An emptied stack stays under its key.
  void pop(const std::string& key);
  void clear(const std::string& key);
};
extern const NotifierProvider<SubagentDrilldownNotifier> subagentDrilldownProvider;

}  // namespace vessa
