#pragma once

#include <gio/gio.h>

#include <string>

namespace vessa::test {

// What a stand-in for a desktop service needs on the session bus in
// DBUS_SESSION_BUS_ADDRESS: a connection of its own (the process's shared
// one may belong to the code under test), and a well-known name. Both throw
// std::runtime_error naming `service` and what failed.
GDBusConnection* connectServiceToSessionBus(const std::string& service);
void ownBusName(GDBusConnection* connection, const std::string& name, const std::string& service);
// Throws for a GLib error (freed here), or "unknown" without one.
[[noreturn]] void throwServiceError(const std::string& service, const char* what, GError* error);

}  // namespace vessa::test
