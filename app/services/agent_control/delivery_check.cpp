#include "services/agent_control/delivery_check.h"

#include "core/async/async.h"
#include "core/base/log.h"
#include "core/io/sh_command.h"
#include "domain/agent_control/agent_pane_tests.h"
#include "domain/host_sessions/duplex_submit.h"
#include "services/host_sessions/tmux_input.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {
namespace {

// An agent writes the user turn a moment after it takes the prompt.
constexpr Duration kTranscriptLag = std::chrono::seconds(1);

}  // namespace

Task<DeliveryVerdict> checkDelivery(std::shared_ptr<SshHandle> handle, std::string tmuxName, AgentSessionRef session,
                                    std::string text, Instant startedAt, bool mayHaveSubmitted,
                                    std::optional<std::string> submitScript) {
  try {
    if (submitScript) {
      auto ended = co_await handle->run(shCommand(endDuplexSubmitCommand(*submitScript)));
      if (ended.find("gone") == std::string::npos) co_return DeliveryVerdict::unknown;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (attempt > 0) co_await sleep(kTranscriptLag);
      auto tail = co_await handle->run(shCommand(transcriptTailCommand(session)));
      if (promptInTranscriptTail(session.agent, tail, text, startedAt)) co_return DeliveryVerdict::delivered;
      auto pane = co_await capturePane(handle, tmuxName);
      if (activeComposerContains(pane, pasteEchoNeedle(text))) co_return DeliveryVerdict::notDelivered;
      if (!mayHaveSubmitted && looksLikeAgentTui(pane, session.agent)) co_return DeliveryVerdict::notDelivered;
    }
  } catch (const AppError& error) {
    logFailure("agent control", "checking whether a prompt reached " + tmuxName, error.what());
  }
  co_return DeliveryVerdict::unknown;
}

}  // namespace vessa
