/*
 * Keeps the stored boot snapshot in step with the resolved navigation. Changes in the watched
 * providers call capture, which asks resolve for a snapshot and saves it if it differs from
 * stored_, the one the store is taken to hold. While something needed is still unknown, resolve
 * gives none and the earlier snapshot stays. lastWritten_ survives a failed save and supplies host
 * and project details that are not known at the moment.
 */
#include "state/navigation_sync/nav_boot_recorder.h"

#include <string>

#include "core/base/log.h"
#include "core/async/task.h"
#include "state/app_core/boot_snapshots.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/hosts/registered_host_state.h"
#include "state/navigation/nav_context.h"
#include "state/projects/projects_provider.h"

namespace vessa {
namespace {

// Only the error is logged: the snapshot names projects and paths.
Task<void> saveNavBoot(std::shared_ptr<ConfigStore> config, NavBootSnapshot snapshot,
                       std::weak_ptr<NavBootRecorder> recorder,
                       std::function<void(NavBootRecorder&, const NavBootSnapshot&)> failed) {
  std::exception_ptr failure;
  try {
    co_await config->saveNavBoot(snapshot);
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  logFailure("navBoot", "save failed", failure);
  // The save does not keep the recorder alive, so it may be gone by now.
  if (auto alive = recorder.lock()) failed(*alive, snapshot);
}

template <class T>
const T* answered(const AsyncValue<T>& value) {
  // A reload that still carries its earlier value counts as unanswered here, which valueOrNull
  // alone would not show.
  return value.isLoading() ? nullptr : value.valueOrNull();
}

}  // namespace

std::optional<NavBootSnapshot> NavBootRecorder::resolve() const {
  const auto* user = ref_.read(authUserProvider).valueOrNull();
  if (!user) return std::nullopt;
  if (!*user) {
    // Only a confirmed sign-out yields the empty snapshot, which replaces the former user's; a
    // missing user without it may just be start-up.
    if (*ref_.read(authSignedOutProvider)) return NavBootSnapshot{};
    return std::nullopt;
  }
  const std::string& userId = (*user)->id;

  std::optional<bool> hadHosts;
  switch (*ref_.read(registeredHostStateProvider)) {
    case RegisteredHostState::present:
      hadHosts = true;
      break;
    case RegisteredHostState::absent:
      hadHosts = false;
      break;
    // Unknown is not taken as false: the last written answer is used, then the boot snapshot's if
    // it belongs to this user, and with neither nothing is saved.
    case RegisteredHostState::unknown:
      if (lastWritten_) {
        hadHosts = lastWritten_->hadHosts;
      } else if (const auto boot = ref_.read(navBootSnapshotProvider); boot->profileId == userId) {
        hadHosts = boot->hadHosts;
      }
      break;
  }
  if (!hadHosts) return std::nullopt;

  const auto profileId = ref_.read(navigationProfileIdProvider);
  // The navigation profile can differ from the user for a while, and a snapshot must not join one
  // profile's rows to another's id.
  if (*profileId != userId) return std::nullopt;
  const auto* active = answered(ref_.read(activeNavigationStateProvider));
  // Before the row arrives the context may only repeat the boot snapshot or the defaults, which
  // are not worth saving.
  if (!active || !*active) return std::nullopt;

  const auto context = ref_.read(navFinalProvider);
  const auto* projects = ref_.read(projectsProvider).valueOrNull();
  const ProjectConfig* found = nullptr;
  if (projects && context->activeProjectId) {
    for (const ProjectConfig& project : *projects) {
      if (project.id == *context->activeProjectId) {
        found = &project;
        break;
      }
    }
  }

  NavBootSnapshot snapshot;
  snapshot.profileId = *profileId;
  snapshot.activeNavItemKind = context->activeNavItemKind;
  snapshot.activeProjectId = context->activeProjectId;
  snapshot.profileSection = context->profileSection;
  snapshot.selectedSessionKind = context->selectedSessionKind;
  snapshot.selectedSessionId = context->selectedSessionId;
  snapshot.hadHosts = *hadHosts;
  if (found) {
    snapshot.projectName = found->name;
    snapshot.projectHostId = found->hostId;
    // The earlier details are reused only for the same project id, so one project's name or path
    // never ends up with another.
    snapshot.projectPath = found->path;
  } else if (lastWritten_ && lastWritten_->activeProjectId == context->activeProjectId) {
    // A list still loading must not erase what the first frame shows.
    snapshot.projectName = lastWritten_->projectName;
    snapshot.projectHostId = lastWritten_->projectHostId;
    snapshot.projectPath = lastWritten_->projectPath;
  }
  return snapshot;
}

void NavBootRecorder::capture() {
  auto snapshot = resolve();
  if (!snapshot || snapshot == stored_) return;
  lastWritten_ = snapshot;
  // Set before the save has finished, so an equal capture in the meantime does not start a second
  // save.
  stored_ = snapshot;
  spawn(saveNavBoot(ref_.read(configStoreProvider), std::move(*snapshot), weak_from_this(),
                    [](NavBootRecorder& recorder, const NavBootSnapshot& failed) { recorder.saveFailed(failed); }),
        "navBoot save");
}

// A newer snapshot may have been captured while the save ran; the comparison leaves that one in
// place.
void NavBootRecorder::saveFailed(const NavBootSnapshot& snapshot) {
  // Not what the store holds after all: the next capture writes it again.
  if (stored_ == snapshot) stored_.reset();
}

std::shared_ptr<NavBootRecorder> buildNavBootRecorder(Ref ref) {
  // The listeners below hold the recorder weakly, so they do not extend its life.
  auto recorder = std::make_shared<NavBootRecorder>(ref);
  std::weak_ptr<NavBootRecorder> weak = recorder;
  auto capture = [weak](const auto&, const auto&) {
    if (auto alive = weak.lock()) alive->capture();
  };
  ref.listen(navFinalProvider, capture);
  // Its row arriving can settle the snapshot without changing the context.
  ref.listen(activeNavigationStateProvider, capture);
  ref.listen(authUserProvider, capture);
  ref.listen(registeredHostStateProvider, capture);
  ref.listen(projectsProvider, capture);
  // The listeners react to changes, so the state that already exists is captured once by hand.
  recorder->capture();
  return recorder;
}

const Provider<NavBootRecorder> navBootRecorderProvider("navBootRecorder", buildNavBootRecorder);

}  // namespace vessa
