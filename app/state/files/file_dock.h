#pragma once

// The file dock's presentation: which project roots it holds and which one
// is on screen. The dock's views come with the file browser; until then the
// frame presents, parks and closes instances here.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/providers.h"
#include "core/async/task.h"
#include "database/navigation/navigation_queries.h"
#include "domain/files/file_browser_nav_state.h"

namespace vessa {

// What a dock instance shows the files of; only project roots so far.
struct RootOrigin {
  std::string projectId;
  bool operator==(const RootOrigin&) const = default;
};

// The project and agent session that pins made in the dock belong to.
struct FilePinContext {
  std::string projectId;
  std::optional<std::string> sessionKind;
  std::optional<std::string> sessionId;
  bool operator==(const FilePinContext&) const = default;
};

// Where a new browser starts.
struct FileBrowserSeed {
  std::optional<std::string> dirPath;
  std::optional<std::string> filePath;
  std::optional<std::int64_t> fileLine;
  bool sourceOnly = false;
  bool showHidden = false;
  std::optional<std::string> selectedPath;
  bool operator==(const FileBrowserSeed&) const = default;
};

// The stored navigation as a start; empty without one.
FileBrowserSeed fileBrowserSeedOf(const std::optional<FileBrowserNavState>& navigation);

struct FileDockInstance {
  RootOrigin origin;
  FileDockGeometry geometry = FileDockGeometry::sheet;
  std::string hostId;
  FilePinContext pinContext;
  std::string projectId;
  std::string path;
  FileBrowserSeed seed;
  bool operator==(const FileDockInstance&) const = default;
};

struct FileDockState {
  // Least recently presented first.
  std::vector<FileDockInstance> instances;
  std::optional<RootOrigin> presented;

  const FileDockInstance* find(const RootOrigin& origin) const;
  const FileDockInstance* presentedInstance() const;
  bool operator==(const FileDockState&) const = default;
};

class FileDockNotifier : public Notifier<FileDockState> {
 public:
  // The most instances kept parked; the least recently shown goes first.
  static constexpr std::size_t kParkedLimit = 3;

  FileDockState build() override { return {}; }
  // Shows the origin's instance, made from the seed when new; the one shown
  // before is parked.
  void present(const RootOrigin& origin, FileDockGeometry geometry, std::string hostId, FilePinContext pinContext,
               std::string projectId, std::string path, FileBrowserSeed seed);
  // As `present`, but the instance shows the seed's file even when it
  // comes back: a link names the file the user wants now.
  void presentFile(const RootOrigin& origin, FileDockGeometry geometry, std::string hostId, FilePinContext pinContext,
                   std::string projectId, std::string path, FileBrowserSeed seed);
  void parkPresented();
  void closeForHost(const std::string& hostId);
};

extern const NotifierProvider<FileDockNotifier> fileDockProvider;

// How this device shows a project's file browser.
struct FileBrowserPresentation {
  bool fullscreen = false;
  FileDockGeometry geometry = FileDockGeometry::sheet;
  bool open = false;
  bool operator==(const FileBrowserPresentation&) const = default;
};

// The project's stored file browser navigation, none while it loads or
// when nothing readable is stored.
std::shared_ptr<const std::optional<FileBrowserNavState>> buildFileBrowserNavState(Ref ref,
                                                                                   const std::string& projectId);
extern const ProviderFamily<Provider<const std::optional<FileBrowserNavState>>, std::string> fileBrowserNavStateProvider;

// The project's presentation as stored on this device; closed as a sheet
// while it loads.
std::shared_ptr<const FileBrowserPresentation> buildLocalFileBrowserPresentation(Ref ref,
                                                                                 const std::string& projectId);
extern const ProviderFamily<Provider<const FileBrowserPresentation>, std::string> localFileBrowserPresentationProvider;

// Presents the project's root in the dock as a sheet, started from the
// project's stored navigation.
Task<void> presentProjectFilesSheet(ProviderContainer& container, std::string hostId, std::string projectId,
                                    std::string path, FilePinContext pinContext);

}  // namespace vessa
