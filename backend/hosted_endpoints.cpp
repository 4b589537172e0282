// The probe service and the egress lookup.
#include "backend/backend.h"

namespace vessa::backend {

void registerHostedEndpoints(Backend&) {}

}  // namespace vessa::backend
