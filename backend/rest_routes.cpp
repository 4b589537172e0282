// REST tables.
#include "backend/backend.h"

namespace vessa::backend {

void registerRestRoutes(Backend&) {}

}  // namespace vessa::backend
