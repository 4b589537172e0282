#pragma once

// Reads and syncs a host's shared session registry over its SSH handle.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/async/task.h"
#include "domain/host_sessions/host_session_registry.h"

namespace vessa {

class SshHandle;

// Another device or process holds the registry lock; try again later.
class HostSessionRegistryBusyError : public StateError {
 public:
  using StateError::StateError;
  std::string_view kind() const noexcept override { return "host-session-registry-busy"; }
};

// ~/.vessalink on the host is a symbolic link or not the user's own
// folder, or a folder stands at the registry's path: nothing is written.
class HostSessionRegistryUnsafeError : public StateError {
 public:
  using StateError::StateError;
  std::string_view kind() const noexcept override { return "host-session-registry-unsafe"; }
};

class HostSessionRegistryService {
 public:
  // The empty registry when the file is missing or does not decode; fails
  // with the transfer errors (a file over 64 MiB among them) and with
  // FormatError for bytes that are not UTF-8.
  Task<HostSessionRegistryPtr> read(std::shared_ptr<SshHandle> handle) const;
  // The file's revision (0 without a file); none when its first 128 bytes
  // hold no revision.
  Task<std::optional<std::int64_t>> revision(std::shared_ptr<SshHandle> handle) const;
  // Merges this device's index of the project and its role changes into the
  // host's registry under the host-wide lock and returns what is now on the
  // host. Writes nothing when the merge changes nothing; writes by a private
  // temporary file renamed over the registry, never through a symbolic
  // link. Fails with HostSessionRegistryBusyError while another holder has
  // the lock, HostSessionRegistryUnsafeError for a folder it must not use.
  Task<HostSessionRegistryPtr> sync(std::shared_ptr<SshHandle> handle, SessionIndexPtr index, std::string projectPath,
                                    std::vector<HostSessionStarMutation> mutations) const;
};

}  // namespace vessa
