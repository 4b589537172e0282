#pragma once

// What one build of the timeline hands its view: which view stands in the
// timeline's place, the list's items and what each item's row shows, and
// the live parts beside them. A new value per change; the view draws it and
// keeps the rows whose identity stayed.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "domain/agent_cli/agent_brand.h"
#include "domain/agent_control/send_attempt.h"
#include "domain/chat/chat_models.h"
#include "domain/observation/agent_compaction.h"
#include "domain/session_list/agent_presence.h"
#include "domain/timeline/work_view_mode.h"
#include "domain/transcripts/transcript_diagnostic.h"
#include "state/timeline/file_path_link_scope.h"
#include "state/timeline/timeline_items.h"
#include "state/timeline/turn_item_model.h"
#include "state/timeline_model/timeline_state.h"

namespace vessa {

enum class TimelineViewKind {
  spinner,
  list,
  // "No messages yet. Type one below."
  noMessages,
  preTranscript,
  // "Couldn't load this session. Try again."
  couldNotLoad,
  // "PostgreSQL history unavailable: " + error
  postgresUnavailable,
};

// What stands in for the list before a transcript exists.
struct TimelinePreTranscript {
  PreTranscriptView kind = PreTranscriptView::none;
  // The newest live attempt, drawn as reaching the agent.
  std::optional<SendAttempt> reaching;
  ChatBlocks questions;
  std::optional<TranscriptDiagnostic> diagnostic;
  bool operator==(const TimelinePreTranscript&) const = default;
};

struct TimelineViewState {
  // Moves when the timeline starts over for another session: the list drops
  // every row it built.
  std::uint64_t sessionEpoch = 0;
  TimelineViewKind kind = TimelineViewKind::spinner;
  std::string errorText;
  TimelinePreTranscript preTranscript;
  bool bubbleView = false;
  std::int64_t scrollHintsLeft = 0;
  // The items of the last list build; kept while a stand-in shows.
  std::shared_ptr<const TimelineItems> items = std::make_shared<const TimelineItems>();
  // Per item key, the identity of what its row shows (list builds only).
  std::unordered_map<std::string, std::size_t> rowIdentity;
  // The outbox attempts the items show, by id.
  std::map<std::string, SendAttempt> outboxShown;
  AgentPresence presence;
  AgentBrand brand = AgentBrand::claude;
  std::optional<CompactionInProgress> compaction;
  // Marked in the rows once the build carried a search jump out.
  std::optional<std::string> highlightQuery;
  // Where links in the rows open; none without a tab.
  std::optional<FilePathLinkCallbacks> linkOpeners;

  // Equal values draw the same; openers compare as the link scope does.
  bool operator==(const TimelineViewState& other) const;
};

// What a row's identity reads besides its item.
struct TimelineRowInputs {
  const WorkViewOverrides* overrides = nullptr;
  // The shell calls' peer lookup, by identity.
  const void* peerLookup = nullptr;
  const std::set<std::string>* alwaysShowCategories = nullptr;
  // The newest turn's worktime label.
  std::optional<std::string> worktimeLabel;
  const std::map<std::string, SendAttempt>* outboxShown = nullptr;
};

// Per item key, a value that changes whenever the item's row would show
// something else. Blocks are shared immutable values, so a changed block is
// another pointer.
std::unordered_map<std::string, std::size_t> timelineRowIdentities(const TimelineItems& items,
                                                                   const TimelineRowInputs& inputs);

// The item indices of `next` whose row `shown` built for the same key shows
// something else now, in item order.
std::vector<int> changedTimelineRows(const TimelineViewState& shown, const TimelineViewState& next);

}  // namespace vessa
