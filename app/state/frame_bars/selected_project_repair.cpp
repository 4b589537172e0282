/*
 * Checks, whenever one of the watched providers changes, whether the active project is still known
 * anywhere. run makes the immediate checks and, if none of them speaks for the project, marks it
 * in repairingProjectId_ and posts repair as a microtask. repair asks the database before it
 * writes the fallback and deselects the tab. Pending carries what run found across the awaits and
 * refers to the owner weakly, so the owner may go away while a repair is under way.
 */
#include "state/frame_bars/selected_project_repair.h"

#include <algorithm>

#include "core/async/event_loop.h"
#include "database/app_database.h"
#include "domain/navigation/navigation_remote_rules.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/discovery/project_discovery.h"
#include "state/navigation/nav_context.h"
#include "state/navigation/navigation_remote_signals.h"
#include "state/navigation/shell_nav.h"
#include "state/session_catalog/selected_project.h"
#include "state/sync/account_projects_fetch.h"
#include "state/terminal/open_tabs.h"

namespace vessa {

namespace {

constexpr const char* kUnsorted = "unsorted";

std::optional<std::string> fallbackProject(const std::string& selectedId, const std::vector<ProjectEntry>& discovered) {
  // Any other project that has vanished gets no substitute.
  if (selectedId != kUnsorted) return std::nullopt;
  std::optional<std::string> only;
  for (const auto& entry : discovered) {
    if (entry.project.id == kUnsorted) continue;
    // A second candidate leaves no clear choice. With "unsorted" selected, a list of just "a"
    // gives "a", while "a" and "b" give none.
    if (only) return std::nullopt;
    only = entry.project.id;
  }
  return only;
}

}  // namespace

struct SelectedProjectRepair::Pending {
  WeakRef<SelectedProjectRepair> owner;
  std::string projectId;
  std::optional<std::string> fallback;
  std::optional<Instant> pointerTime;
  // Clears the owner's marker however the repair ends, if the owner lives.
  ~Pending() {
    // The ids are compared so that a repair ending late does not clear the marker of a newer one
    // for another project.
    if (owner && owner->repairingProjectId_ == projectId) owner->repairingProjectId_.reset();
  }
};

SelectedProjectRepair::SelectedProjectRepair(ProviderContainer& container) : container_(container) {
  listened_.push_back(container_.listen(discoveryProjectIdsProvider, [this](const auto&, const auto& ids) {
    // While the ids are not loaded, a missing project says nothing about whether it exists.
    if (ids->loaded) runWithDiscovery();
  }));
  listened_.push_back(
      container_.listen(accountProjectsFetchProvider, [this](const auto&, const auto&) { runWithDiscovery(); }));
  listened_.push_back(container_.listen(
      navigationRemoteSignalsProvider.select([](const auto& signals) { return signals->projectPointers; }),
      std::function<void(const std::optional<std::map<std::string, Instant>>&, const std::map<std::string, Instant>&)>(
          [this](const auto&, const auto&) { runWithDiscovery(); })));
}

SelectedProjectRepair::~SelectedProjectRepair() = default;

void SelectedProjectRepair::runWithDiscovery() {
  const auto discovery = container_.read(discoveryProvider);
  if (const auto* entries = discovery.valueOrNull()) run(*entries);
}

void SelectedProjectRepair::run(const std::vector<ProjectEntry>& discovered) {
  const auto selected = container_.read(shellNavProvider)->activeProjectId;
  if (!selected) return;
  if (std::any_of(discovered.begin(), discovered.end(),
                  [&](const ProjectEntry& entry) { return entry.project.id == *selected; })) {
    return;
  }
  const auto user = container_.read(authUserProvider);
  const auto fetch = container_.read(accountProjectsFetchProvider);
  const auto* signedIn = user.valueOrNull();
  // A project's absence counts only against a completed fetch for the user now signed in; a fetch
  // left from another account is rejected by its profile id.
  if (signedIn == nullptr || !*signedIn || !*fetch || (*fetch)->profileId != (*signedIn)->id) return;
  if ((*fetch)->projectIds.contains(*selected)) return;

  const auto signals = container_.read(navigationRemoteSignalsProvider);
  std::optional<Instant> pointerTime;
  if (auto found = signals->projectPointers.find(*selected); found != signals->projectPointers.end()) {
    pointerTime = found->second;
    const auto age = EventLoop::current().clock().now() - *pointerTime;
    if (age < kSelectedProjectGrace) {
      // Waits out only what is left of the grace: a pointer 12 s old is checked again after 30 -
      // 12 = 18 s. The later run starts from the beginning, so a project found by then is kept.
      recheck_ = Timer::oneShot(kSelectedProjectGrace - age, [this] { runWithDiscovery(); });
      return;
    }
  }
  // Several triggers can arrive before a repair ends; the marker keeps them from starting a second
  // one for the same project.
  if (repairingProjectId_ == selected) return;

  repairingProjectId_ = selected;
  // Made in place: a moved-from copy would clear the marker as it goes.
  auto pending = std::shared_ptr<Pending>(
      new Pending{weak_.weakRef(), *selected, fallbackProject(*selected, discovered), pointerTime});
  // The closure owns Pending until the task takes it over, so the marker is cleared even if the
  // closure is destroyed without running.
  EventLoop::current().postMicrotask(
      [pending = std::move(pending)]() mutable { spawn(repair(std::move(pending)), "selected project repair"); });
}

// Static, so that no bare this is held across the awaits. The owner is tested at the start and
// again after an await before it is used.
Task<void> SelectedProjectRepair::repair(std::shared_ptr<Pending> pending) {
  if (!pending->owner) co_return;
  auto& container = pending->owner->container_;
  // The user may have moved to another project since the repair was posted; that choice must not
  // be overwritten.
  if (container.read(shellNavProvider)->activeProjectId != pending->projectId) co_return;
  const auto database = container.read(databaseProvider);
  const bool live = co_await database->hasLiveProject(pending->projectId);
  if (!pending->owner) co_return;
  if (!shouldRepairSelectedProject(live, EventLoop::current().clock().now(), pending->pointerTime)) co_return;
  const auto profileId = *container.read(navigationProfileIdProvider);
  co_await database->repairActiveProject(profileId, pending->fallback);
  // If the owner is gone by now, the database change stands and only the deselecting is skipped.
  if (!pending->owner) co_return;
  co_await container.read(tabsProvider.notifier())->deselect();
}

}  // namespace vessa
