// Server time and device functions.
#include "backend/backend.h"

namespace vessa::backend {

void registerDeviceRpcs(Backend&) {}

}  // namespace vessa::backend
