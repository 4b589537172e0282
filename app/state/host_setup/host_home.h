#pragma once

#include <optional>
#include <string>

#include "core/async/clock.h"
#include "core/providers/providers.h"

namespace vessa {

// The host's home directory as its shell reports it, over the host's
// connection (waiting for it to connect); none when the host cannot be
// reached or reports no absolute path. A home once read is kept for the
// rest of the run.
Task<std::optional<std::string>> readHostHome(Ref ref, const std::string& hostId);
extern const ProviderFamily<FutureProvider<std::optional<std::string>>, std::string> hostHomeProvider;

// The home if it arrives within `limit`, else none (a late one is still
// kept for the next reader). `container` must outlive the wait.
Task<std::optional<std::string>> hostHomeWithin(ProviderContainer& container, std::string hostId, Duration limit);

}  // namespace vessa
