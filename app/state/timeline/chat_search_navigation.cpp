/*
 * Answers chat search calls with fixed results that do not depend on the arguments: texts and keys
 * are empty, and lookups find nothing. Of the TimelineSearch methods, only reset() writes to the
 * object.
 */
#include "state/timeline/chat_search_navigation.h"

namespace vessa {

std::string blocksSearchText(const ChatBlocks&) { return {}; }
std::string flatSearchText(std::string_view) { return {}; }
std::string snippetNeedle(const SessionSearchJump&) { return {}; }
std::string matchContext(const ChatTurn&, std::string_view) { return {}; }
// The cursor is 0 for every list of turns, an empty one included.
std::int64_t bestSearchCursor(const std::vector<ChatTurn>&, const SessionSearchJump&) { return 0; }
std::string searchJumpKey(const SessionSearchJump&) { return {}; }
SearchMatches findSearchMatches(const std::vector<ChatTurn>&, const std::optional<SessionSearchJump>&,
                                const TurnKeyFunction&) {
  return {};
}
// The action is the same for every need, whether or not the optional number is set.
// historyNeeded() returns no need, so its result never leads here.
JumpHistoryAction jumpHistoryAction(const JumpHistoryNeed&, std::optional<std::int64_t>) {
  return JumpHistoryAction::invalidateChat;
}
void TimelineSearch::findMatches(const std::vector<ChatTurn>&, const std::optional<SessionSearchJump>&,
                                 const TurnKeyFunction&) {}
std::optional<JumpHistoryNeed> TimelineSearch::historyNeeded(const SessionSearchJump&, const JumpHistoryInputs&) {
  return std::nullopt;
}
JumpStep TimelineSearch::carryOutJump(const SessionSearchJump&, bool, bool, std::optional<std::int64_t>,
                                      const MatchViewInputs&) {
  return {};
}
std::optional<MatchNavigation> TimelineSearch::navigateToMatch(std::int64_t, bool, const MatchViewInputs&) {
  return std::nullopt;
}
std::optional<ChatSearchNav> TimelineSearch::navToPublish(const SessionSearchJump&) const { return std::nullopt; }
// Returns false for every value, in step with navToPublish(), which offers none to publish.
bool TimelineSearch::publishSearchNav(const ChatSearchNav&) { return false; }
std::optional<std::int64_t> TimelineSearch::cursorMoveFrom(std::int64_t) const { return std::nullopt; }
std::optional<std::string> TimelineSearch::highlightQuery(const std::optional<SessionSearchJump>&) const {
  return std::nullopt;
}
// Assigning a fresh object puts every member back to its initial value, so a member added later is
// reset without a change here.
void TimelineSearch::reset() { *this = TimelineSearch(); }

}  // namespace vessa
