#pragma once

// How a search hit opened from the session list becomes a place in the
// timeline: which turns match, which one holds the hit, what history it
// needs, and the scroll, expansion and published position that follow.
// Positions and lengths count UTF-16 code units, as the hit's offsets do.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/chat/chat_models.h"
#include "domain/timeline/turn_segments.h"
#include "domain/timeline/work_view_mode.h"
#include "state/session_search/chat_search_maps.h"

namespace vessa {

// Each block's searchable values, each followed by a line feed, lower-cased.
std::string blocksSearchText(const ChatBlocks& blocks);
// Lower-cased, white space runs made one space, trimmed.
std::string flatSearchText(std::string_view text);
// What of the hit's snippet identifies its turn; empty when there is none.
std::string snippetNeedle(const SessionSearchJump& jump);
// The text around the query's first occurrence in the turn; empty without one.
std::string matchContext(const ChatTurn& turn, std::string_view query);
// Index of the matching turn that holds the hit; 0 when none stands out.
std::int64_t bestSearchCursor(const std::vector<ChatTurn>& matchingTurns, const SessionSearchJump& jump);
// A new hit in the same session gives a new key.
std::string searchJumpKey(const SessionSearchJump& jump);

struct SearchMatches {
  // Oldest first.
  std::vector<std::string> matchKeys;
  // The same turns, in the same order.
  std::vector<ChatTurn> turns;
  // Turn key -> the query occurs in that turn's work.
  std::map<std::string, bool> workMatches;
  // Turn key -> the first block that holds the query.
  std::map<std::string, std::string> matchBlockIds;

  bool empty() const { return matchKeys.empty(); }
};

// Nothing matches without a jump.
SearchMatches findSearchMatches(const std::vector<ChatTurn>& turns, const std::optional<SessionSearchJump>& jump,
                                const TurnKeyFunction& keyOf = turnKey);

// The item index of a turn key in the current build, if it has one yet.
using TurnIndexLookup = std::function<std::optional<int>(const std::string& turnKey)>;

// The chat data a jump's history decision reads.
struct JumpHistoryInputs {
  bool hasMore = false;
  // The timeline's own head offset, when known.
  std::optional<std::int64_t> headOffset;
  std::optional<std::int64_t> windowStart;
  std::int64_t generation = 0;
};

// Older history the hit needs, to be requested after the frame.
struct JumpHistoryNeed {
  std::int64_t targetOffset = 0;
  std::optional<std::int64_t> headOffset;
  std::int64_t generation = 0;

  bool operator==(const JumpHistoryNeed&) const = default;
};

enum class JumpHistoryAction { ensureCoveredDownTo, invalidateChat };

// Segments of another generation, or an unknown head, cannot be extended:
// the chat reloads instead.
JumpHistoryAction jumpHistoryAction(const JumpHistoryNeed& need, std::optional<std::int64_t> segmentsGeneration);

// What the timeline does to move to a match.
struct MatchNavigation {
  std::int64_t cursor = 0;
  // Stored with a rebuild (not when it came from a build).
  bool rebuild = false;
  // After the frame: onSetTurnView(key, all).
  std::optional<std::string> expandTurnKey;
  std::optional<int> scrollToIndex;
  bool animate = false;

  bool operator==(const MatchNavigation&) const = default;
};

// How the pending jump is carried out at the end of a build.
struct JumpStep {
  enum class Kind { none, navigate, scrollToTopItem };
  Kind kind = Kind::none;
  MatchNavigation navigation;

  bool operator==(const JumpStep&) const = default;
};

// What a work view expansion reads of the build.
struct MatchViewInputs {
  const std::map<std::string, WorkViewMode>* overrides = nullptr;
  std::optional<std::string> lastTurnKey;
  bool newestTurnHasReplies = false;
  bool detailedView = true;
  TurnIndexLookup indexOf;
};

// The search fields of the timeline's view state, with the decisions the
// timeline carries out. Main loop only.
class TimelineSearch {
 public:
  // Item assembly: the matches of the pending jump; without one the jump
  // keys and the last published record are forgotten.
  void findMatches(const std::vector<ChatTurn>& turns, const std::optional<SessionSearchJump>& jump,
                   const TurnKeyFunction& keyOf = turnKey);
  const SearchMatches& matches() const { return matches_; }
  std::int64_t cursor() const { return cursor_; }
  const std::optional<std::string>& jumpDoneKey() const { return jumpDoneKey_; }
  const std::optional<std::string>& jumpHistoryKey() const { return jumpHistoryKey_; }
  const std::optional<ChatSearchNav>& lastPublishedNav() const { return lastPublishedNav_; }

  // Data path: the history to request for the jump, once per jump key.
  std::optional<JumpHistoryNeed> historyNeeded(const SessionSearchJump& jump, const JumpHistoryInputs& data);

  // End of a build. Waits while earlier history loads and once carried out.
  JumpStep carryOutJump(const SessionSearchJump& jump, bool loadingEarlier, bool headTruncated,
                        std::optional<std::int64_t> headOffset, const MatchViewInputs& view);

  // Moves to a match; the cursor is bounded to the matches.
  std::optional<MatchNavigation> navigateToMatch(std::int64_t cursor, bool fromBuild, const MatchViewInputs& view);

  // The record to publish after this build, if any.
  std::optional<ChatSearchNav> navToPublish(const SessionSearchJump& jump) const;
  // True when the record differs from the last one published; it is kept.
  bool publishSearchNav(const ChatSearchNav& nav);

  // The search bar moved the cursor: the cursor to move to, if it differs.
  std::optional<std::int64_t> cursorMoveFrom(std::int64_t navCursor) const;

  // The query to highlight once the jump is carried out.
  std::optional<std::string> highlightQuery(const std::optional<SessionSearchJump>& jump) const;

  // Rebuilt for another session.
  void reset();

 private:
  SearchMatches matches_;
  std::int64_t cursor_ = 0;
  std::optional<std::string> jumpDoneKey_;
  std::optional<std::string> jumpHistoryKey_;
  std::optional<ChatSearchNav> lastPublishedNav_;
};

}  // namespace vessa
