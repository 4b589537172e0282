#pragma once

#include <memory>
#include <string>

#include "core/providers.h"
#include "core/task.h"

namespace vessa {

// The ideas of the navigation profile.
class IdeasStore {
 public:
  explicit IdeasStore(Ref ref);

  // Gives the user the ideas written while signed out, and has them sent at
  // once when there were any.
  Task<void> claimLocal(std::string userId);

 private:
  Ref ref_;
};

inline const Provider<IdeasStore> ideasStoreProvider("ideasStore",
                                                     [](Ref ref) { return std::make_shared<IdeasStore>(ref); });

}  // namespace vessa
