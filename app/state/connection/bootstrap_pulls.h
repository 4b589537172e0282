#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/async/future.h"
#include "core/providers/providers.h"
#include "core/async/task.h"

namespace vessa {

class AppDatabase;
class SemanticKeyCache;
class SshHandle;

enum class BootstrapPull { semanticKey, catalog };

// One pull in flight for a host: its SSH session and its result.
struct BootstrapSingleFlightRecord {
  std::shared_ptr<SshHandle> handle;
  Future<bool> result;
  std::uint64_t run = 0;
};
struct BootstrapFlights {
  std::map<std::string, BootstrapSingleFlightRecord> records;
  std::uint64_t runs = 0;
};

// Joins the run in flight for the host only when it uses this very handle:
// a reconnect brings a new session, so it starts a new run and takes the
// record over; the older run's end leaves the newer record in place.
Future<bool> runBootstrapSingleFlight(const std::shared_ptr<BootstrapFlights>& flights, const std::string& hostId,
                                      const std::shared_ptr<SshHandle>& handle,
                                      const std::function<Task<bool>()>& task);

// Stores a pulled key that is newer than the cached one and opens what was
// sealed under it. False only for text that is no semantic key; a failing
// store step fails the task.
Task<bool> applyPulledSemanticKey(std::shared_ptr<SemanticKeyCache> cache, std::shared_ptr<AppDatabase> database,
                                  std::string machineId, std::string profileId, std::string pulledText);

// Reads the key over the handle, accepted only from the host that proves
// to be `hostId`, and applies it. Logs and yields false on any failure.
Task<bool> fetchSemanticKey(Ref ref, std::string hostId, std::shared_ptr<SshHandle> handle);
// Reads the host's catalog over the handle and merges it; a paired machine's
// counts only when the host proves to be `hostId`. Logs and yields false on
// any failure.
Task<bool> readHostCatalog(Ref ref, std::shared_ptr<SshHandle> handle, std::string hostId, bool pairedMachine);

}  // namespace vessa
