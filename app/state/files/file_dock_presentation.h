#pragma once

// This device's presentation of each project's root browser, kept as the
// dock changes, so the frame shows the browser again when the user comes
// back to the project and at the next start. Pins and links are never kept.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "state/files/file_dock.h"

namespace vessa {

struct FileDockPresentationWrite {
  std::string projectId;
  bool open = false;
  // None keeps the stored geometry: the instance is gone.
  std::optional<FileDockGeometry> geometry;
  bool operator==(const FileDockPresentationWrite&) const = default;
};

// For each root instance that is new or changed whether it is presented or
// its geometry: open when presented, with its geometry; for each root
// instance that went: closed, the geometry as stored.
std::vector<FileDockPresentationWrite> rootPresentationWrites(const FileDockState& previous, const FileDockState& next);

// Writes the presentation on every change of the dock, for as long as it
// lives. `leftBehind` names a project the frame has moved away from: its
// browser parked then stays stored open, so that it comes back with the
// project.
class FileDockPresentationSync {
 public:
  FileDockPresentationSync(ProviderContainer& container, std::function<bool(const std::string& projectId)> leftBehind);

 private:
  ProviderContainer& container_;
  std::function<bool(const std::string&)> leftBehind_;
  ProviderSubscription watch_;
};

}  // namespace vessa
