#pragma once

// Whether new agent sessions on a host get screen access. An account device
// keeps its default on its device row (mirrored to the account); any other
// host in the device preferences' JSON. GTK-free.

#include <map>
#include <string>

#include "core/async/task.h"
#include "core/providers/providers.h"

namespace vessa {

class HostScreenAccessDefaults {
 public:
  explicit HostScreenAccessDefaults(Ref ref) : ref_(std::move(ref)) {}
  // Read afresh from the database: the sheet may have stored it a moment ago.
  Task<bool> enabledFor(std::string hostId) const;
  // On a device the local row changes at once; a failed account update puts
  // the previous value back and rethrows.
  Task<void> set(std::string hostId, bool enabled) const;

 private:
  Ref ref_;
};
extern const Provider<HostScreenAccessDefaults> hostScreenAccessDefaultsWriterProvider;

// Host id to default, for views; follows the device preferences row, the
// account's devices and this installation's id.
extern const Provider<const std::map<std::string, bool>> hostScreenAccessDefaultsProvider;

}  // namespace vessa
