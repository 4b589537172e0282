#pragma once

// What the file dock's views decide without drawing anything: the order the
// instances are stacked in, whether an instance is hidden or must park
// itself, where the composer's rectangle lies in the dock, where the full
// screen flag starts, and what each instance hands the pane it shows.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/files/file_browser_nav_writer.h"
#include "state/files/file_dock.h"
#include "state/kit/kit_paint.h"

namespace vessa {

class PinnedNavWriter;

// What the bar's extra actions act on: the shown folder or file.
struct FileBarTarget {
  std::string path;
  bool isDirectory = false;
  bool operator==(const FileBarTarget&) const = default;
};

// A pin instance's pane stores where the user is inside the pin through this.
struct PinNavBinding {
  std::string pinId;
  std::shared_ptr<PinnedNavWriter> writer;
};

// Drawing order: those not presented first, the presented one last (on
// top), ties by serial. The instances are the state's own.
struct FileDockLayerEntry {
  const FileDockInstance* instance = nullptr;
  bool presented = false;
};
std::vector<FileDockLayerEntry> fileDockLayerOrder(const FileDockState& state);

struct FileDockInstanceLook {
  // Takes no size, pointer, focus, accessibility or animation ticks.
  bool hidden = false;
  // Also false while the instance fades out.
  bool takesPointer = false;
  // Beside chat needs a visible composer: presented without one, the
  // instance looks again after the frame and parks itself if still so.
  bool parkAfterFrameUnlessComposer = false;
  bool operator==(const FileDockInstanceLook&) const = default;
};
FileDockInstanceLook fileDockInstanceLook(const FileDockInstance& instance, bool presented, bool composerRectKnown,
                                          bool exiting);

// The composer's rectangle (window coordinates) in the dock's own. While
// the dock is not laid out there is none for this frame and the dock builds
// once more after it, with at most one such rebuild waiting.
class FileDockRectRule {
 public:
  // Where the dock's top left lies in the window.
  struct Origin {
    double x = 0, y = 0;
  };
  struct Answer {
    std::optional<KitRect> rect;
    bool scheduleRebuild = false;
  };
  // `dockOrigin` is none while the dock is not laid out or not attached.
  Answer resolve(const std::optional<KitRect>& composerRect, const std::optional<Origin>& dockOrigin);
  // The rebuild after the frame ran.
  void rebuilt() { scheduled_ = false; }

 private:
  bool scheduled_ = false;
};

// A root instance starts as its project's stored presentation left it;
// every other instance starts windowed.
bool fileDockInitialFullscreen(const FileDockInstance& instance, const FileBrowserPresentation& stored);

// The navigation state a full-screen toggle writes for a root browser: the
// pane's position, open, in the new full-screen state.
FileBrowserNavState fileDockFullscreenNavState(const FileBrowserSeed& seed, bool fullscreen);

// What the dock hands the pane of one instance; the actions come beside it
// from the view.
struct FileDockPaneInputs {
  // Root instances only: the pane writes project navigation only then.
  std::optional<std::string> projectId;
  std::string hostId;
  std::string rootPath;
  FileBrowserSeed seed;
  std::optional<std::vector<std::string>> imageGallery;
  bool ephemeral = false;
  // Full screen applies to the sheet only.
  bool fullscreen = false;
  bool offersFullscreenToggle = false;
  FileDockGeometry geometry = FileDockGeometry::sheet;
  // Source editing inside the dock never asks for full screen by itself.
  bool keepFullscreenOwned = true;
  // Beside chat only: the bar goes to the row above the composer, and it
  // offers to insert the shown path into the prompt.
  std::shared_ptr<FileDockBarSlot> barSlot;
  bool offersInsertPath = false;
  FilePinContext pinContext;
  // Pin instances only.
  std::optional<std::string> pinId;
  // Presented and not leaving: only then does the pane take the back action.
  bool active = false;
  // The instance's origin; its editors guard their unsaved text under it.
  FileDockOrigin guardKey = RootOrigin{};
};
FileDockPaneInputs fileDockPaneInputs(const FileDockInstance& instance, bool presented, bool exiting,
                                      bool fullscreen);

}  // namespace vessa
