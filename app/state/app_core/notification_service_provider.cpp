/*
 * Creates the desktop notification service through its factory, using no other provider.
 */
#include "state/app_core/notification_service_provider.h"

namespace vessa {

const Provider<NotificationService> notificationServiceProvider(
    "notificationService", [](Ref) { return createDesktopNotificationService(); });

}  // namespace vessa
