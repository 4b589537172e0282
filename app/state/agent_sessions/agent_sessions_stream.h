#pragma once

// The agent sessions of one project on one host, as every view sees them.
// Each instance runs one round and ends: it shows at once the best list
// already known, then joins or starts the project's catalog round, and
// lists the host itself only when the catalog cannot serve the project.
// Views invalidate it to run a new round.

#include "core/providers/providers.h"
#include "domain/session_list/agent_sessions_result.h"
#include "domain/session_list/project_key.h"

namespace vessa {

Stream<AgentSessionsResult> watchAgentSessions(Ref ref, const ProjectKey& key);
extern const ProviderFamily<StreamProvider<AgentSessionsResult>, ProjectKey> agentSessionsProvider;

}  // namespace vessa
