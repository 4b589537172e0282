#include "state/diagnostics/connection_diagnostics_provider.h"

#include <memory>

namespace vessa {

Stream<std::vector<ConnectionDiagnosticEvent>> followConnectionDiagnostics(ConnectionDiagnostics& log, Ref& ref) {
  using Events = std::vector<ConnectionDiagnosticEvent>;
  auto lists = std::make_shared<StreamController<Events>>();
  // The log delivers synchronously and buffers nothing: listen before taking
  // the snapshot, so that no event falls between the two.
  auto following = std::make_shared<StreamSubscription>(
      log.changes().listen([lists](const Events& events) { lists->add(events); }));
  lists->add(log.snapshot());
  ref.onDispose([following] { following->cancel(); });
  return lists->stream();
}

const Provider<ConnectionDiagnostics> connectionDiagnosticsLogProvider(
    "connectionDiagnosticsLog", [](Ref) { return std::make_shared<ConnectionDiagnostics>(); });
const StreamProvider<std::vector<ConnectionDiagnosticEvent>> connectionDiagnosticsProvider(
    "connectionDiagnostics",
    [](Ref ref) { return followConnectionDiagnostics(*ref.watch(connectionDiagnosticsLogProvider), ref); });

}  // namespace vessa
