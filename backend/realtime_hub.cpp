#include "backend/realtime_hub.h"

namespace vessa::backend {

void RealtimeHub::userChanged(const std::string&, std::string_view, const Json&) {
  // No channel has subscribers yet: nothing to deliver.
}

}  // namespace vessa::backend
