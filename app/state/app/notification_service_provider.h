#pragma once

#include "core/providers.h"
#include "platform/notification_service.h"

namespace vessa {

// The desktop's local notifications, through the application's GApplication.
inline const Provider<NotificationService> notificationServiceProvider(
    "notificationService", [](Ref) { return createDesktopNotificationService(); });

}  // namespace vessa
