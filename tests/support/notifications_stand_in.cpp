/*
 * Answers applications' notification calls on a session bus, keeps what they sent, and can call
 * back into an application as a click would. The constructor connects, exports the object and then
 * takes the bus name; from then on the method handler appends to shown_ and withdrawn_ as calls
 * come in on the main loop. tap finds the application and action to call in shown_, so an id must
 * have been shown before it can be tapped.
 */
#include "support/notifications_stand_in.h"

#include <algorithm>

#include "support/session_bus_service.h"

namespace vessa::test {
namespace {

// GDBus checks incoming calls against these signatures and refuses others itself, so the handler
// can unpack the arguments unchecked and treat whatever is not AddNotification as
// RemoveNotification.
constexpr char introspectionXml[] =
    "<node><interface name='org.gtk.Notifications'>"
    "<method name='AddNotification'><arg type='s' name='app_id' direction='in'/>"
    "<arg type='s' name='id' direction='in'/><arg type='a{sv}' name='notification' direction='in'/></method>"
    "<method name='RemoveNotification'><arg type='s' name='app_id' direction='in'/>"
    "<arg type='s' name='id' direction='in'/></method>"
    "</interface></node>";

std::string textOf(GVariant* dictionary, const char* key) {
  // The &s format lends a pointer into the dictionary, which the returned string copies. A missing
  // key or a value that is not a string gives an empty text.
  const char* value = nullptr;
  return g_variant_lookup(dictionary, key, "&s", &value) ? value : "";
}

// GApplication's object path: the id with dots as slashes and dashes as
// underscores.
std::string objectPathOf(const std::string& applicationId) {
  // For example, org.example.my-app becomes /org/example/my_app.
  std::string path = "/" + applicationId;
  std::replace(path.begin(), path.end(), '.', '/');
  std::replace(path.begin(), path.end(), '-', '_');
  return path;
}

}  // namespace

NotificationsStandIn::NotificationsStandIn() {
  connection_ = connectServiceToSessionBus("notifications stand-in");
  introspection_ = g_dbus_node_info_new_for_xml(introspectionXml, nullptr);
  static const GDBusInterfaceVTable vtable{
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
         GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<NotificationsStandIn*>(data);
        if (std::string(method) == "AddNotification") {
          const char* application = nullptr;
          const char* id = nullptr;
          GVariant* notification = nullptr;
          // The two strings are borrowed from `parameters`, while @ yields a reference of its own,
          // released below.
          g_variant_get(parameters, "(&s&s@a{sv})", &application, &id, &notification);
          Shown shown{application, id, textOf(notification, "title"), textOf(notification, "body"),
                      textOf(notification, "default-action"), std::nullopt};
          if (GVariant* target = g_variant_lookup_value(notification, "default-action-target", nullptr)) {
            gchar* text = g_variant_print(target, FALSE);
            shown.defaultActionTarget = text;
            g_free(text);
            g_variant_unref(target);
          }
          g_variant_unref(notification);
          self->shown_.push_back(std::move(shown));
        } else {
          const char* id = nullptr;
          g_variant_get(parameters, "(&s&s)", nullptr, &id);
          self->withdrawn_.emplace_back(id);
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
      },
      nullptr, nullptr, {}};
  GError* error = nullptr;
  registration_ = g_dbus_connection_register_object(connection_, "/org/gtk/Notifications",
                                                    introspection_->interfaces[0], &vtable, this, nullptr, &error);
  if (!registration_) throwServiceError("notifications stand-in", "cannot serve", error);
  // The name comes last: once it has an owner, applications may call the object at once, so it
  // must be registered already.
  ownBusName(connection_, "org.gtk.Notifications", "notifications stand-in");
}

NotificationsStandIn::~NotificationsStandIn() {
  // The handler holds a bare pointer to this object, so it is unregistered before the members go.
  if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
  g_dbus_node_info_unref(introspection_);
}

bool NotificationsStandIn::tap(const std::string& id) {
  // Searched from the newest record back, since an id may have been shown several times.
  const auto last = std::find_if(shown_.rbegin(), shown_.rend(), [&](const Shown& shown) { return shown.id == id; });
  if (last == shown_.rend() || !last->defaultAction.starts_with("app.")) return false;
  GVariantBuilder parameters;
  // ActivateAction takes its parameter as an array of variants, which stays empty for an action
  // without a target.
  g_variant_builder_init(&parameters, G_VARIANT_TYPE("av"));
  if (last->defaultActionTarget) {
    GVariant* target = g_variant_parse(nullptr, last->defaultActionTarget->c_str(), nullptr, nullptr, nullptr);
    if (target) g_variant_builder_add(&parameters, "v", target);
  }
  GVariantBuilder platformData;
  g_variant_builder_init(&platformData, G_VARIANT_TYPE("a{sv}"));
  // Drops the four characters of "app.", so app.open is activated as open.
  const std::string action = last->defaultAction.substr(4);
  // Sent without waiting: the application answers on the same loop.
  g_dbus_connection_call(connection_, last->applicationId.c_str(), objectPathOf(last->applicationId).c_str(),
                         "org.freedesktop.Application", "ActivateAction",
                         g_variant_new("(sava{sv})", action.c_str(), &parameters, &platformData), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr, nullptr);
  // True means the call was sent; its reply is ignored.
  return true;
}

}  // namespace vessa::test
