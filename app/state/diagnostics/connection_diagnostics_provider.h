#pragma once

#include <memory>
#include <vector>

#include "core/providers.h"
#include "services/diagnostics/connection_diagnostics.h"

namespace vessa {

// The app-wide connection log, one per container; tests hand in their own.
inline const Provider<ConnectionDiagnostics> connectionDiagnosticsLogProvider(
    "connectionDiagnosticsLog", [](Ref) { return std::make_shared<ConnectionDiagnostics>(); });

// The app-wide connection log for the screens: the events so far, then the
// whole list again after every event it keeps.
Stream<std::vector<ConnectionDiagnosticEvent>> followConnectionDiagnostics(ConnectionDiagnostics& log, Ref& ref);

inline const StreamProvider<std::vector<ConnectionDiagnosticEvent>> connectionDiagnosticsProvider(
    "connectionDiagnostics",
    [](Ref ref) { return followConnectionDiagnostics(*ref.watch(connectionDiagnosticsLogProvider), ref); });

}  // namespace vessa
