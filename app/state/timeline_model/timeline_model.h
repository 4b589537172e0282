#pragma once

// One chat's timeline without its widgets: the providers it follows, the
// send outbox merged with the transcript, the live items beside it, search
// jumps and history loads, and one view state per change for the view to
// draw. The view forwards what the reader does. Main loop only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/instant.h"
#include "core/providers/provider_container.h"
#include "core/memory/weak_ref.h"
#include "domain/chat/chat_models.h"
#include "domain/chat/chat_session_key.h"
#include "domain/discovery_codex/spawned_session_link.h"
#include "domain/discovery/agent_session_key.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/observation/agent_prompt_detect.h"
#include "domain/session_list/project_key.h"
#include "domain/timeline/work_summary.h"
#include "domain/timeline/work_view_mode.h"
#include "domain/worktime/session_worktime.h"
#include "l10n/l10n_context.h"
#include "state/session_search/chat_search_maps.h"
#include "state/timeline/turn_item_model.h"
#include "state/timeline_model/timeline_callbacks.h"
#include "state/timeline_model/timeline_state.h"
#include "state/timeline_model/timeline_view_state.h"

namespace vessa {

struct OpenTab;
class TimelineFollowing;
class TimelineSearch;
class TimelineLiveItems;
class TimelineLinks;
struct SubagentMeta;
class PeerSendLookup;

// When a step the model hands its view runs.
enum class TimelineStepTime {
  // Before the next layout: builds.
  beforeLayout,
  // After the frame is drawn: reports, publishes and scrolls.
  afterFrame,
  // Once the loop is idle: what teardown leaves to do.
  idle,
};

struct TimelineModelHooks {
  // Without it a step runs as its own event on the loop, in order.
  std::function<void(TimelineStepTime when, std::function<void()> step)> post;
  // The view is on screen.
  std::function<bool()> shown;
  // A list build begins: the view makes its list if it has none yet.
  std::function<void()> prepareList;
  // The list's height, which the bubble view's replies are sized by; 0
  // without a list.
  std::function<double()> listHeight;
  // A new view state is there to draw.
  std::function<void()> changed;
  // The tool visibility overlay a work summary asks for.
  std::function<void(const std::vector<WorkSummaryCategory>& categories)> showToolVisibility;
};

class TimelineModel {
 public:
  TimelineModel(ProviderContainer& container, TimelineCallbacks callbacks, TimelineModelHooks hooks,
                L10nContext l10n);
  // Releases the session's search entries once idle.
  ~TimelineModel();
  TimelineModel(const TimelineModel&) = delete;
  TimelineModel& operator=(const TimelineModel&) = delete;

  // Another session key or transcript path starts over; the same ones keep
  // scroll, search and reading state and build again.
  void setInputs(std::shared_ptr<const OpenTab> tab, AgentSessionRef session, WorkViewOverrides overrides);

  const std::shared_ptr<const TimelineViewState>& state() const { return state_; }
  const AgentSessionRef& session() const { return session_; }
  const AgentSessionKey& sessionKey() const { return sessionKey_; }
  const std::string& hostId() const;
  // Made by the first `setInputs`.
  TimelineFollowing& following() const { return *following_; }
  WeakRef<TimelineModel> weakRef() const { return weakRefs_.weakRef(); }

  // What a row of the current items reads when it is built. The segment
  // and its work facts come from the build in progress when given, else
  // from the items shown.
  TurnItemFacts turnFacts(const ChatTurn& turn, bool isLast, const TimelineTurnContext* building = nullptr);
  TurnItemContext itemContext();
  // A live card drawn as a turn.
  TurnSectionInputs liveTurnInputs(ChatTurn turn);
  // When the compaction shown was last confirmed.
  std::function<std::optional<Instant>()> compactionLastSeen() const;

  // What the reader does.
  void setTurnView(const std::string& key, const WorkViewMode& mode);
  void answered(const AgentPromptMenu& menu);
  void setSegmentExpanded(const std::string& key, bool expanded);
  // The chat is read again (the retry of a failed load).
  void reloadChat();
  void reloadHostedChat();
  void showTerminal();

 private:
  void start();
  void subscribe();
  void scheduleBuild();
  void build();
  void post(TimelineStepTime when, std::function<void()> step);
  void afterFrame(std::function<void()> step);
  void publish(std::shared_ptr<TimelineViewState> next);
  std::shared_ptr<TimelineViewState> nextState() const;
  void layOutList(const std::shared_ptr<const ChatSessionData>& data, TimelineViewState& next);
  bool hasPreTranscriptView();
  TimelinePreTranscript preTranscript();
  ChatBlocks preTranscriptQuestions();
  std::optional<SendAttempt> reachingAttempt();
  TurnSectionInputs sectionInputs(const TimelineTurnContext& building);
  void carryOutJump();
  void requestJumpHistory(const SessionSearchJump& found, const ChatSessionData& data);
  void report(const std::shared_ptr<const ChatSessionData>& data);
  void adoptTranscriptPath(const std::string& path);
  void reconcileOutbox(const std::vector<SendAttempt>& outbox, const ChatBlocks& blocks);
  ProjectKey projectKey() const;

  ProviderContainer& container_;
  TimelineCallbacks callbacks_;
  TimelineModelHooks hooks_;
  L10nContext l10n_;
  std::shared_ptr<const OpenTab> tab_;
  AgentSessionRef session_;
  WorkViewOverrides overrides_;
  // Read once, so teardown can still reach them.
  std::shared_ptr<SessionSearchJumpNotifier> jumpNotifier_;
  std::shared_ptr<ChatSearchNavNotifier> navNotifier_;

  AgentSessionKey sessionKey_;
  ChatSessionKey sourceKey_;
  std::string cacheKey_;

  TimelineState timeline_;
  std::unique_ptr<TimelineFollowing> following_;
  std::unique_ptr<TimelineSearch> search_;
  ReadingViewSnapshot readingSnapshot_;
  std::shared_ptr<const TimelineItems> items_;
  std::optional<SessionSearchJump> jump_;
  std::optional<std::size_t> outboxCount_;
  std::shared_ptr<const TimelineViewState> state_;
  std::uint64_t sessionEpoch_ = 0;
  bool buildPending_ = false;

  ProviderSubscription chat_, jumpSub_, navSub_, bubbleSub_, heightSub_, hintsSub_, alwaysShowSub_, outboxSub_,
      diagnosticsSub_, checkingSub_, phaseSub_, worktimeSub_, peerSub_, cardSub_, subagentSub_;
  // The model the session list's card knows, for data that names none.
  std::optional<std::string> cardModel_;
  // A Claude chat's sub-agent meta files; none for other agents.
  std::shared_ptr<const SubagentMeta> subagentMeta_;
  // The screen starts without sub-agent activity; only changes are told.
  bool subagentsRecentReported_ = false;
  // The chat's worktime once known; the newest turn shows it.
  std::optional<SessionWorktime> worktime_;
  // Whom the chat's shell calls typed into; none until the host's catalog
  // and the chat's own session are known.
  std::shared_ptr<const std::optional<PeerSendLookup>> peerLookup_;

  std::unique_ptr<TimelineLiveItems> live_;
  std::unique_ptr<TimelineLinks> links_;
  WeakRefFactory<TimelineModel> weakRefs_{this};
};

}  // namespace vessa
