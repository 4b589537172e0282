/*
 * Puts a quiet period between a pane's navigation reports and the stored pin. A debounced report
 * replaces the id's newest state and its timer; when the timer fires, or a flush comes first, that
 * state is read back from the map and handed to the write function. A timer entry means a write
 * still waits, while the state entry stays after the write for later comparison.
 */
#include "state/files/pinned_nav_writer.h"

#include "core/base/log.h"
#include "state/files/pinned_paths_store.h"

namespace vessa {

PinnedNavWriter::PinnedNavWriter(WriteFunction write) : write_(std::move(write)) {}

PinnedNavWriter::~PinnedNavWriter() { dispose(); }

Future<void> PinnedNavWriter::write(const std::string& pinnedPathId, const FileBrowserNavState& state) {
  // A throw while the task is being started becomes a failed future, so callers meet one kind of
  // failure and the timer callback needs no try of its own.
  try {
    return callKeepingAlive(write_, pinnedPathId, state).start();
  } catch (...) {
    return Future<void>::fromError(std::current_exception());
  }
}

void PinnedNavWriter::writeUnawaited(const std::string& pinnedPathId) {
  const auto found = latest_.find(pinnedPathId);
  if (found == latest_.end()) return;
  write(pinnedPathId, found->second).onCompleteWith([pinnedPathId](const Future<void>& done) {
    // The next report of the pane writes again; nobody waits for this one.
    if (auto error = done.error()) logFailure("pinned navigation", "write of " + pinnedPathId, error);
  });
}

Future<void> PinnedNavWriter::writeNow(const std::string& pinnedPathId, FileBrowserNavState state) {
  timers_.erase(pinnedPathId);
  latest_[pinnedPathId] = state;
  return write(pinnedPathId, state);
}

void PinnedNavWriter::writeDebounced(const std::string& pinnedPathId, FileBrowserNavState state) {
  latest_[pinnedPathId] = std::move(state);
  // The callback holds a bare this, so no timer may outlive the writer; the destructor clears them
  // through dispose.
  timers_[pinnedPathId] = Timer::oneShot(kQuietPeriod, [this, pinnedPathId] {
    // The running timer's state outlives its entry until this returns.
    timers_.erase(pinnedPathId);
    writeUnawaited(pinnedPathId);
  });
}

void PinnedNavWriter::flush(const std::string& pinnedPathId) {
  if (timers_.erase(pinnedPathId) == 0) return;
  writeUnawaited(pinnedPathId);
}

void PinnedNavWriter::dispose() { timers_.clear(); }

std::optional<FileBrowserNavState> PinnedNavWriter::lastWritten(const std::string& pinnedPathId) const {
  const auto found = latest_.find(pinnedPathId);
  if (found == latest_.end()) return std::nullopt;
  return found->second;
}

std::shared_ptr<PinnedNavWriter> buildPinnedNavWriter(Ref ref) {
  auto store = ref.read(pinnedPathsStoreProvider.notifier());
  auto writer = std::make_shared<PinnedNavWriter>([store](std::string pinnedPathId, FileBrowserNavState state) {
    return store->updateNav(std::move(pinnedPathId), std::move(state));
  });
  // The weak pointer keeps this callback from prolonging the writer's life.
  ref.onDispose([weak = std::weak_ptr<PinnedNavWriter>(writer)] {
    if (auto writer = weak.lock()) writer->dispose();
  });
  return writer;
}

const Provider<PinnedNavWriter> pinnedNavWriterProvider("pinnedNavWriter", buildPinnedNavWriter);

}  // namespace vessa
