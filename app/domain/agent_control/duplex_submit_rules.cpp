#include "domain/agent_control/duplex_submit_rules.h"

#include "core/base/errors.h"
#include "domain/agent_control/agent_pane_tests.h"
#include "domain/observation/agent_prompt_detect.h"

namespace vessa {

DuplexPreDecision duplexPreDecision(std::string_view pane, std::string_view text,
                                    const std::vector<std::string>& typedBefore) {
  if (paneShowsBlockingDialog(pane)) return DuplexPreDecision::abort;
  if (activeComposerHoldsText(pane, text)) return DuplexPreDecision::skip;
  return activeComposerHoldsAnyOf(pane, typedBefore) ? DuplexPreDecision::abort : DuplexPreDecision::paste;
}

DuplexCheckpointDecision duplexCheckpointDecision(std::string_view pane, std::string_view needle) {
  return !paneShowsBlockingDialog(pane) && activeComposerContains(pane, needle) ? DuplexCheckpointDecision::retry
                                                                                : DuplexCheckpointDecision::stop;
}

void checkDuplexPre(const DuplexFrame& frame) {
  if (frame.kind != DuplexFrameKind::pre || frame.pasted || frame.enters != 0) {
    throw FormatError("Invalid duplex PRE frame");
  }
}

void checkDuplexCheckpoint(const DuplexFrame& frame, bool expectedPasted, int checkpointsSeen) {
  if (frame.kind != DuplexFrameKind::checkpoint) throw FormatError("Unexpected duplex frame");
  if (checkpointsSeen > 0 || frame.pasted != expectedPasted || frame.enters != 1) {
    throw FormatError("Invalid duplex CHECKPOINT frame");
  }
}

void checkDuplexFinal(const DuplexFrame& frame, bool expectedPasted, bool retried) {
  if (frame.kind != DuplexFrameKind::final) throw FormatError("Unexpected duplex frame");
  if (frame.pasted != expectedPasted || frame.enters != (retried ? 2 : 1)) {
    throw FormatError("Invalid duplex FINAL frame");
  }
}

std::optional<AgentInjectOutcome> judgeSubmittedPane(std::string_view pane, AgentKind agent, std::string_view needle,
                                                     const InjectDelivered& ensured, const std::string& tmuxName) {
  if (paneShowsResumeFailure(pane) || !looksLikeAgentTui(pane, agent)) return InjectNotAgentTui{};
  // A prompt still in the composer was not taken, whatever else shows.
  if (activeComposerContains(pane, needle)) return InjectAgentBusy{};
  if (paneShowsBlockingDialog(pane)) return std::nullopt;
  return InjectDelivered{ensured.bridged, tmuxName, ensured.carriedResumeModel};
}

}  // namespace vessa
