/*
 * Sends and withdraws notifications through the default GApplication and routes their taps back to
 * one handler. init installs an application action; each notification names that action and
 * carries its payload as the target, so opening it activates the action and reaches onOpen, which
 * calls the handler. Sending looks the application up each time, while the action stays tied to
 * the application found during setup.
 */
#include "platform/notification_service.h"

#include <gio/gio.h>

#include <optional>
#include <utility>

#include "core/memory/gobject_ptr.h"

namespace vessa {

namespace {

// The default application, when it can send notifications: registered, and
// the primary instance rather than a remote of it.
GApplication* sendingApplication() {
  GApplication* application = g_application_get_default();
  if (!application || !g_application_get_is_registered(application) || g_application_get_is_remote(application)) {
    return nullptr;
  }
  return application;
}

class GioNotificationService final : public NotificationService {
 public:
  GioNotificationService() = default;
  GioNotificationService(const GioNotificationService&) = delete;
  GioNotificationService& operator=(const GioNotificationService&) = delete;

  ~GioNotificationService() override {
    // No action exists if init was not called or found no application.
    if (!action_) return;
    // Others may still hold a reference to the action, so it must stop pointing at this service
    // first.
    g_signal_handler_disconnect(action_.get(), activateHandler_);
    // Another service may have put its own action there since.
    if (GAction* current = g_action_map_lookup_action(G_ACTION_MAP(application_.get()), kNeedsInputOpenAction);
        current == G_ACTION(action_.get())) {
      g_action_map_remove_action(G_ACTION_MAP(application_.get()), kNeedsInputOpenAction);
    }
  }

  Future<void> init(TapHandler onTap) override {
    // Replaced on every call, even when setup is already done, so the latest handler receives the
    // taps.
    onTap_ = std::move(onTap);
    if (!ready_) {
      installOpenAction();
      ready_ = Future<void>::fromValue();
    }
    return *ready_;
  }

  Task<void> showNeedsInput(NeedsInputNotice notice) override {
    GApplication* application = sendingApplication();
    if (!application) co_return;
    GObjectPtr<GNotification> notification(g_notification_new(notice.title.c_str()));
    g_notification_set_body(notification.get(), notice.body.c_str());
    g_notification_set_priority(notification.get(), G_NOTIFICATION_PRIORITY_HIGH);
    // The "app." prefix addresses an action in the application's own map, where it is registered
    // without the prefix.
    const std::string action = std::string("app.") + kNeedsInputOpenAction;
    // The new variant is floating and the notification takes it over, so it is not released here.
    g_notification_set_default_action_and_target_value(notification.get(), action.c_str(),
                                                       g_variant_new_string(notice.payload.c_str()));
    g_application_send_notification(application, notice.id.c_str(), notification.get());
    co_return;
  }

  Task<void> cancelNeedsInput(std::string id) override {
    if (GApplication* application = sendingApplication()) g_application_withdraw_notification(application, id.c_str());
    co_return;
  }

 private:
  void installOpenAction() {
    GApplication* application = g_application_get_default();
    if (!application) return;
    // A reference of our own, because the destructor still needs the application's action map.
    application_.reset(G_APPLICATION(g_object_ref(application)));
    // The string parameter type must match the target set in showNeedsInput, or the activation
    // would not fit the action.
    action_.reset(g_simple_action_new(kNeedsInputOpenAction, G_VARIANT_TYPE_STRING));
    activateHandler_ = g_signal_connect(action_.get(), "activate", G_CALLBACK(&GioNotificationService::onOpen), this);
    g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action_.get()));
  }

  static void onOpen(GSimpleAction*, GVariant* parameter, gpointer self) {
    auto& service = *static_cast<GioNotificationService*>(self);
    // An empty handler makes taps do nothing.
    if (!parameter || !service.onTap_) return;
    service.onTap_(g_variant_get_string(parameter, nullptr));
  }

  TapHandler onTap_;
  std::optional<Future<void>> ready_;
  GObjectPtr<GApplication> application_;
  GObjectPtr<GSimpleAction> action_;
  gulong activateHandler_ = 0;
};

}  // namespace

std::shared_ptr<NotificationService> createDesktopNotificationService() {
  return std::make_shared<GioNotificationService>();
}

}  // namespace vessa
