/*
 * Serves the desktop portal's Settings interface on the session bus from a map of setting names to
 * GVariant text. Clients call Read, which looks a key up, counts the attempt and parses the stored
 * text into a typed value. Changing a setting sends nothing by itself; the emit methods announce
 * its current value as a separate step, so a test controls when clients hear of it.
 */
#include "support/settings_portal_service.h"

#include <stdexcept>

#include "support/session_bus_service.h"

namespace vessa::test {
namespace {

// GDBus checks incoming calls against this description, so the Read handler can unpack two strings
// without testing the argument types itself.
constexpr char introspectionXml[] =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='Read'><arg type='s' name='namespace' direction='in'/><arg type='s' name='key' direction='in'/>"
    "<arg type='v' name='value' direction='out'/></method>"
    "<signal name='SettingChanged'><arg type='s' name='namespace'/><arg type='s' name='key'/>"
    "<arg type='v' name='value'/></signal>"
    "</interface></node>";

// No type is passed in, so the text alone decides it: "uint32 1" gives an unsigned integer, "(0.2,
// 0.4, 0.6)" a tuple of three doubles.
GVariant* parse(const std::string& text) {
  GError* error = nullptr;
  GVariant* value = g_variant_parse(nullptr, text.c_str(), nullptr, nullptr, &error);
  if (!value) {
    std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("settings portal: bad variant text: " + message);
  }
  return value;
}

}  // namespace

SettingsPortalService::SettingsPortalService() {
  connection_ = connectServiceToSessionBus("settings portal");
  GError* error = nullptr;
  introspection_ = g_dbus_node_info_new_for_xml(introspectionXml, nullptr);
  // GDBus runs this handler in the main context that was the thread's default at registration, so
  // reads are answered while that context is iterated.
  static const GDBusInterfaceVTable vtable{
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
         GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<SettingsPortalService*>(data);
        // Counted before the lookup, so reads that end in NotFound are included.
        ++self->reads_;
        const char* space = nullptr;
        const char* key = nullptr;
        // The & forms borrow the strings from `parameters`; they must not be freed.
        g_variant_get(parameters, "(&s&s)", &space, &key);
        auto setting = self->settings_.find(key);
        if (std::string(space) != "org.freedesktop.appearance" || setting == self->settings_.end()) {
          g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                     "Requested setting not found");
          return;
        }
        // Read wraps the value in one more variant than ReadOne.
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(v)", g_variant_new_variant(parse(setting->second))));
      },
      nullptr, nullptr, {}};
  registration_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/portal/desktop",
                                                    introspection_->interfaces[0], &vtable, this, nullptr, &error);
  if (!registration_) throwServiceError("settings portal", "cannot serve", error);
  // The name comes last: a client that sees it appear finds the object already registered.
  ownBusName(connection_, "org.freedesktop.portal.Desktop", "settings portal");
}

SettingsPortalService::~SettingsPortalService() {
  // Unregistered first because the handler holds a raw pointer to this object. Closing the
  // connection then makes the bus give up the name.
  if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
  g_dbus_node_info_unref(introspection_);
}

void SettingsPortalService::setAccent(std::optional<std::string> variantText) {
  set("accent-color", std::move(variantText));
}

void SettingsPortalService::setColorScheme(std::optional<std::string> variantText) {
  set("color-scheme", std::move(variantText));
}

void SettingsPortalService::emitAccentChanged() { emitChanged("accent-color", "(-1.0, -1.0, -1.0)"); }

void SettingsPortalService::emitColorSchemeChanged() { emitChanged("color-scheme", "uint32 0"); }

// No text erases the key, so a later Read answers NotFound. Text is stored as given and parsed
// when it is read or emitted.
void SettingsPortalService::set(const std::string& key, std::optional<std::string> variantText) {
  if (variantText) {
    settings_[key] = std::move(*variantText);
  } else {
    settings_.erase(key);
  }
}

// The portal signals an unset value with its "none" form.
void SettingsPortalService::emitChanged(const std::string& key, const std::string& unsetText) {
  auto setting = settings_.find(key);
  GVariant* value = parse(setting != settings_.end() ? setting->second : unsetText);
  // Broadcast, as no destination is named. The value sits in a single variant here, unlike in the
  // Read reply.
  g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/portal/desktop",
                                "org.freedesktop.portal.Settings", "SettingChanged",
                                g_variant_new("(ssv)", "org.freedesktop.appearance", key.c_str(), value), nullptr);
  // Waits until the signal has been written out, rather than leaving it queued in the connection.
  g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
}

}  // namespace vessa::test
