/*
 * Finds the turns that match a search hit and decides how the timeline gets to the right one.
 * findMatches stores the matching turns, historyNeeded asks for older history, carryOutJump moves
 * to the best match at the end of a build, and navToPublish and publishSearchNav report the
 * position. The jump key ties these steps together: jumpHistoryKey_ stops a repeated history
 * request, and jumpDoneKey_ marks a finished jump, without which nothing is published or
 * highlighted. Text is compared lower-cased, so findMatches has to run before the steps that read
 * matches_.
 */
#include "state/timeline_model/chat_search_navigation.h"

#include <algorithm>

#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "core/text/utf8.h"

namespace vessa {
namespace {

// A missing value still adds its line feed. The separator keeps a query without line feeds from
// matching across two neighbouring values.
void addValue(std::string& out, const std::optional<std::string>& value) {
  if (value) out += *value;
  out += '\n';
}

void addBlockText(std::string& out, const ChatBlock& block) {
  switch (block.type()) {
    case ChatBlockType::userText: {
      const auto& user = *block.as<UserTextBlock>();
      addValue(out, user.text);
      addValue(out, user.commandOutput);
      break;
    }
    case ChatBlockType::assistantText:
      addValue(out, block.as<AssistantTextBlock>()->text);
      break;
    case ChatBlockType::thinking:
      addValue(out, block.as<ThinkingBlock>()->text);
      break;
    case ChatBlockType::toolCall: {
      const auto& tool = *block.as<ToolCallBlock>();
      for (const auto* value : {&tool.subtitle, &tool.command, &tool.output, &tool.diffUnified, &tool.inputSummary,
                                &tool.resultSummary}) {
        // Puts the title just ahead of the subtitle, so the text runs title, subtitle, command,
        // output and so on. That order decides which occurrence counts as the first.
        if (value == &tool.subtitle) addValue(out, tool.title);
        addValue(out, *value);
      }
      break;
    }
    case ChatBlockType::notice:
      addValue(out, block.as<NoticeBlock>()->text);
      break;
    case ChatBlockType::divider:
    case ChatBlockType::turnBoundary:
      break;
  }
}

// Prompts come first, then work, then replies, so a query found in several of them takes its
// context from the prompt.
std::string turnSearchText(const ChatTurn& turn) {
  std::string text;
  for (const auto* blocks : {&turn.userBlocks, &turn.workBlocks, &turn.replyBlocks}) {
    for (const auto& block : *blocks) addBlockText(text, *block);
  }
  return lowerCaseText(text);
}

// The UTF-16 position of `needle` in `text`, if it occurs.
std::optional<std::size_t> findUnits(std::string_view text, std::string_view needle) {
  // The search works on bytes and the result is converted. In UTF-8 "éa" the letter a is at byte 2
  // but at unit 1.
  const auto at = text.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  return byteOffsetToUtf16Offset(text, at);
}

// The units from `before` ahead of the hit to `after` past its end.
std::string_view around(std::string_view text, std::size_t hit, std::size_t needleUnits, std::size_t before,
                        std::size_t after) {
  // The check keeps the unsigned subtraction from wrapping: a hit at 10 with 40 units before it
  // starts at 0. The end is capped at the text's length in the same way.
  const std::size_t start = hit > before ? hit - before : 0;
  return utf16Substring(text, start, std::min(utf16Length(text), hit + needleUnits + after));
}

// Takes the earlier of the two offsets, so history that reaches it covers both; negative values
// become 0.
std::int64_t matchOffset(const SessionSearchJump& jump) { return std::max<std::int64_t>(0, std::min(jump.offset, jump.lineOffset)); }

}  // namespace

std::string blocksSearchText(const ChatBlocks& blocks) {
  std::string text;
  for (const auto& block : blocks) addBlockText(text, *block);
  return lowerCaseText(text);
}

std::string flatSearchText(std::string_view text) { return collapseWhiteSpace(lowerCaseText(text)); }

std::string snippetNeedle(const SessionSearchJump& jump) {
  const auto snippet = lowerCaseText(trimWhiteSpace(jump.snippet));
  if (snippet.empty()) return {};
  const auto query = lowerCaseText(jump.query);
  // A long snippet is cut to a window around the query. A 5-unit query at unit 100 gives units 60
  // to 185, flattened after the cut; a snippet without the query is used whole.
  if (const auto hit = findUnits(snippet, query)) {
    return flatSearchText(around(snippet, *hit, utf16Length(query), 40, 80));
  }
  return flatSearchText(snippet);
}

// The context is cut from the lower-cased text, so it does not keep the original capitals.
std::string matchContext(const ChatTurn& turn, std::string_view query) {
  const auto text = turnSearchText(turn);
  const auto needle = lowerCaseText(query);
  const auto hit = findUnits(text, needle);
  if (!hit) return {};
  return collapseWhiteSpace(around(text, *hit, utf16Length(needle), 60, 80));
}

std::int64_t bestSearchCursor(const std::vector<ChatTurn>& matchingTurns, const SessionSearchJump& jump) {
  const auto needle = snippetNeedle(jump);
  if (needle.empty()) return 0;
  for (std::size_t i = 0; i < matchingTurns.size(); ++i) {
    // Both sides are flattened, so differing line breaks or runs of spaces do not prevent a match.
    // The first turn in list order wins.
    if (flatSearchText(turnSearchText(matchingTurns[i])).find(needle) != std::string::npos) {
      return static_cast<std::int64_t>(i);
    }
  }
  return 0;
}

std::string searchJumpKey(const SessionSearchJump& jump) {
  return jump.query + "|" + std::to_string(jump.offset) + "|" + std::to_string(jump.lineOffset) + "|" +
         std::to_string(jump.size);
}

SearchMatches findSearchMatches(const std::vector<ChatTurn>& turns, const std::optional<SessionSearchJump>& jump,
                                const TurnKeyFunction& keyOf) {
  SearchMatches matches;
  if (!jump) return matches;
  // An empty query is found at position 0 of any text, so it matches all turns.
  const auto needle = lowerCaseText(jump->query);
  const auto holds = [&needle](const ChatBlocks& blocks) {
    return blocksSearchText(blocks).find(needle) != std::string::npos;
  };
  for (const auto& turn : turns) {
    ChatBlocks promptsAndReplies = turn.userBlocks;
    promptsAndReplies.insert(promptsAndReplies.end(), turn.replyBlocks.begin(), turn.replyBlocks.end());
    const bool inWork = holds(turn.workBlocks);
    if (!inWork && !holds(promptsAndReplies)) continue;
    auto key = keyOf(turn);
    // This says whether the work holds the query, even when a prompt holds it too; the block id
    // below then names the prompt, as prompts are looked at first.
    matches.workMatches[key] = inWork;
    for (const auto* blocks : {&turn.userBlocks, &turn.workBlocks, &turn.replyBlocks}) {
      const auto found = std::find_if(blocks->begin(), blocks->end(), [&holds](const ChatBlockPtr& block) {
        // Blocks are tested one at a time here. A query with a line feed can match across two
        // blocks, and then the turn is listed but has no entry in matchBlockIds.
        return holds(ChatBlocks{block});
      });
      if (found != blocks->end()) {
        matches.matchBlockIds[key] = (*found)->id;
        break;
      }
    }
    // The key is moved last because both maps use it above. The two pushes keep keys and turns at
    // equal indexes, which the cursor relies on.
    matches.matchKeys.push_back(std::move(key));
    matches.turns.push_back(turn);
  }
  return matches;
}

JumpHistoryAction jumpHistoryAction(const JumpHistoryNeed& need, std::optional<std::int64_t> segmentsGeneration) {
  // An unset segments generation never equals the needed one, so it leads to a reload as well.
  if (need.headOffset && segmentsGeneration == need.generation) return JumpHistoryAction::ensureCoveredDownTo;
  return JumpHistoryAction::invalidateChat;
}

void TimelineSearch::findMatches(const std::vector<ChatTurn>& turns, const std::optional<SessionSearchJump>& jump,
                                 const TurnKeyFunction& keyOf) {
  // The cursor is left as it was; later readers clamp it or set it anew.
  if (!jump) {
    jumpDoneKey_.reset();
    jumpHistoryKey_.reset();
    lastPublishedNav_.reset();
  }
  matches_ = findSearchMatches(turns, jump, keyOf);
}

std::optional<JumpHistoryNeed> TimelineSearch::historyNeeded(const SessionSearchJump& jump,
                                                             const JumpHistoryInputs& data) {
  if (!data.hasMore) return std::nullopt;
  const auto windowStart = data.headOffset ? data.headOffset : data.windowStart;
  const auto target = matchOffset(jump);
  auto key = searchJumpKey(jump);
  // With history starting at 1000, a hit at 900 needs loading and one at 1000 does not. The key is
  // stored just when a request is returned, so an unknown start is tried again on the next call.
  if (!windowStart || target >= *windowStart || key == jumpHistoryKey_) return std::nullopt;
  jumpHistoryKey_ = std::move(key);
  return JumpHistoryNeed{.targetOffset = target, .headOffset = data.headOffset, .generation = data.generation};
}

JumpStep TimelineSearch::carryOutJump(const SessionSearchJump& jump, bool loadingEarlier, bool headTruncated,
                                      std::optional<std::int64_t> headOffset, const MatchViewInputs& view) {
  auto key = searchJumpKey(jump);
  // Nothing is recorded while earlier history loads, so the jump stays pending for a later build.
  if (loadingEarlier || jumpDoneKey_ == key) return {};
  if (!matches_.empty()) {
    const auto cursor = bestSearchCursor(matches_.turns, jump);
    cursor_ = cursor;
    auto navigation = navigateToMatch(cursor, true, view);
    // The jump counts as done once the match has an item index. Until then the next build
    // navigates again, which gives an expansion time to bring the item in.
    if (view.indexOf && view.indexOf(matches_.matchKeys[static_cast<std::size_t>(cursor_)])) {
      jumpDoneKey_ = std::move(key);
    }
    return {.kind = JumpStep::Kind::navigate, .navigation = navigation.value_or(MatchNavigation{})};
  }
  // Without a match the jump ends at the oldest item, once the hit's offset
  // is inside the loaded history.
  if (headTruncated && (!headOffset || matchOffset(jump) < *headOffset)) return {};
  // Reached when the head is not truncated, or when its offset is known and not past the hit. With
  // the hit at 900, a head at 1000 waits and a head at 900 ends the jump.
  jumpDoneKey_ = std::move(key);
  return {.kind = JumpStep::Kind::scrollToTopItem, .navigation = {.animate = true}};
}

std::optional<MatchNavigation> TimelineSearch::navigateToMatch(std::int64_t cursor, bool fromBuild,
                                                               const MatchViewInputs& view) {
  if (matches_.empty()) return std::nullopt;
  const auto last = static_cast<std::int64_t>(matches_.matchKeys.size()) - 1;
  cursor_ = std::clamp<std::int64_t>(cursor, 0, last);
  MatchNavigation navigation{.cursor = cursor_, .rebuild = !fromBuild};
  const auto& key = matches_.matchKeys[static_cast<std::size_t>(cursor_)];
  // By default just the newest turn without replies counts as expanded. An override for the turn
  // replaces this, and then nothing short of the full view counts.
  bool expanded = key == view.lastTurnKey && !view.newestTurnHasReplies;
  if (view.overrides) {
    if (const auto found = view.overrides->find(key); found != view.overrides->end()) {
      expanded = found->second.kind() == WorkViewKind::all;
    }
  }
  const auto index = view.indexOf ? view.indexOf(key) : std::nullopt;
  const auto inWork = matches_.workMatches.find(key);
  // Expansion is asked for when the match lies in folded work, or when the detailed view has no
  // item for the turn yet. It can come together with a scroll to the current index.
  if ((inWork != matches_.workMatches.end() && inWork->second && !expanded) || (view.detailedView && !index)) {
    navigation.expandTurnKey = key;
  }
  if (index) {
    navigation.scrollToIndex = index;
    // Moves made during a build jump at once; moves from elsewhere are animated.
    navigation.animate = !fromBuild;
  }
  return navigation;
}

std::optional<ChatSearchNav> TimelineSearch::navToPublish(const SessionSearchJump& jump) const {
  if (matches_.empty() || jumpDoneKey_ != searchJumpKey(jump)) return std::nullopt;
  const auto last = static_cast<std::int64_t>(matches_.matchKeys.size()) - 1;
  // Clamped again because findMatches can shrink the list without touching the cursor: a cursor of
  // 5 with 3 matches is published as 2 of total 3.
  const auto cursor = std::clamp<std::int64_t>(cursor_, 0, last);
  return ChatSearchNav{.context = matchContext(matches_.turns[static_cast<std::size_t>(cursor)], jump.query),
                       .cursor = cursor,
                       .total = last + 1};
}

bool TimelineSearch::publishSearchNav(const ChatSearchNav& nav) {
  // An unset last record differs from any record, so the first one after a reset is published.
  if (lastPublishedNav_ == nav) return false;
  lastPublishedNav_ = nav;
  return true;
}

std::optional<std::int64_t> TimelineSearch::cursorMoveFrom(std::int64_t navCursor) const {
  // A position equal to the current cursor needs no move, so a published cursor that comes back
  // unchanged does not start another navigation.
  if (navCursor == cursor_) return std::nullopt;
  return navCursor;
}

std::optional<std::string> TimelineSearch::highlightQuery(const std::optional<SessionSearchJump>& jump) const {
  if (!jump || jumpDoneKey_ != searchJumpKey(*jump)) return std::nullopt;
  return jump->query;
}

// Assigning a fresh object clears the cursor along with the matches, both jump keys and the last
// record.
void TimelineSearch::reset() { *this = TimelineSearch(); }

}  // namespace vessa
