#include "state/app/app_lifecycle_provider.h"

namespace vessa {

const Provider<AppLifecycle> appLifecycleProvider("appLifecycle", [](Ref) {
  return std::make_shared<AppLifecycle>();
});

}  // namespace vessa
