#pragma once

// Moves the navigation away from a selected project that discovery does not
// list, unless the account's last fetch holds it or another device pointed
// at it less than 30 s ago; "unsorted" falls back to the only other
// project. Lives as long as the frame.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "core/async/task.h"
#include "core/async/timer.h"
#include "core/memory/weak_ref.h"
#include "domain/projects/project_entry.h"

namespace vessa {

class SelectedProjectRepair {
 public:
  // Runs again by itself when discovery, the account's fetch or a remote
  // pointer changes, and when a remote pointer's grace ends.
  explicit SelectedProjectRepair(ProviderContainer& container);
  ~SelectedProjectRepair();
  SelectedProjectRepair(const SelectedProjectRepair&) = delete;
  SelectedProjectRepair& operator=(const SelectedProjectRepair&) = delete;

  void run(const std::vector<ProjectEntry>& discovered);
  // With discovery's current value; nothing while it has none.
  void runWithDiscovery();

  // The project a repair is scheduled or running for.
  const std::optional<std::string>& repairingProjectId() const { return repairingProjectId_; }

 private:
  struct Pending;
  static Task<void> repair(std::shared_ptr<Pending> pending);

  ProviderContainer& container_;
  std::vector<ProviderSubscription> listened_;
  Timer recheck_;
  std::optional<std::string> repairingProjectId_;
  WeakRefFactory<SelectedProjectRepair> weak_{this};
};

}  // namespace vessa
