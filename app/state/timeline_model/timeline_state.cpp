/*
 * Decides what a timeline keeps, drops or shows as sessions, data and errors arrive, and leaves
 * the acting to the caller through return values. For a new session enterSession has to come
 * before acceptData, because the reset clears the lastData that acceptData takes a known model
 * from. acceptData then stores the finished data in lastData, which onSendPulse signs and
 * timelineDataView can keep on screen during a reload.
 */
#include "state/timeline_model/timeline_state.h"

#include "l10n/gen/app_localizations.h"
#include "state/timeline_model/subagent_links.h"

namespace vessa {
namespace {

const std::optional<std::string>& firstModel(const std::optional<std::string>& a, const std::optional<std::string>& b,
                                             const std::optional<std::string>& c) {
  if (a) return a;
  if (b) return b;
  return c;
}

}  // namespace

std::optional<AgentSessionKey> TimelineState::enterSession(const TimelineSessionIdentity& next) {
  if (identity == next) return std::nullopt;
  std::optional<AgentSessionKey> previous;
  if (identity) previous = identity->sessionKey;
  // A first entry takes the identity without a reset, so state set before it survives. It returns
  // none, just as an unchanged identity does.
  if (previous) {
    resetForSession(next);
  } else {
    identity = next;
  }
  return previous;
}

void TimelineState::resetForSession(const TimelineSessionIdentity& next) {
  identity = next;
  headOffset.reset();
  loadingEarlier = false;
  hasMore = false;
  generation = 0;
  lastData.reset();
  sendPulseAt.reset();
  sendPulseSig.reset();
  outbox.clear();
  lastActivitySig.clear();
  turns.clear();
  turnViewOverrides.clear();
  segmentExpanded.clear();
  lastTurnKey.reset();
  lastTurnHasReplies = false;
  liveTools = LiveToolsMemo();
  subagentIds = SubagentIdFill();
}

bool TimelineState::onSendPulse(std::optional<Instant> at) {
  // An absent time leaves the stored pulse alone, and a repeated one does not sign again, so the
  // signature stays that of the first sighting.
  if (!at || at == sendPulseAt) return false;
  sendPulseAt = at;
  sendPulseSig = lastData ? timelineSig(*lastData) : std::string();
  return true;
}

TimelineDataSteps TimelineState::acceptData(const TimelineDataArrival& arrival) {
  auto data = arrival.data ? arrival.data : std::make_shared<const ChatSessionData>();
  if (data->agent == AgentKind::pi && arrival.piFlavor && data->piFlavor != arrival.piFlavor) {
    data = std::make_shared<const ChatSessionData>(data->copyWith({.piFlavor = arrival.piFlavor}));
  }
  const std::optional<std::string> noModel;
  // The model shown last wins over the catalog's, and that over the session's. It must be read
  // before lastData is replaced below.
  data = retainKnownSessionModel(
      data, firstModel(lastData ? lastData->model : noModel, arrival.catalogModel, arrival.sessionModel));

  headOffset = arrival.headOffset;
  loadingEarlier = arrival.loadingEarlier;
  hasMore = data->hasMore;
  generation = data->generation;

  TimelineDataSteps steps;
  steps.requestJumpHistory = arrival.searchJumpPending && hasMore;
  lastData = subagentIds.apply(data, arrival.subagentAgentIds);
  steps.data = lastData;
  steps.checkLoadEarlierAfterLayout = hasMore;
  steps.notifyData = !cacheChecking;
  return steps;
}

const LiveToolsProjection& LiveToolsMemo::resolve(const LiveToolsInputs& inputs, const SpawnedWorkLookup& lookup) {
  // The lookup is not compared, so a change in it alone returns the old result. The first call
  // finds inputs_ empty and computes even for null inputs. The kept shared pointers hold their
  // objects alive, so a reused address cannot pass for an unchanged input.
  if (inputs_ == inputs) return result_;
  const std::vector<AgentSessionRef> none;
  result_ = resolveLiveTools(inputs.blocks ? *inputs.blocks : ChatBlocks(),
                             inputs.spawnedSessions ? *inputs.spawnedSessions : none, lookup);
  inputs_ = inputs;
  return result_;
}

TimelineDataView timelineDataView(const AppLocalizations& texts, TimelineChatPhase phase,
                                  const std::shared_ptr<const ChatSessionData>& lastData, bool hasPreTranscriptView,
                                  bool postgresRoute, std::string_view error) {
  TimelineDataView view;
  // Tested before the data, so this error replaces even a timeline on screen, while other errors
  // and reloads keep showing lastData.
  if (phase == TimelineChatPhase::error && postgresRoute) {
    view.kind = TimelineDataViewKind::postgresUnavailable;
    view.errorText = texts.chatPostgresHistoryUnavailable(error);
    return view;
  }
  if (phase == TimelineChatPhase::data || lastData) {
    view.kind = TimelineDataViewKind::timeline;
    view.data = lastData;
    return view;
  }
  if (hasPreTranscriptView) {
    view.kind = TimelineDataViewKind::preTranscript;
  } else {
    view.kind = phase == TimelineChatPhase::error ? TimelineDataViewKind::couldNotLoad : TimelineDataViewKind::spinner;
  }
  return view;
}

PreTranscriptView preTranscriptView(bool hasLiveQuestions, bool hasDiagnostic, bool hasReachingBubble) {
  if (hasLiveQuestions) return PreTranscriptView::liveQuestions;
  if (hasDiagnostic) return PreTranscriptView::diagnosticCard;
  return hasReachingBubble ? PreTranscriptView::reachingPlaceholder : PreTranscriptView::none;
}

std::optional<std::string> transcriptPathToAdopt(std::string_view path, std::string_view shownPath) {
  if (path.empty() || path == shownPath) return std::nullopt;
  return std::string(path);
}

std::optional<std::string> transcriptPathToAdopt(const TranscriptDiagnostic& diagnostic, std::string_view shownPath) {
  // A mismatch without a bound path gives nothing to move to; the overload above drops an empty or
  // already shown one.
  if (!diagnostic.pathMismatch() || !diagnostic.boundTranscriptPath) return std::nullopt;
  return transcriptPathToAdopt(*diagnostic.boundTranscriptPath, shownPath);
}

}  // namespace vessa
