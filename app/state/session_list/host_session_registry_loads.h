#pragma once

// The host session registry as the session list rounds read and write it:
// one operation per host at a time, and a read reused for a few seconds so
// that the rounds of a host's projects do not each download it.

#include <map>
#include <memory>
#include <string>

#include "core/clock.h"
#include "core/providers.h"
#include "core/single_flight.h"
#include "core/task.h"
#include "domain/discovery/session_index.h"
#include "domain/host_sessions/host_session_registry.h"

namespace vessa {

class SshHandle;

class HostSessionRegistryLoads {
 public:
  static constexpr Duration kReuseWindow = seconds(9);

  HostSessionRegistryLoads();
  ~HostSessionRegistryLoads();
  HostSessionRegistryLoads(const HostSessionRegistryLoads&) = delete;
  HostSessionRegistryLoads& operator=(const HostSessionRegistryLoads&) = delete;

  // A registry read less than 9 s ago as it is; otherwise the revision
  // first, and the registry itself only when that moved.
  Future<HostSessionRegistryPtr> load(std::shared_ptr<SshHandle> handle, const std::string& hostId);
  // Writes the project's index into the host's registry and gives what the
  // host then holds.
  Future<HostSessionRegistryPtr> sync(std::shared_ptr<SshHandle> handle, const std::string& hostId,
                                      SessionIndexPtr index, std::string projectPath);

 private:
  struct Known {
    HostSessionRegistryPtr registry;
    MonoTime readAt;
  };
  using KnownByHost = std::map<std::string, Known>;

  static Task<HostSessionRegistryPtr> loadNow(std::shared_ptr<KnownByHost> known, std::shared_ptr<SshHandle> handle,
                                              std::string hostId);
  static Task<HostSessionRegistryPtr> syncNow(std::shared_ptr<KnownByHost> known, std::shared_ptr<SshHandle> handle,
                                              std::string hostId, SessionIndexPtr index, std::string projectPath);

  std::shared_ptr<KnownByHost> known_;
  KeyedSerialQueue<std::string> perHost_;
};

inline const Provider<HostSessionRegistryLoads> hostSessionRegistryLoadsProvider(
    "hostSessionRegistryLoads", [](Ref) { return std::make_shared<HostSessionRegistryLoads>(); });

Task<HostSessionRegistryPtr> loadHostSessionRegistry(Ref ref, std::shared_ptr<SshHandle> handle, std::string hostId);
// The profile's pending stars are not sent yet: the star channel to hosts
// has no outbox on this device.
Task<HostSessionRegistryPtr> syncHostSessionRegistry(Ref ref, std::shared_ptr<SshHandle> handle, std::string hostId,
                                                     SessionIndexPtr index, std::string projectPath);

}  // namespace vessa
