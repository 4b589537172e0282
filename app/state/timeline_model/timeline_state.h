#pragma once

// The timeline's view state as plain values, and the rules a build applies
// to it: the session change, the data path, the view for each state of the
// combined chat and the adoption of the transcript the agent really writes.
// The view carries out what the rules return.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/instant.h"
#include "domain/chat/chat_models.h"
#include "domain/discovery_codex/spawned_session_link.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/discovery/agent_session_key.h"
#include "domain/timeline/work_view_mode.h"
#include "domain/transcripts/transcript_diagnostic.h"
#include "services/connection/conn_state.h"
#include "state/session_search/chat_search_maps.h"
#include "state/timeline_model/subagent_links.h"
#include "state/timeline/timeline_items.h"

namespace vessa {

class AppLocalizations;

// Following and scrolling, and search navigation, keep their own state
// classes; the timeline holds one of each here.
class TimelineFollowing;
class TimelineSearch;

// Which transcript of which session a timeline shows.
struct TimelineSessionIdentity {
  AgentSessionKey sessionKey;
  std::string transcriptPath;
  bool operator==(const TimelineSessionIdentity&) const = default;
};

// What the data path gives the view to do.
struct TimelineDataSteps {
  // The data to build and report (`lastData`).
  std::shared_ptr<const ChatSessionData> data;
  // A search jump waits and older history exists: ask for what it needs.
  bool requestJumpHistory = false;
  bool checkLoadEarlierAfterLayout = false;
  // False while the cached copy is being checked against the host.
  bool notifyData = false;
};

// The combined chat's value as the data path reads it.
struct TimelineDataArrival {
  std::shared_ptr<const ChatSessionData> data;
  std::optional<std::int64_t> headOffset;
  bool loadingEarlier = false;
  // The session's pi flavour, for a Pi session.
  std::optional<PiFlavor> piFlavor;
  std::optional<std::string> catalogModel;
  std::optional<std::string> sessionModel;
  bool searchJumpPending = false;
  // Sub-agent ids by tool call id (Claude sessions only), the meta files'
  // map as it stands, so an unchanged map keeps its object.
  std::shared_ptr<const std::map<std::string, std::string>> subagentAgentIds;
};

// The inputs of the live tools projection, compared by identity.
struct LiveToolsInputs {
  ChatBlockList blocks;
  std::shared_ptr<const std::vector<AgentSessionRef>> spawnedSessions;
  std::shared_ptr<const void> spawnByAgentId;
  std::shared_ptr<const void> spawnByTaskId;
  std::shared_ptr<const void> codexJobs;
  bool operator==(const LiveToolsInputs&) const = default;
};

// Streaming data rebuilds the timeline often; the projection is computed
// again only when one of its inputs is another object.
class LiveToolsMemo {
 public:
  const LiveToolsProjection& resolve(const LiveToolsInputs& inputs, const SpawnedWorkLookup& lookup);

 private:
  std::optional<LiveToolsInputs> inputs_;
  LiveToolsProjection result_;
};

struct TimelineState {
  // None until the first build.
  std::optional<TimelineSessionIdentity> identity;

  std::shared_ptr<TimelineFollowing> following;
  std::shared_ptr<TimelineSearch> search;

  std::string lastActivitySig;
  std::map<std::string, WorkViewMode> turnViewOverrides;
  TimelineTurnMemory turns;
  std::map<std::string, bool> segmentExpanded;

  std::optional<std::string> lastTurnKey;
  bool lastTurnHasReplies = false;

  std::optional<std::int64_t> headOffset;
  bool loadingEarlier = false;
  bool hasMore = false;
  std::int64_t generation = 0;
  std::shared_ptr<const ChatSessionData> lastData;

  bool cacheChecking = false;
  std::optional<ConnPhase> connPhase;

  std::optional<Instant> sendPulseAt;
  std::optional<std::string> sendPulseSig;
  std::vector<std::string> outbox;

  bool bubbleView = false;
  std::optional<double> replyHeight;
  int scrollHintsLeft = 0;
  std::optional<std::string> pendingModel;

  bool openingLinked = false;
  LiveToolsMemo liveTools;
  SubagentIdFill subagentIds;

  // Same session key and transcript path keep everything. Another one
  // resets the state and returns the old key: the view then clears that
  // key's search entries, cancels its scroll and follows again.
  std::optional<AgentSessionKey> enterSession(const TimelineSessionIdentity& next);
  void resetForSession(const TimelineSessionIdentity& next);

  // A prompt was sent at a new time: remember it with what the timeline
  // showed then, and answer true so the view builds again.
  bool onSendPulse(std::optional<Instant> at);

  // Data path steps 1 to 7; the view then builds `data`.
  TimelineDataSteps acceptData(const TimelineDataArrival& arrival);
};

// What the timeline shows for the combined chat's state.
enum class TimelineChatPhase { data, loading, error };

enum class TimelineDataViewKind {
  timeline,
  spinner,
  preTranscript,
  // "Couldn't load this session. Try again."
  couldNotLoad,
  // "PostgreSQL history unavailable: " + error
  postgresUnavailable,
};

struct TimelineDataView {
  TimelineDataViewKind kind = TimelineDataViewKind::spinner;
  // The data to build (the new data, or the last data kept on screen).
  std::shared_ptr<const ChatSessionData> data;
  std::string errorText;
};

TimelineDataView timelineDataView(const AppLocalizations& texts, TimelineChatPhase phase,
                                  const std::shared_ptr<const ChatSessionData>& lastData, bool hasPreTranscriptView,
                                  bool postgresRoute, std::string_view error);

// Before a transcript exists.
enum class PreTranscriptView { none, reachingPlaceholder, diagnosticCard, liveQuestions };

PreTranscriptView preTranscriptView(bool hasLiveQuestions, bool hasDiagnostic, bool hasReachingBubble);

// The path to move the tab to; none for an empty path or the one shown.
std::optional<std::string> transcriptPathToAdopt(std::string_view path, std::string_view shownPath);
// A diagnostic that finds the agent writing another transcript names it.
std::optional<std::string> transcriptPathToAdopt(const TranscriptDiagnostic& diagnostic, std::string_view shownPath);

}  // namespace vessa
