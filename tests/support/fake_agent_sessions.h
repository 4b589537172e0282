#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "domain/discovery/agent_session_ref.h"

namespace vessa::test {

// A session of `agent` (Pi in its OMP flavour) with an id of its own and its
// transcript folder in the agent's usual place under `home`; its CLI is the
// fake agent, linked as `program` in home/.vessalink/bin.
AgentSessionRef fakeAgentSession(const std::filesystem::path& home, AgentKind agent, const std::string& program);

// The argument list of every start of the fake agent run as `program`
// under `home`, in order.
std::vector<std::vector<std::string>> fakeAgentStarts(const std::filesystem::path& home, const std::string& program);

}  // namespace vessa::test
