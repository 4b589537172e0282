/*
 * Plays the desktop portal on the session bus, so that code asking for screen sharing and remote
 * input can be tested without a compositor. Every incoming call is recorded first and then
 * answered as `script` directs. Input and close calls get an empty reply at once, while the
 * session calls follow the portal's two-step pattern: a request handle in the reply, then a
 * Response signal on that handle. A granted CreateSession adds a session object to the bus, whose
 * Close calls come back through the same handler.
 */
#include "support/fake_desktop_portal.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "support/session_bus_service.h"

namespace vessa::test {
namespace {

constexpr char portalPath[] = "/org/freedesktop/portal/desktop";
constexpr char remoteDesktopInterface[] = "org.freedesktop.portal.RemoteDesktop";
constexpr char screenCastInterface[] = "org.freedesktop.portal.ScreenCast";
constexpr char sessionInterface[] = "org.freedesktop.portal.Session";

// The order of the interfaces matters: they are picked by index, 0 for RemoteDesktop, 1 for
// ScreenCast and 2 for Session. GDBus also checks incoming arguments against these signatures
// before the handler runs.
constexpr char introspectionXml[] =
    "<node>"
    "<interface name='org.freedesktop.portal.RemoteDesktop'>"
    "<method name='CreateSession'><arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "<method name='SelectDevices'><arg type='o' direction='in'/><arg type='a{sv}' direction='in'/>"
    "<arg type='o' direction='out'/></method>"
    "<method name='Start'><arg type='o' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "<method name='NotifyPointerMotionAbsolute'><arg type='o' direction='in'/><arg type='a{sv}' direction='in'/>"
    "<arg type='u' direction='in'/><arg type='d' direction='in'/><arg type='d' direction='in'/></method>"
    "<method name='NotifyPointerButton'><arg type='o' direction='in'/><arg type='a{sv}' direction='in'/>"
    "<arg type='i' direction='in'/><arg type='u' direction='in'/></method>"
    "<method name='NotifyPointerAxis'><arg type='o' direction='in'/><arg type='a{sv}' direction='in'/>"
    "<arg type='d' direction='in'/><arg type='d' direction='in'/></method>"
    "<method name='NotifyKeyboardKeysym'><arg type='o' direction='in'/><arg type='a{sv}' direction='in'/>"
    "<arg type='i' direction='in'/><arg type='u' direction='in'/></method>"
    "</interface>"
    "<interface name='org.freedesktop.portal.ScreenCast'>"
    "<method name='CreateSession'><arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "<method name='SelectSources'><arg type='o' direction='in'/><arg type='a{sv}' direction='in'/>"
    "<arg type='o' direction='out'/></method>"
    "<method name='Start'><arg type='o' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "<method name='OpenPipeWireRemote'><arg type='o' direction='in'/><arg type='a{sv}' direction='in'/>"
    "<arg type='h' direction='out'/></method>"
    "</interface>"
    "<interface name='org.freedesktop.portal.Session'><method name='Close'/></interface>"
    "</node>";

// With type annotations on, a uint32 7 becomes "uint32 7" and a string keeps its quotes, so
// expected values in tests must be written in that form.
std::string printed(GVariant* value) {
  gchar* text = g_variant_print(value, TRUE);
  std::string result = text;
  g_free(text);
  return result;
}

// The caller's part of request and session paths: ":1.42" is "1_42".
std::string senderPart(const std::string& sender) {
  std::string part = sender.rfind(':', 0) == 0 ? sender.substr(1) : sender;
  std::replace(part.begin(), part.end(), '.', '_');
  return part;
}

// Searches each a{sv} argument, because the options come first in CreateSession but last in Start.
// Gives an empty string when the key is absent or its value is no string.
std::string stringOption(GVariant* parameters, const char* key) {
  for (gsize at = 0; at < g_variant_n_children(parameters); ++at) {
    GVariant* child = g_variant_get_child_value(parameters, at);
    const char* value = nullptr;
    std::string found;
    if (g_variant_is_of_type(child, G_VARIANT_TYPE_VARDICT) && g_variant_lookup(child, key, "&s", &value)) {
      // The looked-up pointer belongs to `child`, so the text is copied before the unref below.
      found = value;
    }
    g_variant_unref(child);
    if (!found.empty()) return found;
  }
  return {};
}

}  // namespace

FakeDesktopPortal::FakeDesktopPortal() {
  connection_ = connectServiceToSessionBus("desktop portal");
  introspection_ = g_dbus_node_info_new_for_xml(introspectionXml, nullptr);
  static const GDBusInterfaceVTable vtable{&FakeDesktopPortal::onMethodCall, nullptr, nullptr, {}};
  // Only the two portal interfaces are served from the start; the Session interface is registered
  // for each session at its own path.
  for (int index : {0, 1}) {
    GError* error = nullptr;
    guint id = g_dbus_connection_register_object(connection_, portalPath, introspection_->interfaces[index], &vtable,
                                                 this, nullptr, &error);
    if (id == 0) throwServiceError("desktop portal", "cannot serve", error);
    registrations_.push_back(id);
  }
  // The name is taken last, so a client that sees it on the bus finds the objects already in
  // place.
  ownBusName(connection_, "org.freedesktop.portal.Desktop", "desktop portal");
}

FakeDesktopPortal::~FakeDesktopPortal() {
  // Covers the session objects too, since their ids join the same list. They all carry `this` as
  // callback data, so they go before the connection does.
  for (guint id : registrations_) g_dbus_connection_unregister_object(connection_, id);
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
  g_dbus_node_info_unref(introspection_);
}

// Matches the method name alone: a Start on RemoteDesktop and one on ScreenCast are both returned,
// and the caller tells them apart by their interface.
std::vector<PortalCall> FakeDesktopPortal::callsOf(const std::string& method) const {
  std::vector<PortalCall> found;
  for (const auto& call : calls_) {
    if (call.method == method) found.push_back(call);
  }
  return found;
}

// Close is called on the session object itself, so the path of the call names the session. One
// closed twice is listed twice.
std::vector<std::string> FakeDesktopPortal::closedSessions() const {
  std::vector<std::string> closed;
  for (const auto& call : callsOf("Close")) closed.push_back(call.path);
  return closed;
}

void FakeDesktopPortal::onMethodCall(GDBusConnection*, const gchar* sender, const gchar* path,
                                     const gchar* interface, const gchar* method, GVariant* parameters,
                                     GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<FakeDesktopPortal*>(data);
  PortalCall call{interface, method, path, sender, {}, {}};
  for (gsize at = 0; at < g_variant_n_children(parameters); ++at) {
    GVariant* child = g_variant_get_child_value(parameters, at);
    call.arguments.push_back(printed(child));
    // The first non-empty dictionary becomes the call's options; a later one shows up only among
    // the printed arguments.
    if (g_variant_is_of_type(child, G_VARIANT_TYPE_VARDICT) && call.options.empty()) {
      GVariantIter entries;
      g_variant_iter_init(&entries, child);
      const char* key = nullptr;
      GVariant* value = nullptr;
      // The key is borrowed from the dictionary, but each value arrives with a reference of its
      // own, to be dropped in every round.
      while (g_variant_iter_next(&entries, "{&sv}", &key, &value)) {
        call.options[key] = printed(value);
        g_variant_unref(value);
      }
    }
    g_variant_unref(child);
  }
  // Recorded before it is answered, so calls that the script refuses are seen by the test as well.
  self->calls_.push_back(call);
  self->handle(sender, interface, method, parameters, invocation);
}

void FakeDesktopPortal::handle(const std::string& sender, const std::string& interface, const std::string& method,
                               GVariant* parameters, GDBusMethodInvocation* invocation) {
  // ScreenCast stays available in this case, so a client can fall back to sharing the screen
  // without input.
  if (interface == remoteDesktopInterface && !script.remoteDesktop) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownInterface",
                                               "This compositor offers no remote desktop");
    return;
  }
  // These calls have no request object: a null value sends an empty reply and no Response follows.
  if (interface == sessionInterface || method.rfind("Notify", 0) == 0) {
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  if (method == "OpenPipeWireRemote") {
    if (!script.pipewireFd) {
      // The reply names handle 0 but carries no descriptor list, so the caller has nothing to take
      // the handle from.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(h)", 0));
      return;
    }
    int pipe[2];
    if (::pipe(pipe) != 0) throw std::runtime_error("desktop portal: pipe failed");
    GUnixFDList* fds = g_unix_fd_list_new();
    // The list duplicates the descriptor, so both originals can be closed afterwards. With the
    // write end gone, the caller's copy is a valid descriptor that reads end of file.
    g_unix_fd_list_append(fds, pipe[0], nullptr);
    ::close(pipe[0]);
    ::close(pipe[1]);
    // The handle in the reply is an index into the descriptor list, not a descriptor number, hence
    // 0 for its only entry.
    g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), fds);
    g_object_unref(fds);
    return;
  }
  answerRequest(sender, method, parameters, invocation);
}

void FakeDesktopPortal::answerRequest(const std::string& sender, const std::string& method, GVariant* parameters,
                                      GDBusMethodInvocation* invocation) {
  // The caller can work out this path itself and subscribe before it calls: sender ":1.42" with
  // handle_token "t1" gives /org/freedesktop/portal/desktop/request/1_42/t1.
  const std::string requestPath =
      std::string(portalPath) + "/request/" + senderPart(sender) + "/" + stringOption(parameters, "handle_token");
  auto scripted = script.answers.find(method);
  // A method the script does not mention is granted, so a test lists just the steps that should go
  // differently.
  const PortalAnswer answer = scripted != script.answers.end() ? scripted->second : PortalAnswer::granted;
  // Returns a handle that differs from the one the caller could predict, and sends no Response on
  // either path.
  if (answer == PortalAnswer::otherHandle) {
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(o)", "/org/freedesktop/portal/desktop/request/other/x"));
    return;
  }
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", requestPath.c_str()));
  // The caller holds a proper handle but waits for a Response that never comes, which exercises
  // its timeout or its cancelling.
  if (answer == PortalAnswer::silent) return;
  // The portal's response codes: 0 for success, 1 for cancelled by the user, 2 for ended in some
  // other way.
  const guint32 code = answer == PortalAnswer::granted ? 0 : answer == PortalAnswer::cancelled ? 1 : 2;
  GVariant* results = code == 0 ? resultsOf(sender, method, parameters)
                                : g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0);
  // Sent after the reply on the same connection, so the caller has its
  // handle first, as from the real portal.
  g_dbus_connection_emit_signal(connection_, sender.c_str(), requestPath.c_str(), "org.freedesktop.portal.Request",
                                "Response", g_variant_new("(u@a{sv})", code, results), nullptr);
}

// Runs for granted requests only, so a refused CreateSession leaves no session object behind.
// Methods other than CreateSession and Start get an empty dictionary. The result is a floating
// reference, which the "@a{sv}" in the signal's format takes over.
GVariant* FakeDesktopPortal::resultsOf(const std::string& sender, const std::string& method, GVariant* parameters) {
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
  if (method == "CreateSession") {
    const std::string session = std::string(portalPath) + "/session/" + senderPart(sender) + "/" +
                                stringOption(parameters, "session_handle_token");
    static const GDBusInterfaceVTable vtable{&FakeDesktopPortal::onMethodCall, nullptr, nullptr, {}};
    // Registered before the Response goes out, so the caller can close the session as soon as it
    // learns the handle.
    guint id = g_dbus_connection_register_object(connection_, session.c_str(), introspection_->interfaces[2],
                                                 &vtable, this, nullptr, nullptr);
    if (id != 0) registrations_.push_back(id);
    // The portal sends the handle as a string.
    if (script.sessionHandle) {
      // When the script withholds the handle, the object above still exists, but the session is
      // not counted among the opened ones.
      sessions_.push_back(session);
      g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(session.c_str()));
    }
  } else if (method == "Start") {
    // Three cases: `absent` leaves the key out altogether, `one` gives a single stream, and
    // anything else gives an empty array.
    if (script.streams != PortalScript::Streams::absent) {
      GVariantBuilder streams;
      g_variant_builder_init(&streams, G_VARIANT_TYPE("a(ua{sv})"));
      if (script.streams == PortalScript::Streams::one) {
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
        if (script.size) {
          g_variant_builder_add(&properties, "{sv}", "size",
                                g_variant_new("(ii)", script.size->first, script.size->second));
        }
        if (script.pipewireSerial) {
          g_variant_builder_add(&properties, "{sv}", "pipewire-serial", g_variant_new_uint64(*script.pipewireSerial));
        }
        // Passing the builder for "a{sv}" also ends it, so `properties` needs no
        // g_variant_builder_end of its own.
        g_variant_builder_add(&streams, "(ua{sv})", script.nodeId, &properties);
      }
      g_variant_builder_add(&results, "{sv}", "streams", g_variant_builder_end(&streams));
    }
  }
  return g_variant_builder_end(&results);
}

}  // namespace vessa::test
