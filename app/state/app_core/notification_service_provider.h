#pragma once

#include "core/providers/providers.h"
#include "platform/notification_service.h"

namespace vessa {

// The desktop's local notifications, through the application's GApplication.
extern const Provider<NotificationService> notificationServiceProvider;

}  // namespace vessa
