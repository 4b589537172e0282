#pragma once

// Types a prompt into an agent's tmux pane and, when asked, presses Enter,
// then judges from the pane whether the agent took it. Over an SSH session
// handle one duplex script does the whole exchange; other handles paste and
// confirm with separate captures. Expected conditions are outcomes; host
// and protocol failures are exceptions.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "core/base/errors.h"
#include "core/async/task.h"
#include "domain/agent_control/agent_inject_outcome.h"
#include "domain/discovery/agent_session_ref.h"
#include "services/agent_control/agent_tui.h"

namespace vessa {

class SshHandle;
class SshSessionHandle;

// Pause between the paste path's captures and the bound on one duplex run.
inline constexpr Duration debugSubmitSettleStep = std::chrono::milliseconds(120);
inline constexpr Duration debugSubmitDuplexTimeout = std::chrono::seconds(12);

// A failure after the prompt may already have been typed or submitted, so a
// caller must look at the pane (or transcript) before typing it again.
class DeliveryInterrupted : public AppError {
 public:
  DeliveryInterrupted(std::string tmuxName, bool mayHaveSubmitted, std::exception_ptr cause,
                      std::optional<std::string> submitScript = std::nullopt);
  std::string_view kind() const noexcept override { return "delivery-interrupted"; }
  const std::string& tmuxName() const noexcept { return tmuxName_; }
  // Enter may have been pressed; false when only the paste may have landed.
  bool mayHaveSubmitted() const noexcept { return mayHaveSubmitted_; }
  const std::exception_ptr& cause() const noexcept { return cause_; }
  // The pid buffer of a duplex submit script that may still run on the host.
  const std::optional<std::string>& submitScript() const noexcept { return submitScript_; }

 protected:
  std::string_view prefix() const noexcept override { return "Delivery interrupted"; }

 private:
  std::string tmuxName_;
  bool mayHaveSubmitted_ = false;
  std::exception_ptr cause_;
  std::optional<std::string> submitScript_;
};

struct InjectTextRequest {
  EnsureAgentTuiRequest ensure;
  bool submit = true;
  std::string text;
  // Prompts of the session whose delivery failed, so may still be typed in
  // the composer. With one of them there nothing is typed (InjectAgentBusy):
  // Enter would submit it and the text as one prompt.
  std::vector<std::string> typedBefore;
};

// Ensures the agent's interface, then types the text. Submitting
// whitespace-only text is refused with an ArgumentError: nothing in the pane
// or the transcript could show it arrived. Callers keep one input at a time
// per session.
Task<AgentInjectOutcome> injectAgentTextOverHandle(InjectTextRequest request);

// The duplex exchange after the agent's interface is up; `ensured` is that
// ensure's InjectDelivered, whose flags the result carries.
Task<AgentInjectOutcome> submitTextDuplex(std::shared_ptr<SshSessionHandle> handle, std::string tmuxName,
                                          InjectDelivered ensured, AgentSessionRef session, std::string text,
                                          std::vector<std::string> typedBefore = {});

// Presses Enter once the paste shows and confirms the composer emptied,
// pressing once more when it has not after the fifth check; the last pane.
Task<std::string> settleThenSubmit(std::shared_ptr<SshHandle> handle, std::string tmuxName, std::string text);

}  // namespace vessa
