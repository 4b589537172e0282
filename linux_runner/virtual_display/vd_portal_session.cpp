#include "virtual_display/vd_portal_session.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "virtual_display/vd_gio_owned.h"

namespace vessa::runner {
namespace {

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kRemoteDesktopInterface[] = "org.freedesktop.portal.RemoteDesktop";
constexpr char kScreenCastInterface[] = "org.freedesktop.portal.ScreenCast";
constexpr char kSessionInterface[] = "org.freedesktop.portal.Session";
constexpr char kRequestInterface[] = "org.freedesktop.portal.Request";

// Compositors without RemoteDesktop answer with one of these.
constexpr const char* kMissingRemoteDesktop[] = {
    "org.freedesktop.DBus.Error.UnknownInterface", "org.freedesktop.DBus.Error.UnknownMethod",
    "org.freedesktop.DBus.Error.UnknownObject", "No such interface"};

// The portal's selection values: keyboard and pointer; monitors; the
// cursor drawn into the picture.
constexpr guint32 kKeyboardAndPointer = 3;
constexpr guint32 kMonitorSources = 1;
constexpr guint32 kEmbeddedCursor = 2;

std::optional<std::string> sessionBusAddress() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return std::string(address);
  // A desktop whose login manager did not export the address still has the
  // bus socket in the runtime directory.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return std::nullopt;
  std::string socket = std::string(runtime) + "/bus";
  if (!g_file_test(socket.c_str(), G_FILE_TEST_EXISTS)) return std::nullopt;
  return "unix:path=" + socket;
}

void sendSessionClose(GDBusConnection* bus, const std::string& session) {
  // No callback: sent with no reply expected.
  g_dbus_connection_call(bus, kPortalName, session.c_str(), kSessionInterface, "Close", nullptr, nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

// The connection is the session's own. A close drops what is still queued,
// so it waits for the flush: a Close sent just before still reaches the portal.
void closeBus(DBusConnectionPtr bus) {
  if (!bus) return;
  g_dbus_connection_flush(
      bus.release(), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        DBusConnectionPtr owned(G_DBUS_CONNECTION(source));
        g_dbus_connection_flush_finish(owned.get(), result, nullptr);
        g_dbus_connection_close(owned.release(), nullptr,
                                [](GObject* closed, GAsyncResult* closing, gpointer) {
                                  DBusConnectionPtr last(G_DBUS_CONNECTION(closed));
                                  g_dbus_connection_close_finish(last.get(), closing, nullptr);
                                },
                                nullptr);
      },
      nullptr);
}

std::string errorText(GError* error, const char* otherwise) {
  return error != nullptr && error->message != nullptr ? std::string(error->message) : std::string(otherwise);
}

void optionsWithToken(const std::string& token, GVariantBuilder& options) {
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
}

class PortalOpening;
std::unordered_map<const PluginState*, std::shared_ptr<PortalOpening>>& openings() {
  static std::unordered_map<const PluginState*, std::shared_ptr<PortalOpening>> open;
  return open;
}

// One open sequence. Every asynchronous call holds a reference; the signal
// subscription and the timer point at it and go with the request's wait.
// Nothing is written into the state before the sequence succeeds.
class PortalOpening : public std::enable_shared_from_this<PortalOpening> {
 public:
  PortalOpening(PluginState& state, std::function<void(PortalOpenResult)> done)
      : state_(&state), done_(std::move(done)), cancellable_(g_cancellable_new()) {}

  ~PortalOpening() {
    endWait();
    if (pipewireFd_ >= 0) ::close(pipewireFd_);
    closeBus(std::move(bus_));
  }

  void start() {
    auto address = sessionBusAddress();
    if (!address) {
      g_idle_add(
          [](gpointer data) {
            adopt(data)->fail("desktop portal session bus unavailable");
            return G_SOURCE_REMOVE;
          },
          hold());
      return;
    }
    g_dbus_connection_new_for_address(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable_.get(),
        [](GObject*, GAsyncResult* result, gpointer data) {
          auto self = adopt(data);
          GError* error = nullptr;
          DBusConnectionPtr bus(g_dbus_connection_new_for_address_finish(result, &error));
          ErrorPtr owned(error);
          if (self->abandoned_) {
            closeBus(std::move(bus));
            return;
          }
          if (!bus) {
            self->fail(errorText(error, "desktop portal session bus unavailable"));
            return;
          }
          self->bus_ = std::move(bus);
          self->createSession();
        },
        hold());
  }

  // The state's session is being stopped: nothing more is written and
  // `done` is not run.
  void abandon() {
    abandoned_ = true;
    g_cancellable_cancel(cancellable_.get());
    endWait();
    closeOwnSession();
  }

 private:
  using Next = void (PortalOpening::*)(GVariant* results);

  gpointer hold() { return new std::shared_ptr<PortalOpening>(shared_from_this()); }
  static std::shared_ptr<PortalOpening> adopt(gpointer data) {
    std::unique_ptr<std::shared_ptr<PortalOpening>> holder(static_cast<std::shared_ptr<PortalOpening>*>(data));
    return std::move(*holder);
  }

  const char* startInterface() const { return remoteDesktop_ ? kRemoteDesktopInterface : kScreenCastInterface; }

  void createSession() {
    const std::string token = portalToken();
    const std::string sessionToken = portalToken();
    GVariantBuilder options;
    optionsWithToken(token, options);
    g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(sessionToken.c_str()));
    request(startInterface(), "CreateSession", token, g_variant_new("(a{sv})", &options),
            &PortalOpening::sessionCreated);
  }

  void sessionCreated(GVariant* results) {
    const char* handle = nullptr;
    if (!g_variant_lookup(results, "session_handle", "&s", &handle) &&
        !g_variant_lookup(results, "session_handle", "&o", &handle)) {
      handle = nullptr;
    }
    if (handle == nullptr || !g_variant_is_object_path(handle)) {
      fail("desktop portal did not return a session handle");
      return;
    }
    session_ = handle;
    if (remoteDesktop_) {
      const std::string token = portalToken();
      GVariantBuilder options;
      optionsWithToken(token, options);
      g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(kKeyboardAndPointer));
      request(kRemoteDesktopInterface, "SelectDevices", token, g_variant_new("(oa{sv})", session_.c_str(), &options),
              &PortalOpening::selectSources);
    } else {
      selectSources(nullptr);
    }
  }

  void selectSources(GVariant*) {
    const std::string token = portalToken();
    GVariantBuilder options;
    optionsWithToken(token, options);
    g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(kMonitorSources));
    g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(FALSE));
    g_variant_builder_add(&options, "{sv}", "cursor_mode", g_variant_new_uint32(kEmbeddedCursor));
    request(kScreenCastInterface, "SelectSources", token, g_variant_new("(oa{sv})", session_.c_str(), &options),
            &PortalOpening::startSession);
  }

  void startSession(GVariant*) {
    const std::string token = portalToken();
    GVariantBuilder options;
    optionsWithToken(token, options);
    // The portal shows its dialog to the user here.
    request(startInterface(), "Start", token, g_variant_new("(osa{sv})", session_.c_str(), "", &options),
            &PortalOpening::started);
  }

  void started(GVariant* results) {
    VariantPtr streams(g_variant_lookup_value(results, "streams", G_VARIANT_TYPE("a(ua{sv})")));
    if (!streams) {
      fail("desktop portal did not return a screen stream");
      return;
    }
    if (g_variant_n_children(streams.get()) == 0) {
      fail("desktop portal returned an empty screen stream");
      return;
    }
    VariantPtr first(g_variant_get_child_value(streams.get(), 0));
    GVariant* properties = nullptr;
    g_variant_get(first.get(), "(u@a{sv})", &nodeId_, &properties);
    VariantPtr ownedProperties(properties);
    if (!g_variant_lookup(properties, "size", "(ii)", &width_, &height_)) width_ = height_ = 0;
    guint64 serial = 0;
    if (g_variant_lookup(properties, "pipewire-serial", "t", &serial)) pipewireSerial_ = serial;
    openPipeWireRemote();
  }

  void openPipeWireRemote() {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_dbus_connection_call_with_unix_fd_list(
        bus_.get(), kPortalName, kPortalPath, kScreenCastInterface, "OpenPipeWireRemote",
        g_variant_new("(oa{sv})", session_.c_str(), &options), G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, cancellable_.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto self = adopt(data);
          GUnixFDList* fds = nullptr;
          GError* error = nullptr;
          VariantPtr reply(
              g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), &fds, result, &error));
          FdListPtr ownedFds(fds);
          ErrorPtr ownedError(error);
          if (self->abandoned_) return;
          if (!reply) {
            self->fail(errorText(error, "desktop portal returned no PipeWire fd"));
            return;
          }
          gint32 index = -1;
          g_variant_get(reply.get(), "(h)", &index);
          GError* fdError = nullptr;
          const int fd = fds != nullptr ? g_unix_fd_list_get(fds, index, &fdError) : -1;
          ErrorPtr ownedFdError(fdError);
          if (fd < 0) {
            self->fail(errorText(fdError, "desktop portal returned no PipeWire fd"));
            return;
          }
          self->pipewireFd_ = fd;
          self->succeed();
        },
        hold());
  }

  // One call answered through a Request object: subscribed before the call,
  // so an answer sent at once is not missed.
  void request(const char* interface, const char* method, const std::string& token, GVariant* parameters,
               Next next) {
    next_ = next;
    callReturned_ = false;
    answered_ = false;
    answerCode_ = 2;
    answerResults_.reset();
    const char* uniqueName = g_dbus_connection_get_unique_name(bus_.get());
    expectedPath_ = portalRequestPath(uniqueName != nullptr ? uniqueName : "", token);
    subscription_ = g_dbus_connection_signal_subscribe(
        bus_.get(), kPortalName, kRequestInterface, "Response", expectedPath_.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           gpointer data) {
          auto* self = static_cast<PortalOpening*>(data);
          guint32 code = 2;
          GVariant* results = nullptr;
          if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
            g_variant_get(parameters, "(u@a{sv})", &code, &results);
          }
          self->answered(code, VariantPtr(results));
        },
        this, nullptr);
    g_dbus_connection_call(
        bus_.get(), kPortalName, kPortalPath, interface, method, parameters, G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto self = adopt(data);
          GError* error = nullptr;
          VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
          ErrorPtr owned(error);
          if (self->abandoned_) return;
          self->callReturned(reply.get(), error);
        },
        hold());
  }

  void callReturned(GVariant* reply, GError* error) {
    if (reply == nullptr) {
      endWait();
      callFailed(errorText(error, "desktop portal request failed"));
      return;
    }
    const char* handle = nullptr;
    g_variant_get(reply, "(&o)", &handle);
    if (expectedPath_ != handle) {
      endWait();
      fail("desktop portal returned an unexpected request handle");
      return;
    }
    callReturned_ = true;
    if (answered_) {
      conclude();
      return;
    }
    timer_ = g_timeout_add(
        state_->portal.requestTimeoutMs,
        [](gpointer data) {
          auto* self = static_cast<PortalOpening*>(data);
          self->timer_ = 0;
          self->endWait();
          self->fail("desktop portal request timed out");
          return G_SOURCE_REMOVE;
        },
        this);
  }

  void answered(guint32 code, VariantPtr results) {
    if (answered_) return;
    answered_ = true;
    answerCode_ = code;
    answerResults_ = std::move(results);
    if (callReturned_) conclude();
  }

  void conclude() {
    endWait();
    if (answerCode_ == 1) {
      fail("screen sharing was cancelled");
    } else if (answerCode_ != 0) {
      fail("screen sharing was denied");
    } else {
      // Code 0 came with its results: the signal's type was checked.
      VariantPtr results = std::move(answerResults_);
      (this->*next_)(results.get());
    }
  }

  void callFailed(const std::string& message) {
    const bool creating = session_.empty() && next_ == &PortalOpening::sessionCreated;
    if (creating && remoteDesktop_ &&
        std::any_of(std::begin(kMissingRemoteDesktop), std::end(kMissingRemoteDesktop),
                    [&](const char* sign) { return message.find(sign) != std::string::npos; })) {
      // View only: the pictures still come through ScreenCast.
      remoteDesktop_ = false;
      createSession();
      return;
    }
    fail(message);
  }

  void endWait() {
    if (subscription_ != 0 && bus_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
    subscription_ = 0;
    if (timer_ != 0) g_source_remove(timer_);
    timer_ = 0;
  }

  void closeOwnSession() {
    if (bus_ && !session_.empty()) sendSessionClose(bus_.get(), session_);
    session_.clear();
    if (pipewireFd_ >= 0) ::close(pipewireFd_);
    pipewireFd_ = -1;
    closeBus(std::move(bus_));
  }

  void fail(std::string message) {
    auto self = shared_from_this();
    endWait();
    closeOwnSession();
    finished();
    PortalOpenResult result;
    result.message = std::move(message);
    done_(std::move(result));
  }

  void succeed() {
    auto self = shared_from_this();
    PortalState& portal = state_->portal;
    portal.bus = std::move(bus_);
    portal.session = std::move(session_);
    portal.nodeId = nodeId_;
    portal.pipewireSerial = pipewireSerial_;
    portal.pipewireFd = std::exchange(pipewireFd_, -1);
    finished();
    PortalOpenResult result;
    result.ok = true;
    result.width = width_;
    result.height = height_;
    result.inputAvailable = remoteDesktop_;
    done_(std::move(result));
  }

  void finished() {
    auto& open = openings();
    auto entry = open.find(state_);
    if (entry != open.end() && entry->second.get() == this) open.erase(entry);
  }

  PluginState* state_;
  std::function<void(PortalOpenResult)> done_;
  CancellablePtr cancellable_;
  bool abandoned_ = false;
  DBusConnectionPtr bus_;
  bool remoteDesktop_ = true;
  std::string session_;
  guint32 nodeId_ = 0;
  guint64 pipewireSerial_ = 0;
  gint32 width_ = 0;
  gint32 height_ = 0;
  int pipewireFd_ = -1;

  // The request being waited for.
  Next next_ = nullptr;
  std::string expectedPath_;
  guint subscription_ = 0;
  guint timer_ = 0;
  bool callReturned_ = false;
  bool answered_ = false;
  guint32 answerCode_ = 2;
  VariantPtr answerResults_;
};

}  // namespace

void openPortalSession(PluginState& state, std::function<void(PortalOpenResult)> done) {
  stopPortal(state);
  auto opening = std::make_shared<PortalOpening>(state, std::move(done));
  openings()[&state] = opening;
  opening->start();
}

void stopPortal(PluginState& state) {
  auto& open = openings();
  if (auto entry = open.find(&state); entry != open.end()) {
    auto opening = std::move(entry->second);
    open.erase(entry);
    opening->abandon();
  }
  PortalState& portal = state.portal;
  if (portal.bus && !portal.session.empty()) sendSessionClose(portal.bus.get(), portal.session);
  if (portal.pipewireFd >= 0) ::close(portal.pipewireFd);
  portal.pipewireFd = -1;
  portal.session.clear();
  portal.nodeId = 0;
  portal.pipewireSerial = 0;
  closeBus(std::move(portal.bus));
}

std::string portalToken() {
  static std::atomic<unsigned long> counter{0};
  return "vessa_" + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1));
}

std::string portalRequestPath(const std::string& uniqueName, const std::string& token) {
  std::string sender = !uniqueName.empty() && uniqueName.front() == ':' ? uniqueName.substr(1) : uniqueName;
  std::replace(sender.begin(), sender.end(), '.', '_');
  return "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
}

}  // namespace vessa::runner
