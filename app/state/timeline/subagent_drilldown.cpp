/*
 * Keeps the drill stacks in the notifier's state. The changing methods copy the whole map, edit
 * the copy and publish it through setState, so a map already handed out is not modified.
 */
#include "state/timeline/subagent_drilldown.h"

namespace vessa {

bool SubagentDrill::operator==(const SubagentDrill& other) const { return session == other.session; }

std::vector<SubagentDrill> SubagentDrilldownNotifier::stackFor(const std::string& key) const {
  const auto found = state().find(key);
  // An unknown key reads as an empty stack and creates no entry.
  return found == state().end() ? std::vector<SubagentDrill>() : found->second;
}

void SubagentDrilldownNotifier::push(const std::string& key, const SubagentDrill& drill) {
  SubagentDrillStacks next = state();
  next[key].push_back(drill);
  setState(std::move(next));
}

void SubagentDrilldownNotifier::pop(const std::string& key) {
  const auto found = state().find(key);
  // This check also keeps pop_back from running on an empty stack.
  if (found == state().end() || found->second.empty()) return;
  SubagentDrillStacks next = state();
  next[key].pop_back();
  setState(std::move(next));
}

void SubagentDrilldownNotifier::clear(const std::string& key) {
  if (!state().contains(key)) return;
  SubagentDrillStacks next = state();
  next.erase(key);
  setState(std::move(next));
}

const NotifierProvider<SubagentDrilldownNotifier> subagentDrilldownProvider("subagentDrilldown");

}  // namespace vessa
