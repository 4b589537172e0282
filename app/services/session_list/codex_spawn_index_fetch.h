#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/async/single_flight.h"
#include "core/async/task.h"
#include "domain/discovery_codex/codex_spawn_index.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

inline constexpr Duration kCodexSpawnIndexReuse = milliseconds(9000);

// Reads the Codex spawn index of hosts: one command per host at a time,
// and a parsed index handed to every caller of the next 9 s. A failure is
// kept by no one, so the next caller asks again.
class CodexSpawnIndexFetcher {
 public:
  // None when the command failed, timed out, or printed no end marker.
  Task<std::optional<CodexSpawnIndex>> fetch(std::shared_ptr<SshHandle> handle, std::string hostId);

 private:
  SingleFlight<std::string, CodexSpawnIndex> fetches_{kCodexSpawnIndexReuse};
};

}  // namespace vessa
