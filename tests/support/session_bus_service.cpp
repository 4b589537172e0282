/*
 * Gives a fake desktop service its own connection to the session bus and a well-known name on it,
 * turning GLib failures into exceptions. A service connects first, then registers its objects,
 * then requests the name.
 */
#include "support/session_bus_service.h"

#include <cstdlib>
#include <stdexcept>

namespace vessa::test {
void throwServiceError(const std::string& service, const char* what, GError* error) {
  // Copied before the error is freed, since the text belongs to it.
  std::string message = error ? error->message : "unknown";
  if (error) g_error_free(error);
  throw std::runtime_error(service + ": " + what + ": " + message);
}

GDBusConnection* connectServiceToSessionBus(const std::string& service) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address) throw std::runtime_error(service + ": no session bus address");
  GError* error = nullptr;
  // The message bus flag makes GLib send the Hello call that a bus expects before other traffic.
  // The caller owns the returned connection.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!connection) throwServiceError(service, "cannot connect", error);
  return connection;
}

// Blocks for up to 5000 ms while the bus answers.
void ownBusName(GDBusConnection* connection, const std::string& name, const std::string& service) {
  GError* error = nullptr;
  // 4: do not queue behind another owner.
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!reply) throwServiceError(service, "cannot own its name", error);
  g_variant_unref(reply);
}

}  // namespace vessa::test
