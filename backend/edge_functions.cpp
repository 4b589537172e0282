// Edge functions.
#include "backend/backend.h"

namespace vessa::backend {

void registerEdgeFunctions(Backend&) {}

}  // namespace vessa::backend
