#pragma once

// Where the user is in a project's file browser, as stored on the project's
// navigation row: the state that follows the user to other devices (through
// the navigation writer and its sync, paths sealed), and this device's own
// presentation of the browser (open, full screen, geometry).

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/async/future.h"
#include "core/async/task.h"
#include "core/async/timer.h"
#include "core/providers/providers.h"
#include "database/navigation/navigation_queries.h"
#include "domain/files/file_browser_nav_state.h"

namespace vessa {

// How this device shows a project's root browser; never synced.
struct FileBrowserPresentation {
  bool fullscreen = false;
  FileDockGeometry geometry = FileDockGeometry::sheet;
  bool open = false;
  bool operator==(const FileBrowserPresentation&) const = default;
};

// Whether a state that arrived is something other than what this device
// last wrote, so the browser follows it; none against a state is a change.
bool isRemoteFileBrowserChange(const std::optional<FileBrowserNavState>& incoming,
                               const std::optional<FileBrowserNavState>& lastWritten);

// The file browser's writes of its navigation. Every step of the user may
// report a state; a debounced one waits for a second of quiet per project,
// so a burst is one write of its last state. Main loop only.
class FileBrowserNavWriter {
 public:
  static constexpr Duration kQuietPeriod = seconds(1);

  explicit FileBrowserNavWriter(Ref ref);
  ~FileBrowserNavWriter();
  FileBrowserNavWriter(const FileBrowserNavWriter&) = delete;
  FileBrowserNavWriter& operator=(const FileBrowserNavWriter&) = delete;

  // Drops the project's waiting state and writes this one at once.
  Future<void> writeNow(const std::string& projectId, FileBrowserNavState state);
  void writeDebounced(const std::string& projectId, FileBrowserNavState state);
  // Writes the waiting state at once; nothing when none waits.
  void flush(const std::string& projectId);
  // The device's presentation: open always, the others only when given.
  Future<void> setLocalPresentation(const std::string& projectId, bool open,
                                    std::optional<bool> fullscreen = std::nullopt,
                                    std::optional<FileDockGeometry> geometry = std::nullopt);
  // As stored now; none without a row or readable text.
  Task<std::optional<FileBrowserNavState>> currentState(std::string projectId) const;
  // The latest state handed to either write; kept for the writer's life.
  std::optional<FileBrowserNavState> lastWritten(const std::string& projectId) const;
  bool waiting(const std::string& projectId) const { return timers_.contains(projectId); }
  // Drops every waiting state unwritten: a caller that must keep the last
  // one flushes first.
  void dispose();

 private:
  Future<void> store(const std::string& projectId, const FileBrowserNavState& state);

  Ref ref_;
  std::unordered_map<std::string, FileBrowserNavState> lastWritten_;
  std::unordered_map<std::string, Timer> timers_;
};

// One writer for the application; disposing the provider disposes it.
extern const Provider<FileBrowserNavWriter> fileBrowserNavWriterProvider;

// The project's stored state for the navigation profile; none while it
// loads, without a row, or when the stored text does not read.
extern const ProviderFamily<Provider<const std::optional<FileBrowserNavState>>, std::string> fileBrowserNavStateProvider;

// The project's presentation on this device; a closed, windowed sheet while
// it loads or without a row.
extern const ProviderFamily<Provider<const FileBrowserPresentation>, std::string> localFileBrowserPresentationProvider;

}  // namespace vessa
