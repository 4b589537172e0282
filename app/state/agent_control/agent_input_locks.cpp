#include "state/agent_control/agent_input_locks.h"

namespace vessa {

const Provider<AgentInputLocks> agentInputLocksProvider(
    "agentInputLocks", [](Ref) { return std::make_shared<AgentInputLocks>(); });

}  // namespace vessa
