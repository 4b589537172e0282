#pragma once

#include <string>
#include <vector>

#include "core/providers/providers.h"
#include "core/async/stream.h"
#include "domain/host_sessions/tmux_session.h"

namespace vessa {

struct HostTmuxSessionRow;

// A stored session as the listing found it. Only the binding options the
// store keeps come back: agent, session, runtime, launch and project path.
TmuxSession tmuxSessionOfRow(const HostTmuxSessionRow& row);

// Every tmux session last found on the host, of any project or none, most
// recent activity first; restarts with a reopened database.
Stream<std::vector<TmuxSession>> watchHostAllTmuxSessions(Ref ref, const std::string& hostId);
extern const ProviderFamily<StreamProvider<std::vector<TmuxSession>>, std::string> hostAllTmuxSessionsProvider;

}  // namespace vessa
