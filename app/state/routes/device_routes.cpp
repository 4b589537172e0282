#include "state/routes/device_routes.h"

namespace vessa {

const NotifierProvider<DeviceRoutesNotifier> deviceRoutesProvider("deviceRoutes");

}  // namespace vessa
