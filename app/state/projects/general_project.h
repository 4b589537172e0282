#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/providers/providers.h"
#include "core/async/task.h"
#include "services/connection/conn_state.h"
#include "domain/projects/project_config.h"

namespace vessa {

class AppLocalizations;

// The host's General project, existing or new: made on the host over its
// ready SSH link and stored under the id every device derives for that host.
// With `pin` it is pinned below every pinned project. Fails with StateError
// "Host not connected", "Could not create General project", or the store's
// own error. Not serialised: both paths derive the same id.
Task<ProjectConfig> ensureGeneralProject(ProviderContainer& container, std::string hostId, bool pin = false);
// Why ensureGeneralProject failed, in the language of `texts`: its own two
// messages (kept in English for the log) from the catalogue, another
// error's message as it came.
std::string generalProjectErrorText(const AppLocalizations& texts, const std::exception_ptr& failure);
// This computer's General project, pinned.
Task<ProjectConfig> ensureGeneralProjectWithRef(Ref ref);

// "local" once the host list has a value that is not empty.
std::shared_ptr<const std::optional<std::string>> buildGeneralAutoCreateHost(Ref ref);
extern const Provider<const std::optional<std::string>> generalAutoCreateHostProvider;
// The connection phase of that host, none without host or connection.
std::shared_ptr<const std::optional<ConnPhase>> buildGeneralAutoCreateConnPhase(Ref ref);
extern const Provider<const std::optional<ConnPhase>> generalAutoCreateConnPhaseProvider;

// Creates and pins this computer's General project once the user has a host
// and no General project exists anywhere; one attempt at a time, retried on
// the next change of hosts, projects or the local connection phase. A
// General project this computer ever had (deleted ones too) is never made
// again by itself. Watched by the frame for its whole life.
std::shared_ptr<const std::monostate> runGeneralAutoCreate(Ref ref);
extern const Provider<const std::monostate> generalAutoCreateProvider;

}  // namespace vessa
