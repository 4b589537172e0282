// Device sealing functions.
#include "backend/backend.h"

namespace vessa::backend {

void registerSealRpcs(Backend&) {}

}  // namespace vessa::backend
