#pragma once

// The pure rules the timeline applies to a chat's turns during a build:
// turn keys, segments of turns under one work header, their work facts, the
// default work view and the carry-over of live text cards.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "domain/chat/chat_models.h"
#include "domain/discovery_codex/spawned_session_link.h"
#include "domain/timeline/work_summary.h"
#include "domain/timeline/work_view_mode.h"

namespace vessa {

// Identifies a turn across builds: the id of its first prompt, else of its
// first work block, else of its first reply; "?" for an empty turn.
std::string turnKey(const ChatTurn& turn);

using TurnKeyFunction = std::function<std::string(const ChatTurn&)>;

// Consecutive turns shown under one work header.
struct TurnSegment {
  std::string head;
  // The last turn whose work has a tool call or thinking; the head when none.
  std::string tail;
  ChatBlockList work = emptyChatBlockList();
  // Holds the newest turn and none of its turns has replies.
  bool open = false;

  bool operator==(const TurnSegment& other) const {
    return head == other.head && tail == other.tail && *work == *other.work && open == other.open;
  }
};

using TurnSegmentPtr = std::shared_ptr<const TurnSegment>;

// Every turn key maps to its segment; turns of one segment share one object.
std::unordered_map<std::string, TurnSegmentPtr> groupTurnSegments(const std::vector<ChatTurn>& turns,
                                                                  const TurnKeyFunction& keyOf = turnKey);

struct WorkFacts {
  bool live = false;
  bool runningQuestion = false;
  WorkSummary summary;
  bool operator==(const WorkFacts&) const = default;
};

// Keyed by segment head; a segment shared by several turns is computed once.
std::map<std::string, WorkFacts> buildSegmentWorkFacts(
    const std::unordered_map<std::string, TurnSegmentPtr>& segments, const WorkSummaryTexts& texts,
    const SpawnedWorkLookup& childLookup = {});

WorkViewMode turnWorkView(const ChatTurn& turn, bool isLast, const std::optional<WorkViewMode>& override,
                          std::optional<bool> segmentOpen);

// Points each live text card (item key -> prompt id) at the turn that now
// holds its prompt, so the card's place passes to that turn's item (keyed by
// the turn key). Only adds or replaces entries.
void updateLiveTurnContinuity(const std::map<std::string, std::string>& livePromptIds,
                              const std::vector<ChatTurn>& turns, std::map<std::string, std::string>& continuity,
                              const TurnKeyFunction& keyOf = turnKey);

}  // namespace vessa
