/*
 * Decides for the dock's views from the dock state, the composer's rectangle and flags the view
 * passes in. Layer order and look settle how instances stack and respond, and the pane inputs turn
 * one instance into what its pane receives. Only the rectangle rule keeps state between calls:
 * whether a rebuild was already asked for.
 */
#include "state/files/file_dock_view_model.h"

#include <algorithm>

namespace vessa {

std::vector<FileDockLayerEntry> fileDockLayerOrder(const FileDockState& state) {
  std::vector<FileDockLayerEntry> entries;
  entries.reserve(state.instances.size());
  // The entries point into state.instances, so the state must outlive them and its vector must not
  // change meanwhile.
  for (const auto& instance : state.instances) entries.push_back({&instance, state.presented == instance.origin});
  // Serials 1 (presented), 2 and 3 come out as 2, 3, 1.
  std::stable_sort(entries.begin(), entries.end(), [](const FileDockLayerEntry& a, const FileDockLayerEntry& b) {
    if (a.presented != b.presented) return !a.presented;
    return a.instance->serial < b.instance->serial;
  });
  return entries;
}

FileDockInstanceLook fileDockInstanceLook(const FileDockInstance& instance, bool presented, bool composerRectKnown,
                                          bool exiting) {
  FileDockInstanceLook look;
  look.hidden = fileDockInstanceHidden(instance, presented, composerRectKnown);
  look.takesPointer = !look.hidden && !exiting;
  look.parkAfterFrameUnlessComposer =
      presented && instance.geometry == FileDockGeometry::stack && !composerRectKnown;
  return look;
}

FileDockRectRule::Answer FileDockRectRule::resolve(const std::optional<KitRect>& composerRect,
                                                   const std::optional<Origin>& dockOrigin) {
  if (!composerRect) return {};
  if (!dockOrigin) {
    // Only the first call without a dock position asks for a rebuild; later ones get false until
    // rebuilt() clears the flag, which a successful resolve does not do.
    const bool schedule = !scheduled_;
    scheduled_ = true;
    return {std::nullopt, schedule};
  }
  // A composer at (300, 500) in a dock at (100, 50) gives (200, 450); the size is unchanged.
  return {KitRect{composerRect->x - dockOrigin->x, composerRect->y - dockOrigin->y, composerRect->width,
                  composerRect->height},
          false};
}

bool fileDockInitialFullscreen(const FileDockInstance& instance, const FileBrowserPresentation& stored) {
  return instance.origin.root() != nullptr && stored.fullscreen;
}

FileBrowserNavState fileDockFullscreenNavState(const FileBrowserSeed& seed, bool fullscreen) {
  return seed.toState(true, fullscreen);
}

FileDockPaneInputs fileDockPaneInputs(const FileDockInstance& instance, bool presented, bool exiting,
                                      bool fullscreen) {
  const bool sheet = instance.geometry == FileDockGeometry::sheet;
  FileDockPaneInputs inputs;
  if (instance.origin.root() != nullptr) inputs.projectId = instance.projectId;
  inputs.hostId = instance.hostId;
  inputs.rootPath = instance.rootPath;
  inputs.seed = instance.seed;
  inputs.imageGallery = instance.imageGallery;
  inputs.ephemeral = instance.ephemeral;
  // Masks the caller's flag beside chat without changing it.
  inputs.fullscreen = sheet && fullscreen;
  inputs.offersFullscreenToggle = sheet;
  inputs.geometry = instance.geometry;
  if (!sheet) {
    inputs.barSlot = instance.barSlot;
    inputs.offersInsertPath = true;
  }
  inputs.pinContext = instance.pinContext;
  if (const auto* pin = instance.origin.pin()) inputs.pinId = pin->pinId;
  inputs.active = presented && !exiting;
  inputs.guardKey = instance.origin;
  return inputs;
}

}  // namespace vessa
