#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/providers/providers.h"
#include "core/async/task.h"
#include "core/async/timer.h"
#include "domain/files/file_browser_nav_state.h"

namespace vessa {

// Stores where the file browser stands inside a pinned path. The pane
// reports every step; writing means sealing, a database write and a push,
// so a debounced state waits for one second of quiet, and only the newest
// state per pinned path is ever written. Main loop only.
class PinnedNavWriter {
 public:
  using WriteFunction = std::function<Task<void>(std::string pinnedPathId, FileBrowserNavState state)>;
  static constexpr Duration kQuietPeriod = seconds(1);

  explicit PinnedNavWriter(WriteFunction write);
  ~PinnedNavWriter();
  PinnedNavWriter(const PinnedNavWriter&) = delete;
  PinnedNavWriter& operator=(const PinnedNavWriter&) = delete;

  // Drops a pending timer of the id and writes at once.
  Future<void> writeNow(const std::string& pinnedPathId, FileBrowserNavState state);
  void writeDebounced(const std::string& pinnedPathId, FileBrowserNavState state);
  // Writes the id's newest state now when a timer waits for it; otherwise
  // nothing, since that state was written already.
  void flush(const std::string& pinnedPathId);
  // Drops every pending state without writing.
  void dispose();

  bool waiting(const std::string& pinnedPathId) const { return timers_.contains(pinnedPathId); }
  // The newest state handed to either write for the id, written or still
  // waiting; none before the first. A state that comes back from the store
  // equal to it is the writer's own echo.
  std::optional<FileBrowserNavState> lastWritten(const std::string& pinnedPathId) const;

 private:
  Future<void> write(const std::string& pinnedPathId, const FileBrowserNavState& state);
  void writeUnawaited(const std::string& pinnedPathId);

  WriteFunction write_;
  std::map<std::string, FileBrowserNavState> latest_;
  std::map<std::string, Timer> timers_;
};

std::shared_ptr<PinnedNavWriter> buildPinnedNavWriter(Ref ref);
extern const Provider<PinnedNavWriter> pinnedNavWriterProvider;

}  // namespace vessa
