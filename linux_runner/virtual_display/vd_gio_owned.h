#pragma once

// Owners of the GLib values the portal session and the plugin's state hold.

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <memory>

namespace vessa::runner {

struct UnrefVariant {
  void operator()(GVariant* value) const noexcept { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, UnrefVariant>;

struct FreeError {
  void operator()(GError* error) const noexcept { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, FreeError>;

struct UnrefCancellable {
  void operator()(GCancellable* cancellable) const noexcept { g_object_unref(cancellable); }
};
using CancellablePtr = std::unique_ptr<GCancellable, UnrefCancellable>;

struct UnrefFdList {
  void operator()(GUnixFDList* list) const noexcept { g_object_unref(list); }
};
using FdListPtr = std::unique_ptr<GUnixFDList, UnrefFdList>;

struct UnrefDBusConnection {
  void operator()(GDBusConnection* connection) const noexcept { g_object_unref(connection); }
};
using DBusConnectionPtr = std::unique_ptr<GDBusConnection, UnrefDBusConnection>;

}  // namespace vessa::runner
