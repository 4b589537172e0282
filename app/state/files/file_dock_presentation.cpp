/*
 * Compares two dock states to list what must be stored about root browsers, then hands each entry
 * to the navigation writer. The comparison is a pure function; the sync object runs it from its
 * dock subscription and drops parking writes for projects left behind. Writes are not awaited, and
 * a failure is only logged.
 */
#include "state/files/file_dock_presentation.h"

#include <utility>

#include "core/base/log.h"
#include "state/files/file_browser_nav_writer.h"

namespace vessa {

std::vector<FileDockPresentationWrite> rootPresentationWrites(const FileDockState& previous,
                                                              const FileDockState& next) {
  std::vector<FileDockPresentationWrite> writes;
  for (const auto& instance : next.instances) {
    const auto* root = instance.origin.root();
    if (root == nullptr) continue;
    const bool presented = next.presented == instance.origin;
    const auto* before = previous.find(instance.origin);
    // Without this check a change to another instance, or to lastUsedAt alone, would write the
    // same presentation again.
    if (before != nullptr && (previous.presented == instance.origin) == presented &&
        before->geometry == instance.geometry) {
      continue;
    }
    writes.push_back({root->projectId, presented, instance.geometry});
  }
  for (const auto& instance : previous.instances) {
    const auto* root = instance.origin.root();
    if (root != nullptr && next.find(instance.origin) == nullptr) {
      writes.push_back({root->projectId, false, std::nullopt});
    }
  }
  return writes;
}

FileDockPresentationSync::FileDockPresentationSync(ProviderContainer& container,
                                                   std::function<bool(const std::string& projectId)> leftBehind)
    : container_(container), leftBehind_(std::move(leftBehind)) {
  using Dock = std::shared_ptr<const FileDockState>;
  watch_ = container_.listen(fileDockProvider, [this](const std::optional<Dock>& previous, const Dock& next) {
    const FileDockState before = previous && *previous ? **previous : FileDockState{};
    auto writer = container_.read(fileBrowserNavWriterProvider);
    for (const auto& write : rootPresentationWrites(before, *next)) {
      const bool parked = !write.open && write.geometry;
      // Only parking is skipped: a removed root carries no geometry, so its closed state is
      // written even for a project left behind.
      if (parked && leftBehind_ && leftBehind_(write.projectId)) continue;
      // The callback holds its own copy of the id and not this, so it may run after the sync
      // object is gone.
      writer->setLocalPresentation(write.projectId, write.open, std::nullopt, write.geometry)
          .onCompleteWith([projectId = write.projectId](const Future<void>& done) {
            if (done.hasError()) logFailure("files", "presentation write of " + projectId + " failed", done.error());
          });
    }
  });
}

}  // namespace vessa
