#pragma once

// The host session registry as the session list rounds read and write it:
// one operation per host at a time, a read reused for a few seconds so that
// the rounds of a host's projects do not each download it, and the device's
// marks carried both ways.

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "core/async/clock.h"
#include "core/providers/providers.h"
#include "core/async/single_flight.h"
#include "core/async/task.h"
#include "domain/discovery/session_index.h"
#include "domain/host_sessions/host_session_registry.h"

namespace vessa {

class AppDatabase;
class SshHandle;

class HostSessionRegistryLoads {
 public:
  static constexpr Duration kRevisionCheckWindow = seconds(9);

  HostSessionRegistryLoads();
  ~HostSessionRegistryLoads();
  HostSessionRegistryLoads(const HostSessionRegistryLoads&) = delete;
  HostSessionRegistryLoads& operator=(const HostSessionRegistryLoads&) = delete;

  // The registry known from less than 9 s ago as it is; otherwise the
  // revision first, and the registry itself only when that moved.
  Future<HostSessionRegistryPtr> load(std::shared_ptr<SshHandle> handle, const std::string& hostId);
  // Writes the profile's marks still pending for this host and project, and
  // the project's index when it changed since the last write, into the
  // host's registry; then adopts the registry's newer marks of the project.
  // Marks are acknowledged only while they still carry the stamp sent; a
  // failure acknowledges nothing.
  Future<HostSessionRegistryPtr> sync(std::shared_ptr<AppDatabase> database, std::shared_ptr<SshHandle> handle,
                                      const std::string& hostId, SessionIndexPtr index, std::string profileId,
                                      std::string projectId, std::string projectPath);

 private:
  struct Caches {
    std::map<std::string, HostSessionRegistryPtr> registries;
    std::map<std::string, MonoTime> revisionCheckedAt;
    // (host id, project path) -> fingerprint of the index last written.
    std::map<std::pair<std::string, std::string>, std::string> projectFingerprints;
  };

  static Task<HostSessionRegistryPtr> loadNow(std::shared_ptr<Caches> caches, std::shared_ptr<SshHandle> handle,
                                              std::string hostId);
  static Task<HostSessionRegistryPtr> syncNow(std::shared_ptr<Caches> caches, std::shared_ptr<AppDatabase> database,
                                              std::shared_ptr<SshHandle> handle, std::string hostId,
                                              SessionIndexPtr index, std::string profileId, std::string projectId,
                                              std::string projectPath);

  std::shared_ptr<Caches> caches_;
  KeyedSerialQueue<std::string> perHost_;
};

extern const Provider<HostSessionRegistryLoads> hostSessionRegistryLoadsProvider;

// The sync as a project's refresh runs it once the project's index is
// written: bounded by 90 s, and a failure only logged, since the marks stay
// pending for the next round.
inline constexpr Duration kHostSessionRegistrySyncLimit = seconds(90);
Task<void> syncHostSessionRegistryOrLog(std::shared_ptr<HostSessionRegistryLoads> registries,
                                        std::shared_ptr<AppDatabase> database, std::shared_ptr<SshHandle> handle,
                                        std::string hostId, SessionIndexPtr index, std::string profileId,
                                        std::string projectId, std::string projectPath);

Task<HostSessionRegistryPtr> loadHostSessionRegistry(Ref ref, std::shared_ptr<SshHandle> handle, std::string hostId);
Task<HostSessionRegistryPtr> syncHostSessionRegistry(Ref ref, std::shared_ptr<AppDatabase> database,
                                                     std::shared_ptr<SshHandle> handle, std::string hostId,
                                                     SessionIndexPtr index, std::string profileId,
                                                     std::string projectId, std::string projectPath);

}  // namespace vessa
