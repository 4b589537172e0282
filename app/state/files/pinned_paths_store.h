#pragma once

#include <string>

#include "core/providers/providers.h"
#include "core/async/task.h"
#include "domain/files/file_browser_nav_state.h"

namespace vessa {

// The pinned files and folders of the navigation profile, as far as the
// file browser changes them here.
class PinnedPathsStore {
 public:
  explicit PinnedPathsStore(Ref ref) : ref_(std::move(ref)) {}

  // Seals `state` into the pin's meta under its machine's semantic key and
  // stores it for upload. Nothing when the pin is not among the profile's
  // visible pins or already holds an equal state; StateError "Semantic key
  // unavailable" when the machine's key is not known here.
  Task<void> updateNav(std::string pinnedPathId, FileBrowserNavState state);
  // Deletes the pin here and sends the deletion to the account.
  Task<void> unpin(std::string pinnedPathId);

 private:
  Ref ref_;
};

extern const Provider<PinnedPathsStore> pinnedPathsStoreProvider;

}  // namespace vessa
