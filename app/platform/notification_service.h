#pragma once

// Local desktop notifications, sent through the application's GApplication
// (GIO's GNotification). Without a registered default application every
// operation completes without doing anything. Main loop only.

#include <functional>
#include <memory>
#include <string>

#include "core/async/future.h"
#include "core/async/task.h"

namespace vessa {

// One needs-input notification. The id names it on the desktop: showing the
// same id again replaces it, and withdrawing takes it away.
struct NeedsInputNotice {
  std::string id;
  // Handed back to the tap handler when the user opens the notification.
  std::string payload;
  std::string title;
  std::string body;

  bool operator==(const NeedsInputNotice&) const = default;
};

class NotificationService {
 public:
  using TapHandler = std::function<void(const std::string& payload)>;

  virtual ~NotificationService() = default;

  // Keeps the handler and sets up once; later calls share that setup.
  virtual Future<void> init(TapHandler onTap) = 0;
  virtual Task<void> showNeedsInput(NeedsInputNotice notice) = 0;
  virtual Task<void> cancelNeedsInput(std::string id) = 0;
};

// The action a notification's tap activates on the application, with the
// payload as its string parameter.
inline constexpr char kNeedsInputOpenAction[] = "open-needs-input";

std::shared_ptr<NotificationService> createDesktopNotificationService();

}  // namespace vessa
