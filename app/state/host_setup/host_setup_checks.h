#pragma once

#include "core/providers.h"
#include "core/task.h"

namespace vessa {

// The outcome of the host setup checks. This build has no checks yet, so the
// record is empty.
struct HostSetupChecks {
  bool operator==(const HostSetupChecks&) const = default;
};

class HostSetupChecksNotifier : public Notifier<HostSetupChecks> {
 public:
  HostSetupChecks build() override;
  // Re-runs every check. With no checks there is nothing to re-run, so it
  // completes at once.
  virtual Task<void> refreshAll();
};

inline const NotifierProvider<HostSetupChecksNotifier> hostSetupChecksProvider("hostSetupChecks");

}  // namespace vessa
