#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

namespace vessa::test {

// A stand-in for the desktop's notification server (org.gtk.Notifications,
// which GIO prefers when its name has an owner) on the session bus in
// DBUS_SESSION_BUS_ADDRESS (a PrivateSessionBus). Records what applications
// show and withdraw, and taps a notification as the user would. Serves on
// the thread's main loop.
class NotificationsStandIn {
 public:
  struct Shown {
    std::string applicationId;
    std::string id;
    std::string title;
    std::string body;
    std::string defaultAction;
    // The default action's target, in GVariant text form.
    std::optional<std::string> defaultActionTarget;
  };

  NotificationsStandIn();
  ~NotificationsStandIn();
  NotificationsStandIn(const NotificationsStandIn&) = delete;
  NotificationsStandIn& operator=(const NotificationsStandIn&) = delete;

  // Every notification shown, in order; showing an id again adds a record.
  const std::vector<Shown>& shown() const { return shown_; }
  // Every withdrawn id, in order.
  const std::vector<std::string>& withdrawn() const { return withdrawn_; }
  // Activates the default action of the last notification shown under the id
  // on its application, as a click does. False when there is none.
  bool tap(const std::string& id);

 private:
  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
  GDBusNodeInfo* introspection_ = nullptr;
  std::vector<Shown> shown_;
  std::vector<std::string> withdrawn_;
};

}  // namespace vessa::test
