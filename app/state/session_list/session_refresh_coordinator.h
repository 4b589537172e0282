#pragma once

// Keeps the session lists fresh: the selected project at once when the
// selection changes and on every 10 s tick, and on each tick the other
// projects of connected hosts, three at a time 750 ms apart. The rounds'
// results reach the lists through the database and the shared state.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/providers/providers.h"
#include "core/async/task.h"
#include "core/async/timer.h"
#include "domain/session_list/project_key.h"
#include "domain/session_list/session_refresh_status.h"

namespace vessa {

inline constexpr Duration kSessionRefreshTick = seconds(10);
inline constexpr Duration kSessionRefreshBatchSpacing = milliseconds(750);

// Main loop only. A refresh handed a generation older than the current one
// does not run and counts as deferred, which orders its project earlier on
// the next tick.
class SessionRefreshCoordinator : public std::enable_shared_from_this<SessionRefreshCoordinator> {
 public:
  explicit SessionRefreshCoordinator(Ref ref) : ref_(std::move(ref)) {}

  // Completes when the project's round has; restarts the 10 s period.
  Task<void> requestNow(ProjectKey key, bool manual = false);
  // The selected project's round, when a project is selected.
  Task<void> requestSelectedNow();
  // What the timer runs every 10 s.
  void tick();

  std::uint64_t generation() const { return generation_; }
  const std::map<ProjectKey, int>& deferredCounts() const { return deferredCounts_; }

 private:
  friend std::shared_ptr<SessionRefreshCoordinator> buildSessionRefreshCoordinator(Ref ref);

  void startTimer();
  void selectionChanged(const std::optional<std::string>& projectId);
  // Discovery's project of that id, else the configured one, once known.
  Task<std::optional<ProjectKey>> keyOf(std::optional<std::string> projectId) const;
  static Task<void> refreshSelected(std::weak_ptr<SessionRefreshCoordinator> weak, std::optional<std::string> projectId,
                                    std::uint64_t generation);
  static Task<void> runTick(std::weak_ptr<SessionRefreshCoordinator> weak);
  void tickWith(const std::optional<std::string>& selectedId, const std::optional<ProjectKey>& selected);
  Future<void> refresh(const ProjectKey& key, SessionRefreshPriority priority, std::uint64_t generation);
  static Task<void> sweep(std::weak_ptr<SessionRefreshCoordinator> weak, std::vector<std::vector<ProjectKey>> batches,
                          std::set<ProjectKey> adjacent, std::uint64_t generation, bool hadSelected);

  // Rounds outlive the call that started them, and so does this object.
  Ref ref_;
  Timer timer_;
  std::uint64_t rounds_ = 0;
  std::uint64_t generation_ = 0;
  std::map<ProjectKey, int> deferredCounts_;
  std::optional<std::optional<std::string>> selectedProjectId_;
  bool disposed_ = false;
};

std::shared_ptr<SessionRefreshCoordinator> buildSessionRefreshCoordinator(Ref ref);
extern const Provider<SessionRefreshCoordinator> sessionRefreshCoordinatorProvider;

}  // namespace vessa
