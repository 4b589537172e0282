#include "state/app/push_notifications.h"

#include <utility>

#include "data/preferences/preference_store.h"
#include "domain/session_list/needs_input_notification.h"
#include "platform/notification_service.h"

namespace vessa {
namespace {

std::string encodeCopy(const std::string& title, const std::string& body) {
  return toJsonText(Json{{"title", title}, {"body", body}});
}

std::optional<PushNotificationCopy> decodeCopy(std::string_view text) {
  Json json;
  try {
    json = parseJson(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!json.is_object()) return std::nullopt;
  PushNotificationCopy copy;
  for (auto [key, member] : {std::pair{"title", &copy.title}, std::pair{"body", &copy.body}}) {
    const auto found = json.find(key);
    if (found == json.end() || found->is_null()) continue;
    if (!found->is_string()) return std::nullopt;
    *member = found->get<std::string>();
  }
  return copy;
}

}  // namespace

Task<void> setPushNotificationCopy(std::shared_ptr<PreferenceStore> store, std::string title, std::string body) {
  std::string text = encodeCopy(title, body);
  std::string key(pushNotificationCopyKey);
  const std::optional<std::string> stored = co_await store->getString(key);
  if (stored == text) co_return;
  co_await store->setString(std::move(key), std::move(text));
}

Task<std::optional<PushNotificationCopy>> storedPushNotificationCopy(std::shared_ptr<PreferenceStore> store) {
  std::optional<std::string> stored;
  std::string key(pushNotificationCopyKey);
  try {
    stored = co_await store->getString(std::move(key));
  } catch (const std::exception&) {
    // Unreadable texts count as none: the message is then dropped.
    co_return std::nullopt;
  }
  if (!stored) co_return std::nullopt;
  co_return decodeCopy(*stored);
}

Task<void> applyPushMessage(std::shared_ptr<NotificationService> service, Json data, PushNotificationCopy copy) {
  const std::optional<NeedsInputPushAction> action = needsInputPushAction(data);
  if (!action) co_return;
  if (action->kind == NeedsInputPushAction::Kind::cancel) {
    std::string tag = action->tag;
    co_await service->cancelNeedsInput(std::move(tag));
    co_return;
  }
  NeedsInputNotice notice{.id = action->tag,
                          .payload = action->payload,
                          .title = copy.title.value_or(std::string()),
                          .body = copy.body.value_or(std::string())};
  co_await service->showNeedsInput(std::move(notice));
}

Task<void> pushMessageBackgroundHandler(std::shared_ptr<PreferenceStore> store, Json data) {
  std::shared_ptr<NotificationService> service = createDesktopNotificationService();
  NotificationService::TapHandler ignoreTaps = [](const std::string&) {};
  co_await service->init(std::move(ignoreTaps));
  const std::optional<PushNotificationCopy> copy = co_await storedPushNotificationCopy(store);
  if (!copy) co_return;
  co_await applyPushMessage(service, std::move(data), *copy);
}

}  // namespace vessa
