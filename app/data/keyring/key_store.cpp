#include "data/keyring/key_store.h"

// The collection and alias calls are marked unstable, though unchanged for years.
#define SECRET_API_SUBJECT_TO_CHANGE 1

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <utility>

#include "core/base/errors.h"
#include "core/memory/gobject_ptr.h"
#include "core/async/worker_pool.h"
#include "data/keyring/secret_file_fallback.h"

namespace vessa {
namespace {

constexpr char keyAttribute[] = "key";

using SecretValuePtr = std::unique_ptr<SecretValue, ReleaseWith<secret_value_unref>>;
using GVariantPtr = std::unique_ptr<GVariant, ReleaseWith<g_variant_unref>>;

std::string codeFor(const GError* error) {
  if (error->domain == SECRET_ERROR) {
    if (error->code == SECRET_ERROR_IS_LOCKED) return keyringLockedCode;
    if (error->code == SECRET_ERROR_NO_SUCH_OBJECT) return keyringMissingCode;
  } else if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        return keyringUnavailableCode;
      default:
        break;
    }
  } else if (error->domain == G_IO_ERROR) {
    if (error->code == G_IO_ERROR_CLOSED || error->code == G_IO_ERROR_CONNECTION_CLOSED ||
        error->code == G_IO_ERROR_NOT_CONNECTED || error->code == G_IO_ERROR_BROKEN_PIPE) {
      return keyringUnavailableCode;
    }
    // A dismissed unlock prompt.
    if (error->code == G_IO_ERROR_CANCELLED) return keyringLockedCode;
  }
  return keyringFailedCode;
}

// Secret Service messages name objects, never values.
[[noreturn]] void throwKeyringError(GError* error, std::string_view operation, std::string code = {}) {
  if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
  if (code.empty()) code = codeFor(error);
  std::string message = error->message ? error->message : "unknown error";
  throw PlatformError(std::move(code), std::move(message), "Secret Service " + std::string(operation));
}

GHashTablePtr attributesFor(const SecretSchema& schema, const std::string& key) {
  return GHashTablePtr(secret_attributes_build(&schema, keyAttribute, key.c_str(), nullptr));
}

SecretSchema schemaNamed(const std::string& name) {
  SecretSchema schema{};
  schema.name = name.c_str();
  schema.flags = SECRET_SCHEMA_NONE;
  schema.attributes[0] = {keyAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
  return schema;
}

void runQueued(GMainContext* context) {
  while (g_main_context_iteration(context, FALSE)) {
  }
}

// How often a waiting call looks at its stop flag and its bus, and how long a
// cancelled call may take to wind down before it is given up on.
constexpr auto checkInterval = std::chrono::milliseconds(200);
constexpr auto windDownBound = std::chrono::milliseconds(500);

// Where an asynchronous call's result lands. The callback holds it too, so a
// call given up on can still complete later, on a later call's context run.
struct Completion {
  GObjectPtr<GAsyncResult> result;
};

void onCompleted(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<Completion>> completion(static_cast<std::shared_ptr<Completion>*>(data));
  (*completion)->result.reset(G_ASYNC_RESULT(g_object_ref(result)));
}

using StartCall = std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>;

// Every Secret Service call of the process runs alone, with one context as
// the thread's default. GDBus queues the shared connection's callbacks there,
// each holding the connection; running them before and after every call lets
// a connection to a bus that went away be freed, so a later call can reach
// the bus anew.
class KeyringCall {
 public:
  explicit KeyringCall(std::shared_ptr<std::atomic<bool>> stopped) : lock_(mutex()), stopped_(std::move(stopped)) {
    g_main_context_push_thread_default(context());
    runQueued(context());
  }
  ~KeyringCall() {
    runQueued(context());
    g_main_context_pop_thread_default(context());
  }
  KeyringCall(const KeyringCall&) = delete;
  KeyringCall& operator=(const KeyringCall&) = delete;

  static GMainContext* context() {
    static GMainContext* const shared = g_main_context_new();
    return shared;
  }

  void failIfStopped(std::string_view operation) const {
    if (stopped_->load()) throw PlatformError(keyringUnavailableCode, stoppedMessage, describe(operation));
  }

  // Starts an asynchronous call with a cancellable of its own and waits for
  // its result. A stop or a closed `bus` cancels it (the cancel runs here,
  // where libsecret's handlers expect it); one that has not ended soon after
  // is left behind and fails.
  GObjectPtr<GAsyncResult> wait(std::string_view operation, GDBusConnection* bus, const StartCall& start) {
    failIfStopped(operation);
    GObjectPtr<GCancellable> cancellable(g_cancellable_new());
    auto completion = std::make_shared<Completion>();
    start(cancellable.get(), onCompleted, new std::shared_ptr<Completion>(completion));
    // Wakes the wait to look again; stop() also wakes it at once.
    const auto tick = attachTimeout(checkInterval, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    std::optional<std::string> cancelled;
    bool givenUp = false;
    GSourcePtr windDown;
    while (completion->result == nullptr && !givenUp) {
      if (!cancelled) {
        if (stopped_->load()) {
          cancelled = stoppedMessage;
        } else if (bus != nullptr && g_dbus_connection_is_closed(bus)) {
          cancelled = "The session bus connection closed while the keyring was asked";
        }
        if (cancelled) {
          g_cancellable_cancel(cancellable.get());
          windDown = attachTimeout(windDownBound, [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
          }, &givenUp);
          continue;
        }
      }
      g_main_context_iteration(context(), TRUE);
    }
    if (cancelled) throw PlatformError(keyringUnavailableCode, *cancelled, describe(operation));
    return std::move(completion->result);
  }

  static void wakeUp() { g_main_context_wakeup(context()); }

 private:
  static GSourcePtr attachTimeout(std::chrono::milliseconds after, GSourceFunc fired, gpointer data) {
    GSourcePtr source(g_timeout_source_new(static_cast<guint>(after.count())));
    g_source_set_callback(source.get(), fired, data, nullptr);
    g_source_attach(source.get(), context());
    return source;
  }

  static constexpr char stoppedMessage[] = "The application is quitting";

  static std::string describe(std::string_view operation) { return "Secret Service " + std::string(operation); }

  static std::mutex& mutex() {
    static std::mutex shared;
    return shared;
  }
  std::unique_lock<std::mutex> lock_;
  std::shared_ptr<std::atomic<bool>> stopped_;
};

// A GError that is not there makes no error; one that is, a keyring error.
void throwIfFailed(GErrorPtr& error, std::string_view operation, std::string code = {}) {
  if (error != nullptr) throwKeyringError(error.get(), operation, std::move(code));
}

bool isDismissal(const GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

constexpr char defaultAlias[] = "default";

// The collection the default alias names; empty when it names none ("/")
// or when the call failed, with `error` set.
std::string defaultCollectionPath(KeyringCall& call, SecretService* service, GDBusConnection* bus,
                                  std::string_view operation, GError** error) {
  auto alias = call.wait(operation, bus, [&](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
    secret_service_read_alias_dbus_path(service, defaultAlias, cancellable, ready, data);
  });
  const GlibString path(secret_service_read_alias_dbus_path_finish(service, alias.get(), error));
  if (*error != nullptr || path == nullptr || std::string_view(path.get()) == "/") return {};
  return path.get();
}

// libsecret would create a missing default collection itself, but it reports
// a declined creation prompt as an unrelated failure; asked here, a declined
// prompt answers "/". The default collection's path; empty when it is still
// missing: with `error` set when the call failed, else because the user declined.
std::string createDefaultCollectionIfMissing(KeyringCall& call, SecretService* service, GDBusConnection* bus,
                                             std::string_view operation, GError** error) {
  auto existing = defaultCollectionPath(call, service, bus, operation, error);
  if (*error != nullptr || !existing.empty()) return existing;
  const GHashTablePtr properties(
      g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, reinterpret_cast<GDestroyNotify>(g_variant_unref)));
  g_hash_table_insert(properties.get(), const_cast<char*>("org.freedesktop.Secret.Collection.Label"),
                      g_variant_ref_sink(g_variant_new_string("Default keyring")));
  auto created = call.wait(operation, bus, [&](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
    secret_service_create_collection_dbus_path(service, properties.get(), defaultAlias, SECRET_COLLECTION_CREATE_NONE,
                                               cancellable, ready, data);
  });
  const GlibString collection(secret_service_create_collection_dbus_path_finish(service, created.get(), error));
  if (*error != nullptr || collection == nullptr || std::string_view(collection.get()) == "/") return {};
  return collection.get();
}

// Whether the collection at `path` is locked, read from the keyring itself
// rather than from libsecret's cached proxies, which may be older.
// std::nullopt with `error` set when the call failed.
std::optional<bool> collectionLocked(KeyringCall& call, SecretService* service, GDBusConnection* bus,
                                     const std::string& path, std::string_view operation, GError** error) {
  auto got = call.wait(operation, bus, [&](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
    g_dbus_connection_call(bus, g_dbus_proxy_get_name(G_DBUS_PROXY(service)), path.c_str(),
                           "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable, ready, data);
  });
  const GVariantPtr reply(g_dbus_connection_call_finish(bus, got.get(), error));
  if (reply == nullptr) return std::nullopt;
  const GVariantPtr value(g_variant_get_child_value(reply.get(), 0));
  const GVariantPtr locked(g_variant_get_variant(value.get()));
  if (!g_variant_is_of_type(locked.get(), G_VARIANT_TYPE_BOOLEAN)) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA,
                        "The keyring gave no locked state for its default collection");
    return std::nullopt;
  }
  return g_variant_get_boolean(locked.get()) != FALSE;
}

constexpr char unreachedMessage[] = "The keyring cannot be reached";

// Readiness calls name only the three states a user can act on: a failure
// that says nothing of the collection counts as `otherwise`.
[[noreturn]] void throwReadinessError(GError* error, std::string_view operation, std::string_view what,
                                      std::string otherwise) {
  if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
  auto code = codeFor(error);
  if (code != keyringUnavailableCode) code = std::move(otherwise);
  std::string message(code == keyringUnavailableCode ? unreachedMessage : what);
  if (error->message != nullptr) message.append(": ").append(error->message);
  throw PlatformError(std::move(code), std::move(message), "Secret Service " + std::string(operation));
}

// When every item matching `attributes` is locked, asks the keyring to unlock
// them, which shows its password prompt. Throws KeyringValueUnreadable when
// they stay locked; false with `error` set when the search failed.
bool unlockOnlyLockedMatches(KeyringCall& call, SecretService* service, GDBusConnection* bus,
                             const SecretSchema& schema, GHashTable* attributes, GError** error) {
  auto searched = call.wait("lookup", bus, [&](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
    secret_service_search_for_dbus_paths(service, &schema, attributes, cancellable, ready, data);
  });
  char** unlockedPaths = nullptr;
  char** lockedPaths = nullptr;
  const bool searchedOk =
      secret_service_search_for_dbus_paths_finish(service, searched.get(), &unlockedPaths, &lockedPaths, error);
  const GlibStrv unlocked(unlockedPaths);
  const GlibStrv locked(lockedPaths);
  if (!searchedOk) return false;
  const auto none = [](const GlibStrv& paths) { return paths == nullptr || paths.get()[0] == nullptr; };
  if (!none(unlocked) || none(locked)) return true;
  auto done = call.wait("unlock", bus, [&](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
    secret_service_unlock_dbus_paths(service, const_cast<const char**>(locked.get()), cancellable, ready, data);
  });
  char** nowUnlockedPaths = nullptr;
  GErrorPtr unlockError;
  const int count = secret_service_unlock_dbus_paths_finish(service, done.get(), &nowUnlockedPaths, outPtr(unlockError));
  const GlibStrv nowUnlocked(nowUnlockedPaths);
  if (count > 0) return true;
  // Whatever stopped the unlock (a dismissed prompt, no prompter to ask
  // with), the value is there and locked.
  std::string message = "The keyring holding it is locked";
  if (unlockError != nullptr) {
    if (g_dbus_error_is_remote_error(unlockError.get())) g_dbus_error_strip_remote_error(unlockError.get());
    if (unlockError->message != nullptr) message += ": " + std::string(unlockError->message);
  }
  throw KeyringValueUnreadable(keyringLockedCode, std::move(message), "Secret Service unlock");
}

// Inside a catch block of a readiness call: the connection's own failures
// ("Cannot autolaunch D-Bus ...") read as the keyring being out of reach.
[[noreturn]] void rethrowForReadiness(const PlatformError& error) {
  if (error.code() == keyringUnavailableCode && error.details() == "Secret Service connection") {
    throw PlatformError(keyringUnavailableCode, std::string(unreachedMessage) + ": " + error.message(),
                        error.details());
  }
  throw;
}

}  // namespace

void SecureKeyring::checkKeyring() { throw PlatformError(keyringUnavailableCode, "This keyring cannot be checked"); }

void SecureKeyring::prepareKeyring() {
  throw PlatformError(keyringUnavailableCode, "This keyring cannot be prepared");
}

// libsecret always talks over the process's shared session bus connection,
// which by default ends the process when the bus goes away; here it must not.
// Used only inside a KeyringCall.
struct SecretServiceKeyring::Connection {
  GObjectPtr<GDBusConnection> bus;
  GObjectPtr<SecretService> service;

  // Built in two steps so that a failure halfway is cleaned up by the destructor.
  static std::unique_ptr<Connection> open(KeyringCall& call) {
    auto connection = std::make_unique<Connection>();
    connection->connect(call);
    return connection;
  }

  void connect(KeyringCall& call) {
    GErrorPtr error;
    for (int attempt = 1;; ++attempt) {
      auto got = call.wait("connection", nullptr, [](GCancellable* cancellable, GAsyncReadyCallback done,
                                                     gpointer data) { g_bus_get(G_BUS_TYPE_SESSION, cancellable, done, data); });
      bus.reset(g_bus_get_finish(got.get(), outPtr(error)));
      throwIfFailed(error, "connection", keyringUnavailableCode);
      g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
      if (!g_dbus_connection_is_closed(bus.get())) break;
      // A dead connection lingers until its queued callbacks have run.
      bus.reset();
      runQueued(KeyringCall::context());
      if (attempt == 3) {
        throw PlatformError(keyringUnavailableCode, "The session bus connection is closed",
                            "Secret Service connection");
      }
    }
    auto opened = call.wait("connection", bus.get(), [](GCancellable* cancellable, GAsyncReadyCallback done,
                                                         gpointer data) {
      secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, cancellable, done, data);
    });
    service.reset(secret_service_open_finish(opened.get(), outPtr(error)));
    throwIfFailed(error, "connection", keyringUnavailableCode);
  }

  bool usable() const { return !g_dbus_connection_is_closed(bus.get()); }
};

SecretServiceKeyring::SecretServiceKeyring(std::string schemaName)
    : schemaName_(std::move(schemaName)), stopped_(std::make_shared<std::atomic<bool>>(false)) {}

SecretServiceKeyring::~SecretServiceKeyring() {
  KeyringCall call(stopped_);
  connection_.reset();
}

void SecretServiceKeyring::stop() {
  stopped_->store(true);
  KeyringCall::wakeUp();
}

template <class Operation>
auto SecretServiceKeyring::withService(const char* operationName, Operation operation) {
  KeyringCall call(stopped_);
  call.failIfStopped(operationName);
  try {
    if (connection_ && !connection_->usable()) connection_.reset();
    if (!connection_) connection_ = Connection::open(call);
    GErrorPtr error;
    auto result = operation(call, *connection_, outPtr(error));
    if (error != nullptr) {
      if (isDismissal(error.get())) dismissedPromptCode_ = codeFor(error.get());
      throwKeyringError(error.get(), operationName);
    }
    return result;
  } catch (...) {
    // The service may have restarted under us; the next call starts afresh.
    connection_.reset();
    throw;
  }
}

std::optional<std::string> SecretServiceKeyring::read(const std::string& key) {
  return withService("lookup", [&](KeyringCall& call, Connection& connection, GError** error) {
    const auto schema = schemaNamed(schemaName_);
    const GHashTablePtr attributes = attributesFor(schema, key);
    std::optional<std::string> value;
    // A lookup reads a match it could not unlock as nothing at all, which
    // would sign a user out of an account their locked keyring still holds.
    if (!unlockOnlyLockedMatches(call, connection.service.get(), connection.bus.get(), schema, attributes.get(),
                                 error)) {
      return value;
    }
    auto done = call.wait("lookup", connection.bus.get(), [&](GCancellable* cancellable, GAsyncReadyCallback ready,
                                                             gpointer data) {
      secret_service_lookup(connection.service.get(), &schema, attributes.get(), cancellable, ready, data);
    });
    const SecretValuePtr found(secret_service_lookup_finish(connection.service.get(), done.get(), error));
    if (found != nullptr) {
      gsize length = 0;
      const gchar* data = secret_value_get(found.get(), &length);
      value.emplace(data, length);
    }
    return value;
  });
}

void SecretServiceKeyring::write(const std::string& key, const std::string& value) {
  withService("store", [&](KeyringCall& call, Connection& connection, GError** error) {
    if (dismissedPromptCode_) {
      throw PlatformError(*dismissedPromptCode_,
                          "A keyring prompt was dismissed; the keyring is asked again at the next start",
                          "Secret Service store");
    }
    if (createDefaultCollectionIfMissing(call, connection.service.get(), connection.bus.get(), "store", error)
            .empty()) {
      if (*error != nullptr) return false;
      dismissedPromptCode_ = keyringMissingCode;
      throw PlatformError(keyringMissingCode, "The prompt to create the default keyring was dismissed",
                          "Secret Service store");
    }
    const auto schema = schemaNamed(schemaName_);
    const GHashTablePtr attributes = attributesFor(schema, key);
    const std::string label = "Vessa Link: " + key;
    const SecretValuePtr secret(secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
    auto done = call.wait("store", connection.bus.get(), [&](GCancellable* cancellable, GAsyncReadyCallback ready,
                                                            gpointer data) {
      secret_service_store(connection.service.get(), &schema, attributes.get(), SECRET_COLLECTION_DEFAULT,
                           label.c_str(), secret.get(), cancellable, ready, data);
    });
    return static_cast<bool>(secret_service_store_finish(connection.service.get(), done.get(), error));
  });
}

void SecretServiceKeyring::remove(const std::string& key) {
  withService("clear", [&](KeyringCall& call, Connection& connection, GError** error) {
    const auto schema = schemaNamed(schemaName_);
    const GHashTablePtr attributes = attributesFor(schema, key);
    auto done = call.wait("clear", connection.bus.get(), [&](GCancellable* cancellable, GAsyncReadyCallback ready,
                                                            gpointer data) {
      secret_service_clear(connection.service.get(), &schema, attributes.get(), cancellable, ready, data);
    });
    // False with no error when there was nothing to remove.
    return static_cast<bool>(secret_service_clear_finish(connection.service.get(), done.get(), error));
  });
}

void SecretServiceKeyring::checkKeyring() try {
  withService("check", [&](KeyringCall& call, Connection& connection, GError** error) {
    const auto path = defaultCollectionPath(call, connection.service.get(), connection.bus.get(), "check", error);
    if (*error != nullptr) {
      throwReadinessError(*error, "check", "The keyring did not say which collection is its default",
                          keyringUnavailableCode);
    }
    if (path.empty()) {
      throw PlatformError(keyringMissingCode, "The keyring has no default collection", "Secret Service check");
    }
    const auto locked = collectionLocked(call, connection.service.get(), connection.bus.get(), path, "check", error);
    if (!locked) {
      // The alias may name a collection that was deleted since.
      const bool gone = g_error_matches(*error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
                        g_error_matches(*error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
      throwReadinessError(*error, "check", "The keyring did not say whether its default collection is locked",
                          gone ? keyringMissingCode : keyringUnavailableCode);
    }
    if (*locked) {
      throw PlatformError(keyringLockedCode, "The keyring's default collection is locked", "Secret Service check");
    }
    return true;
  });
} catch (const PlatformError& error) {
  rethrowForReadiness(error);
}

void SecretServiceKeyring::prepareKeyring() try {
  {
    // Forgotten even when the keyring does not answer now: the user asked for
    // the prompt, so writes after the keyring comes back may ask again.
    KeyringCall call(stopped_);
    dismissedPromptCode_.reset();
  }
  withService("prepare", [&](KeyringCall& call, Connection& connection, GError** error) {
    auto* service = connection.service.get();
    auto* bus = connection.bus.get();
    const auto path = createDefaultCollectionIfMissing(call, service, bus, "prepare", error);
    if (*error != nullptr) {
      if (isDismissal(*error)) dismissedPromptCode_ = keyringMissingCode;
      throwReadinessError(*error, "prepare", "The keyring could not create its default collection",
                          keyringMissingCode);
    }
    if (path.empty()) {
      dismissedPromptCode_ = keyringMissingCode;
      throw PlatformError(keyringMissingCode,
                          "The default keyring was not created: its prompt was dismissed or could not be shown",
                          "Secret Service prepare");
    }
    const auto locked = collectionLocked(call, service, bus, path, "prepare", error);
    if (!locked) {
      throwReadinessError(*error, "prepare", "The keyring did not say whether its default collection is locked",
                          keyringUnavailableCode);
    }
    if (!*locked) return true;
    const char* paths[] = {path.c_str(), nullptr};
    auto done = call.wait("prepare", bus, [&](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
      secret_service_unlock_dbus_paths(service, paths, cancellable, ready, data);
    });
    char** unlockedPaths = nullptr;
    GErrorPtr unlockError;
    const int count = secret_service_unlock_dbus_paths_finish(service, done.get(), &unlockedPaths, outPtr(unlockError));
    const GlibStrv unlocked(unlockedPaths);
    if (count > 0) return true;
    if (unlockError == nullptr || isDismissal(unlockError.get())) {
      dismissedPromptCode_ = keyringLockedCode;
      throw PlatformError(keyringLockedCode,
                          "The default keyring stayed locked: its password prompt was dismissed or could not be shown",
                          "Secret Service prepare");
    }
    throwReadinessError(unlockError.get(), "prepare", "The keyring could not unlock its default collection",
                        keyringLockedCode);
  });
} catch (const PlatformError& error) {
  rethrowForReadiness(error);
}

namespace {

std::shared_ptr<SecretServiceKeyring> defaultServiceKeyring() {
  static const auto keyring = std::make_shared<SecretServiceKeyring>();
  return keyring;
}

}  // namespace

std::shared_ptr<SecureKeyring> defaultSecureKeyring() { return defaultServiceKeyring(); }

void stopDefaultSecureKeyring() { defaultServiceKeyring()->stop(); }

std::optional<std::string> readPresent(SecureKeyring& keyring, const std::string& key) {
  auto value = keyring.read(key);
  if (value == keyringResetSentinel) return std::nullopt;
  return value;
}

namespace {

std::string stagingKeyFor(const std::string& key) { return key + ".__device_bound_v1"; }

// Moves a legacy-class entry into the current class through a staging entry,
// so an interruption at any point leaves the value readable somewhere.
std::optional<std::string> readAndMigrate(SecureKeyring& current, SecureKeyring& legacy, const std::string& key) {
  const auto staging = stagingKeyFor(key);
  if (auto value = readPresent(current, key)) {
    current.remove(staging);
    return value;
  }
  auto staged = readPresent(current, staging);
  auto old = readPresent(legacy, key);
  if (!staged && !old) return std::nullopt;
  std::string value = staged ? *staged : *old;
  current.write(staging, value);
  if (readPresent(current, staging) != value) throw StateError("Secure storage migration staging failed.");
  legacy.remove(key);
  current.write(key, value);
  if (readPresent(current, key) != value) throw StateError("Secure storage migration verification failed.");
  current.remove(staging);
  return value;
}

struct Keyrings {
  std::shared_ptr<LinuxSecretFallbackStore> fallback;
  std::shared_ptr<SecureKeyring> current;
  std::shared_ptr<SecureKeyring> legacy;
};

Task<std::optional<std::string>> readThrough(Keyrings keyrings, std::string key) {
  if (keyrings.fallback) {
    auto result = co_await keyrings.fallback->readSecure(std::move(key), keyrings.current);
    co_return std::move(result.value);
  }
  auto job = [keyrings, key = std::move(key)] { return readAndMigrate(*keyrings.current, *keyrings.legacy, key); };
  co_return co_await WorkerPool::shared().run(std::move(job));
}

Task<void> writeThrough(Keyrings keyrings, std::string key, std::string value) {
  if (keyrings.fallback) {
    co_await keyrings.fallback->writeSecure(std::move(key), std::move(value), keyrings.current);
    co_return;
  }
  auto job = [keyrings, key = std::move(key), value = std::move(value)] {
    readAndMigrate(*keyrings.current, *keyrings.legacy, key);
    keyrings.current->write(key, value);
    if (readPresent(*keyrings.current, key) != value) throw StateError("Secure storage verification failed.");
  };
  co_await WorkerPool::shared().run(std::move(job));
}

Task<void> removeThrough(Keyrings keyrings, std::string key) {
  if (keyrings.fallback) {
    co_await keyrings.fallback->deleteSecure(std::move(key), keyrings.current);
    co_return;
  }
  auto job = [keyrings, key = std::move(key)] {
    const auto staging = stagingKeyFor(key);
    keyrings.current->remove(key);
    keyrings.legacy->remove(key);
    keyrings.current->remove(staging);
    keyrings.legacy->remove(staging);
  };
  co_await WorkerPool::shared().run(std::move(job));
}

}  // namespace

KeyStore::KeyStore() : KeyStore(defaultLinuxSecretFallback(), defaultSecureKeyring()) {}

KeyStore::KeyStore(std::shared_ptr<LinuxSecretFallbackStore> fallback, std::shared_ptr<SecureKeyring> keyring)
    : KeyStore(std::move(fallback), std::move(keyring), nullptr) {
  if (!fallback_) throw ArgumentError("KeyStore needs a fallback store, or withoutFallback");
}

KeyStore::KeyStore(std::shared_ptr<LinuxSecretFallbackStore> fallback, std::shared_ptr<SecureKeyring> keyring,
                   std::shared_ptr<SecureKeyring> legacyKeyring)
    : fallback_(std::move(fallback)), keyring_(std::move(keyring)), legacyKeyring_(std::move(legacyKeyring)) {
  if (!keyring_) throw ArgumentError("KeyStore needs a keyring");
}

KeyStore KeyStore::withoutFallback(std::shared_ptr<SecureKeyring> current, std::shared_ptr<SecureKeyring> legacy) {
  if (!legacy) throw ArgumentError("KeyStore without a fallback store needs the legacy keyring class");
  return KeyStore(nullptr, std::move(current), std::move(legacy));
}

Task<std::optional<std::string>> KeyStore::read(std::string name) const {
  return readThrough({fallback_, keyring_, legacyKeyring_}, keyFor(name));
}

Task<void> KeyStore::write(std::string name, std::string value) const {
  return writeThrough({fallback_, keyring_, legacyKeyring_}, keyFor(name), std::move(value));
}

Task<void> KeyStore::remove(std::string name) const {
  return removeThrough({fallback_, keyring_, legacyKeyring_}, keyFor(name));
}

}  // namespace vessa
