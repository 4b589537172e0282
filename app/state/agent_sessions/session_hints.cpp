/*
 * Changes are made on a copy of the state, which setState then publishes whole. record and append
 * on the restore priorities, and consume, return early when there is nothing to change, so such
 * calls publish nothing.
 */
#include "state/agent_sessions/session_hints.h"

#include <algorithm>
#include <utility>

#include "core/text/text_trim.h"

namespace vessa {

void SessionRestorePriorityNotifier::record(const ProjectKey& key, std::string_view sessionId) {
  const std::string id(trimWhiteSpace(sessionId));
  if (id.empty()) return;
  const auto found = state().find(key);
  const std::vector<std::string> current = found == state().end() ? std::vector<std::string>{} : found->second;
  if (!current.empty() && current.front() == id) return;
  // With a, b, c stored, recording c gives c, a, b. At 20 ids a new one pushes out the last.
  std::vector<std::string> next = {id};
  for (const std::string& other : current) {
    if (next.size() == kRecordLimit) break;
    if (other != id) next.push_back(other);
  }
  auto priorities = state();
  priorities[key] = std::move(next);
  setState(std::move(priorities));
}

void SessionRestorePriorityNotifier::append(const ProjectKey& key, const std::vector<std::string>& sessionIds) {
  const auto found = state().find(key);
  const std::vector<std::string> before = found == state().end() ? std::vector<std::string>{} : found->second;
  auto next = before;
  for (const std::string& given : sessionIds) {
    std::string id(trimWhiteSpace(given));
    // Searches the growing list, so an id repeated within sessionIds is added once.
    if (id.empty() || std::ranges::find(next, id) != next.end()) continue;
    next.push_back(std::move(id));
  }
  if (next == before) return;
  // Cuts from the end: 48 ids plus 5 new ones keep the first 50 and drop the last 3 added.
  if (next.size() > kAppendLimit) next.resize(kAppendLimit);
  auto priorities = state();
  priorities[key] = std::move(next);
  setState(std::move(priorities));
}

LaunchModelHints LaunchModelHintsNotifier::record(const std::string& sessionId, std::string model) {
  auto hints = state();
  hints[sessionId] = std::move(model);
  setState(hints);
  return hints;
}

void LaunchModelHintsNotifier::removeAll(const std::vector<std::string>& sessionIds) {
  auto hints = state();
  for (const std::string& id : sessionIds) hints.erase(id);
  // Publishes even when no id was found, so callers should pass only ids worth removing.
  setState(std::move(hints));
}

void SessionSnapshotRevision::bump(const ProjectKey& key) {
  auto revisions = state();
  // A project without an entry starts at 0, so its first bump gives 1.
  ++revisions[key];
  setState(std::move(revisions));
}

bool NewSessionQuoteFocus::consume(std::string_view draftKey) {
  // An empty state equals no key, not even an empty one. Clearing it below makes a second call
  // with the same key return false.
  if (state() != draftKey) return false;
  setState(std::optional<std::string>());
  return true;
}

const NotifierProvider<SelectedAgentSessionNotifier> selectedAgentSessionProvider("selectedAgentSession");
const NotifierProvider<SessionRestorePriorityNotifier> sessionRestorePriorityProvider(
    "sessionRestorePriority");
const NotifierProvider<LaunchModelHintsNotifier> launchModelHintsProvider("launchModelHints");
const NotifierProvider<SessionSnapshotRevision> sessionSnapshotRevisionProvider("sessionSnapshotRevision");
const NotifierProvider<NewSessionQuoteFocus> newSessionQuoteFocusProvider("newSessionQuoteFocus");

}  // namespace vessa
