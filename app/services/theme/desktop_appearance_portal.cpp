#include "services/theme/desktop_appearance_portal.h"

#include <gio/gio.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/async/event_loop.h"
#include "core/memory/gobject_ptr.h"
#include "core/base/log.h"

namespace vessa {

namespace {

constexpr char portalName[] = "org.freedesktop.portal.Desktop";
constexpr char portalPath[] = "/org/freedesktop/portal/desktop";
constexpr char settingsInterface[] = "org.freedesktop.portal.Settings";
constexpr char appearanceNamespace[] = "org.freedesktop.appearance";

using VariantPtr = std::unique_ptr<GVariant, ReleaseWith<g_variant_unref>>;

// A bus request in flight counts as the loop's outside work until it answers.
class PendingRequest {
 public:
  PendingRequest() : loop_(EventLoop::current()) { loop_.beginExternalWork(); }
  ~PendingRequest() { loop_.endExternalWork(); }
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;

 private:
  EventLoop& loop_;
};

// Read answers (v), older portals nest the value in one more variant.
VariantPtr unwrapped(GVariant* value) {
  VariantPtr current(g_variant_ref(value));
  while (g_variant_is_of_type(current.get(), G_VARIANT_TYPE_VARIANT)) {
    current.reset(g_variant_get_variant(current.get()));
  }
  return current;
}

std::optional<std::uint32_t> accentFromValue(GVariant* value) {
  VariantPtr current = unwrapped(value);
  if (!g_variant_is_of_type(current.get(), G_VARIANT_TYPE("(ddd)"))) return std::nullopt;
  double channels[3];
  g_variant_get(current.get(), "(ddd)", &channels[0], &channels[1], &channels[2]);
  std::uint32_t argb = 0xFF000000u;
  for (int i = 0; i < 3; ++i) {
    // Out of range is how the portal says no accent is set.
    if (!std::isfinite(channels[i]) || channels[i] < 0.0 || channels[i] > 1.0) return std::nullopt;
    argb |= static_cast<std::uint32_t>(std::lround(channels[i] * 255.0)) << (16 - 8 * i);
  }
  return argb;
}

std::optional<Brightness> brightnessFromValue(GVariant* value) {
  VariantPtr current = unwrapped(value);
  if (!g_variant_is_of_type(current.get(), G_VARIANT_TYPE_UINT32)) return std::nullopt;
  switch (g_variant_get_uint32(current.get())) {
    case 1:
      return Brightness::dark;
    case 2:
      return Brightness::light;
    default:  // 0 is no preference; anything else is not a value the portal defines
      return std::nullopt;
  }
}

}  // namespace

struct DesktopAppearancePortal::Connection {
  GObjectPtr<GCancellable> cancel{g_cancellable_new()};
  GObjectPtr<GDBusConnection> bus;
  guint subscription = 0;
  bool ready = false;
  std::vector<Completer<void>> waiting;
  DesktopAppearancePortal* owner = nullptr;

  ~Connection() {
    if (bus && subscription) g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
  }

  void settle() {
    ready = true;
    for (auto& waiter : waiting) waiter.complete();
    waiting.clear();
  }

  Future<void> whenReady() {
    if (ready) {
      Completer<void> done;
      done.complete();
      return done.future();
    }
    waiting.emplace_back();
    return waiting.back().future();
  }
};

DesktopAppearancePortal::DesktopAppearancePortal() : connection_(std::make_shared<Connection>()) {
  connection_->owner = this;
  struct Connecting {
    std::weak_ptr<Connection> connection;
    PendingRequest pending;
  };
  // A connection of its own rather than the process's shared one: closing
  // it stops every callback, and it never ends the process when the bus
  // goes away.
  GError* lookupError = nullptr;
  GlibString address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &lookupError));
  GErrorPtr lookupFailure(lookupError);
  if (!address) {
    logFailure("appearancePortal", "session bus unavailable", lookupFailure ? lookupFailure->message : "unknown");
    connection_->settle();
    return;
  }
  g_dbus_connection_new_for_address(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, connection_->cancel.get(),
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Connecting> connecting(static_cast<Connecting*>(data));
        GError* raw = nullptr;
        GObjectPtr<GDBusConnection> bus(g_dbus_connection_new_for_address_finish(result, &raw));
        GErrorPtr error(raw);
        auto connection = connecting->connection.lock();
        if (!connection) return;
        if (bus) {
          connection->bus = std::move(bus);
          connection->subscription = g_dbus_connection_signal_subscribe(
              connection->bus.get(), portalName, settingsInterface, "SettingChanged", portalPath, appearanceNamespace,
              G_DBUS_SIGNAL_FLAGS_NONE,
              [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer owner) {
                if (auto* portal = static_cast<Connection*>(owner)->owner) portal->notifyListeners();
              },
              connection.get(), nullptr);
        } else if (!g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
          logFailure("appearancePortal", "session bus unavailable", error ? error->message : "unknown");
        }
        connection->settle();
      },
      new Connecting{connection_, {}});
}

DesktopAppearancePortal::~DesktopAppearancePortal() {
  g_cancellable_cancel(connection_->cancel.get());
  connection_->owner = nullptr;
  if (connection_->bus && connection_->subscription) {
    g_dbus_connection_signal_unsubscribe(connection_->bus.get(), connection_->subscription);
    connection_->subscription = 0;
  }
  if (connection_->bus) g_dbus_connection_close(connection_->bus.get(), nullptr, nullptr, nullptr);
}

template <class T>
Future<std::optional<T>> DesktopAppearancePortal::read(const char* key, std::optional<T> (*fromValue)(GVariant*)) {
  auto connection = connection_;
  Completer<std::optional<T>> answer;
  auto call = [connection, answer, key, fromValue]() -> Task<void> {
    co_await connection->whenReady();
    if (!connection->bus) {
      answer.complete(std::nullopt);
      co_return;
    }
    struct Reading {
      Completer<std::optional<T>> answer;
      std::optional<T> (*fromValue)(GVariant*);
      PendingRequest pending;
    };
    g_dbus_connection_call(
        connection->bus.get(), portalName, portalPath, settingsInterface, "Read",
        g_variant_new("(ss)", appearanceNamespace, key), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000,
        connection->cancel.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Reading> reading(static_cast<Reading*>(data));
          GError* raw = nullptr;
          VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
          GErrorPtr error(raw);
          // No portal, no such setting or a reply of another shape: no value.
          VariantPtr value(reply ? g_variant_get_child_value(reply.get(), 0) : nullptr);
          reading->answer.complete(value ? reading->fromValue(value.get()) : std::nullopt);
        },
        new Reading{answer, fromValue, {}});
  };
  spawn(callKeepingAlive(std::move(call)), "appearancePortal read");
  return answer.future();
}

Future<std::optional<std::uint32_t>> DesktopAppearancePortal::readAccentColor() {
  return read<std::uint32_t>("accent-color", accentFromValue);
}

Future<std::optional<Brightness>> DesktopAppearancePortal::readColorScheme() {
  return read<Brightness>("color-scheme", brightnessFromValue);
}

}  // namespace vessa
