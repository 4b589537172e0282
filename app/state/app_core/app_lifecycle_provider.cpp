#include "state/app_core/app_lifecycle_provider.h"

namespace vessa {

const Provider<AppLifecycle> appLifecycleProvider("appLifecycle", [](Ref) {
  return std::make_shared<AppLifecycle>();
});

}  // namespace vessa
