#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/stream.h"
#include "core/async/task.h"
#include "core/providers/providers.h"
#include "domain/files/file_browser_nav_state.h"
#include "state/files/pinned_path.h"

namespace vessa {

struct PinnedPathRow;

// A path to pin, or to look up among the pins. The host is not compared by
// the lookup: the project determines it.
struct PinnedPathTarget {
  std::string hostId;
  std::string projectId;
  std::string path;
  PinScope scope = PinScope::project;
  std::optional<std::string> sessionKind;
  std::optional<std::string> sessionId;
  bool isDir = false;
};

// The live pins of the navigation profile, their sealed meta opened, in the
// order the database delivers them. Every change is stored for upload, with
// what names a path sealed under the semantic key of the pin's host.
// Main loop only.
class PinnedPathsStore : public Notifier<std::vector<PinnedPath>>,
                         public std::enable_shared_from_this<PinnedPathsStore> {
 public:
  std::vector<PinnedPath> build() override;

  // Nothing when the path is pinned in that scope already. ArgumentError
  // "Session pins require a session kind and id" for a session pin that
  // lacks either; StateError "Semantic key unavailable" without the host's
  // key. Once stored, the file's device and inode are read from the host
  // and sealed into the pin, so that it can be found after a move.
  Task<void> pin(PinnedPathTarget target);
  // Deletes the pin here and sends the deletion to the account.
  Task<void> unpin(std::string pinnedPathId);
  bool isPinned(const PinnedPathTarget& target) const;
  // After the pinned file moved. Nothing for an unlisted pin or the same
  // path; StateError "Semantic key unavailable" without the host's key.
  Task<void> updatePath(std::string pinnedPathId, std::string path);
  // Where the pin is now: a pin with a device and inode whose path no
  // longer holds that file is looked for under `root` on its host, and a
  // new place is stored. The stored path when nothing else is found.
  Task<std::string> locate(std::string pinnedPathId, std::string root);
  // Where the user last was inside the pin; "open" and "fullscreen" are
  // never stored. Nothing for an unlisted pin or an equal state; StateError
  // "Semantic key unavailable" without the host's key.
  Task<void> updateNav(std::string pinnedPathId, FileBrowserNavState state);

 private:
  Task<void> decode(std::vector<PinnedPathRow> rows, std::uint64_t generation);
  Task<void> recordIdentity(std::string profile, std::string pinnedPathId, PinnedPathTarget target);
  Task<void> reseal(PinnedPath pin, std::string path, std::optional<FileBrowserNavState> nav);
  std::optional<PinnedPath> listed(const std::string& pinnedPathId) const;

  // Results of a decode that a newer emission, a rebuild or the dispose has
  // overtaken are dropped.
  std::uint64_t generation_ = 0;
  StreamSubscription rows_;
};

extern const NotifierProvider<PinnedPathsStore> pinnedPathsStoreProvider;

}  // namespace vessa
