#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vessa {

// How typing into, resuming or restarting an agent ended. Expected
// conditions are always one of these, never an exception.

// The text reached the agent (or its interface is up). `bridged`: it was
// started, adopted or resumed in tmux during this call.
struct InjectDelivered {
  bool bridged = false;
  std::optional<std::string> tmuxName;
  // Restarted with the pending model as its resume model.
  bool carriedResumeModel = false;

  bool operator==(const InjectDelivered&) const = default;
};

// A dialog or menu is in the way, the text stayed in the composer, or the
// session could not be taken over safely.
struct InjectAgentBusy {
  bool operator==(const InjectAgentBusy&) const = default;
};

// The pane does not show the agent's interface, or shows a failed resume.
struct InjectNotAgentTui {
  bool operator==(const InjectNotAgentTui&) const = default;
};

struct InjectNotConnected {
  bool operator==(const InjectNotConnected&) const = default;
};

// The host's SSH server refused a further channel.
struct InjectHostChannelsBusy {
  bool operator==(const InjectHostChannelsBusy&) const = default;
};

// A process outside managed tmux holds the session; the user must agree
// before it is closed. `pids` may be empty.
struct InjectNeedsBridgeConfirm {
  std::vector<long long> pids;

  bool operator==(const InjectNeedsBridgeConfirm&) const = default;
};

using AgentInjectOutcome = std::variant<InjectDelivered, InjectAgentBusy, InjectNotAgentTui, InjectNotConnected,
                                        InjectHostChannelsBusy, InjectNeedsBridgeConfirm>;

}  // namespace vessa
