#pragma once

#include <memory>
#include <optional>

#include "core/providers/providers.h"
#include "domain/theme/appearance_boot_snapshot.h"

namespace vessa {

// Keeps appearance_boot_v1 equal to the appearance the user last chose, so
// the next start draws its first frame with it before the database opens.
class AppearanceBootRecorder {
 public:
  explicit AppearanceBootRecorder(Ref ref) : ref_(std::move(ref)) {}

  // Stores the snapshot of the current choices when it differs from the
  // last one stored. Nothing before the database row has loaded. The write
  // is not awaited; a failure is logged and not retried.
  void capture();

 private:
  std::optional<AppearanceBootSnapshot> resolve() const;

  Ref ref_;
  std::optional<AppearanceBootSnapshot> lastStored_;
};

// Listens for the whole run of whoever watches it: the root until the
// frame's service host takes over.
extern const Provider<AppearanceBootRecorder> appearanceBootRecorderProvider;

}  // namespace vessa
