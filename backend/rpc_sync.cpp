// Synced user data functions.
#include "backend/backend.h"

namespace vessa::backend {

void registerSyncRpcs(Backend&) {}

}  // namespace vessa::backend
