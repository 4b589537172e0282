#pragma once

#include <memory>
#include <vector>

#include "core/providers/providers.h"
#include "services/connection/connection_diagnostics.h"

namespace vessa {

// The app-wide connection log, one per container; tests hand in their own.
extern const Provider<ConnectionDiagnostics> connectionDiagnosticsLogProvider;

// The app-wide connection log for the screens: the events so far, then the
// whole list again after every event it keeps.
Stream<std::vector<ConnectionDiagnosticEvent>> followConnectionDiagnostics(ConnectionDiagnostics& log, Ref& ref);

extern const StreamProvider<std::vector<ConnectionDiagnosticEvent>> connectionDiagnosticsProvider;

}  // namespace vessa
