#pragma once

// The file dock: the overlay above the app frame that shows host files. It
// keeps several browser instances alive, shows at most one (the presented
// one) as a sheet or beside chat, keeps up to three others parked so that
// coming back restores them as they were, and closes the rest. Closing
// waits for the instance's editor to save (`EditorLeaveGuard`).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "core/providers/listenable.h"
#include "core/providers/provider_container.h"
#include "core/providers/providers.h"
#include "database/navigation/navigation_queries.h"
#include "domain/files/file_browser_nav_state.h"
#include "state/files/file_dock_origin.h"
#include "state/files/pinned_path.h"

namespace vessa {

// The project and agent session that pins made inside an instance belong to;
// the session only for a real selected session, never a launcher draft.
struct FilePinContext {
  std::string projectId;
  std::optional<std::string> sessionKind;
  std::optional<std::string> sessionId;
  bool operator==(const FilePinContext&) const = default;
};

enum class FileDockPhase { presented, parked };

// Where the file preview of a beside-chat instance puts its bar; the row
// above the composer shows what the presented beside-chat instance holds.
// The view is opaque here: the views that fill and show it agree on its type.
// It lives as long as its instance and is disposed when that closes.
class FileDockBarSlot : public Listenable {
 public:
  const std::shared_ptr<void>& view() const { return view_; }
  // Ignored once disposed: a closing preview cannot fill a dead slot.
  void set(std::shared_ptr<void> view);
  void clear() { set(nullptr); }
  void dispose();
  bool disposed() const { return disposed_; }

 private:
  std::shared_ptr<void> view_;
  bool disposed_ = false;
};

struct FileDockInstance {
  FileDockOrigin origin;
  std::string hostId;
  // The folder the browser may not leave: the project root, a pinned folder,
  // or the folder chosen for a link.
  std::string rootPath;
  std::string projectId;
  FileBrowserSeed seed;
  // Sibling images to swipe through in an image preview.
  std::optional<std::vector<std::string>> imageGallery;
  FilePinContext pinContext;
  // Link instances; the pane writes no navigation for them.
  bool ephemeral = false;
  FileDockPhase phase = FileDockPhase::presented;
  FileDockGeometry geometry = FileDockGeometry::sheet;
  // Creation number, unique within the dock; also the instance's view key.
  std::int64_t serial = 0;
  // The last present or toggle: the least recently used parked one goes first.
  MonoTime lastUsedAt{};
  // Compared by identity.
  std::shared_ptr<FileDockBarSlot> barSlot;

  bool operator==(const FileDockInstance&) const = default;

  FileDockInstance copyWith(std::optional<FileDockPhase> phase, std::optional<FileDockGeometry> geometry = std::nullopt,
                            std::optional<MonoTime> lastUsedAt = std::nullopt) const;
};

struct FileDockState {
  // In the order they were first presented.
  std::vector<FileDockInstance> instances;
  std::optional<FileDockOrigin> presented;

  const FileDockInstance* find(const FileDockOrigin& origin) const;
  const FileDockInstance* presentedInstance() const;
  // Parked instances other than links, which are never kept parked.
  std::size_t parkedCount() const;
  // Whether the project's root browser is parked.
  bool rootParked(const std::string& projectId) const;
  bool operator==(const FileDockState&) const = default;
};

// What to show when an origin has no instance yet; an instance that exists
// keeps its own, and takes only the geometry.
struct FileDockRequest {
  FileDockGeometry geometry = FileDockGeometry::sheet;
  std::string hostId;
  FilePinContext pinContext;
  std::string projectId;
  std::string rootPath;
  // None: the default seed, or for a pin where the user last was inside it.
  std::optional<FileBrowserSeed> seed;
  std::optional<PinnedPath> pinnedPath;
  std::optional<std::vector<std::string>> imageGallery;
  bool ephemeral = false;
};

// Where a pin instance starts: where the user last was inside the pin, when
// the stored navigation stays inside it (and for a file pin, still shows
// that file); otherwise the given seed.
FileBrowserSeed pinInitialSeed(const PinnedPath& pin, const FileBrowserSeed& seed, const std::string& rootPath);

// Hidden instances keep their state but take no room, pointer or focus:
// those not presented, and beside-chat ones while no composer is on screen.
bool fileDockInstanceHidden(const FileDockInstance& instance, bool presented, bool composerRectKnown);

// Main loop only; lives as long as the application.
class FileDockNotifier : public Notifier<FileDockState> {
 public:
  // The most instances kept parked, not counting those already closing.
  static constexpr std::size_t kParkedLimit = 3;

  FileDockState build() override { return {}; }

  // Shows the origin's instance: the one presented before is parked (a
  // link is closed), an existing instance comes back as it was in the
  // requested geometry, a new one starts from the request.
  FileDockInstance present(const FileDockOrigin& origin, FileDockRequest request);
  // A new link instance under the owner key, every call.
  FileDockInstance openLink(std::string ownerKey, FileDockRequest request);
  // Parks the pin's instance when it is the presented one, else presents it
  // beside chat.
  FileDockInstance toggle(const PinOrigin& origin, FileDockRequest request);
  // A link is closed instead.
  void park(const FileDockOrigin& origin);
  void parkPresented();
  // Completes when the instance is gone; one close per origin at a time.
  Future<void> close(const FileDockOrigin& origin);
  Future<void> closeForHost(const std::string& hostId);
  void setGeometry(const FileDockOrigin& origin, FileDockGeometry geometry);
  // The switch asked for by the instance's own chrome, after its editor
  // saved: false when the instance changed meanwhile, or beside chat was
  // asked for with no composer on screen.
  Future<bool> morphGeometry(const FileDockOrigin& origin, FileDockGeometry geometry);
  // Beside chat needs a visible composer: the presented beside-chat
  // instance parks itself when, after the frame, there still is none.
  void parkWithoutComposer(const FileDockOrigin& origin);

  bool closing(const FileDockOrigin& origin) const;

 private:
  Future<void> closeInstance(const FileDockOrigin& origin, bool parkedOnly);
  void removeClosed(const FileDockOrigin& origin, std::int64_t serial, bool parkedOnly);
  void evictParked();
  MonoTime now() const;

  std::int64_t serials_ = 0;
  std::int64_t links_ = 0;
  std::unordered_map<FileDockOrigin, Future<void>, KeyHash<FileDockOrigin>> pendingCloses_;
  WeakRefFactory<FileDockNotifier> weak_{this};
};

extern const NotifierProvider<FileDockNotifier> fileDockProvider;
extern const Provider<const std::optional<FileDockOrigin>> fileDockPresentedOriginProvider;
// True while the dock holds an instance of the origin.
extern const ProviderFamily<Provider<const bool>, FileDockOrigin> fileDockOriginAliveProvider;
// True while the project's root browser is parked.
extern const ProviderFamily<Provider<const bool>, std::string> fileDockParkedAnyProvider;

// Opens the project's root browser as a sheet where the user last left it;
// one already in the dock comes back as it was. No pin context: the
// project's alone.
Task<void> presentProjectFilesSheet(ProviderContainer& container, std::string hostId, std::string projectId,
                                    std::string rootPath, std::optional<FilePinContext> pinContext = std::nullopt);

}  // namespace vessa
