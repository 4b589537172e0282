#pragma once

// The device side of needs-input push messages: the stored notification
// texts and what a message shows or withdraws. Linux has no push service, so
// nothing delivers messages here; the texts are kept all the same.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/text/json.h"
#include "core/async/task.h"

namespace vessa {

class NotificationService;
class PreferenceStore;

inline constexpr std::string_view pushNotificationCopyKey = "push_notification_copy_v1";

struct PushNotificationCopy {
  std::optional<std::string> title;
  std::optional<std::string> body;

  bool operator==(const PushNotificationCopy&) const = default;
};

// Stores {"title", "body"}; no write when the stored text is already the same.
Task<void> setPushNotificationCopy(std::shared_ptr<PreferenceStore> store, std::string title, std::string body);

// None when absent, not a JSON object, or a member present but not text.
Task<std::optional<PushNotificationCopy>> storedPushNotificationCopy(std::shared_ptr<PreferenceStore> store);

// Shows the notification a "needs_input" message names, or withdraws the one
// of a "needs_input_resolved"; anything else is dropped.
Task<void> applyPushMessage(std::shared_ptr<NotificationService> service, Json data, PushNotificationCopy copy);

// A message that arrives with the application in the background, read
// against the stored texts; nothing without them.
Task<void> pushMessageBackgroundHandler(std::shared_ptr<PreferenceStore> store, Json data);

}  // namespace vessa
