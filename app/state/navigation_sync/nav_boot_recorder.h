#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "core/providers/providers.h"
#include "domain/navigation/nav_boot_snapshot.h"

namespace vessa {

// Keeps the stored navigation boot snapshot current, so the next start
// shows the last navigation before the database and the account answer.
// Nothing is written while the user, the navigation profile, its row or
// whether the account has hosts is not settled, so a half-loaded state never
// replaces a complete snapshot. A snapshot whose save failed is written
// again by the next capture.
class NavBootRecorder : public std::enable_shared_from_this<NavBootRecorder> {
 public:
  explicit NavBootRecorder(Ref ref) : ref_(std::move(ref)) {}

  // Derives the snapshot and writes it when it differs from the last one
  // stored in this run; the write is not waited for.
  void capture();

 private:
  std::optional<NavBootSnapshot> resolve() const;
  void saveFailed(const NavBootSnapshot& snapshot);

  Ref ref_;
  // The facts of the last snapshot derived in this run, saved or not.
  std::optional<NavBootSnapshot> lastWritten_;
  // What this run's saves put in the store, as far as is known.
  std::optional<NavBootSnapshot> stored_;
};

// Captures on every change of the resolved navigation, the user, the
// account's hosts and the project list; lives as long as it is watched.
std::shared_ptr<NavBootRecorder> buildNavBootRecorder(Ref ref);
extern const Provider<NavBootRecorder> navBootRecorderProvider;

}  // namespace vessa
