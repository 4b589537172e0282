#include "data/keyring/key_store.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <mutex>
#include <utility>

#include "core/errors.h"
#include "core/gobject_ptr.h"
#include "core/worker_pool.h"
#include "data/keyring/secret_file_fallback.h"

namespace vessa {
namespace {

constexpr char keyAttribute[] = "key";

using SecretValuePtr = std::unique_ptr<SecretValue, ReleaseWith<secret_value_unref>>;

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

// Every Secret Service call of the process runs alone, with one context as
// the thread's default. GDBus queues the shared connection's callbacks there,
// each holding the connection; running them before and after every call lets
// a connection to a bus that went away be freed, so a later call can reach
// the bus anew.
class KeyringCall {
 public:
  KeyringCall() : lock_(mutex()) {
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

 private:
  static std::mutex& mutex() {
    static std::mutex shared;
    return shared;
  }
  std::unique_lock<std::mutex> lock_;
};

}  // namespace

// libsecret always talks over the process's shared session bus connection,
// which by default ends the process when the bus goes away; here it must not.
// Used only inside a KeyringCall.
struct SecretServiceKeyring::Connection {
  GObjectPtr<GDBusConnection> bus;
  GObjectPtr<SecretService> service;

  // Built in two steps so that a failure halfway is cleaned up by the destructor.
  static std::unique_ptr<Connection> open() {
    auto connection = std::make_unique<Connection>();
    connection->connect();
    return connection;
  }

  void connect() {
    GErrorPtr error;
    for (int attempt = 1;; ++attempt) {
      bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, outPtr(error)));
      if (bus == nullptr) throwKeyringError(error.get(), "connection", keyringUnavailableCode);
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
    service.reset(secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, nullptr, outPtr(error)));
    if (service == nullptr) throwKeyringError(error.get(), "connection", keyringUnavailableCode);
  }

  bool usable() const { return !g_dbus_connection_is_closed(bus.get()); }
};

SecretServiceKeyring::SecretServiceKeyring(std::string schemaName) : schemaName_(std::move(schemaName)) {}

SecretServiceKeyring::~SecretServiceKeyring() {
  KeyringCall call;
  connection_.reset();
}

template <class Operation>
auto SecretServiceKeyring::withService(const char* operationName, Operation operation) {
  KeyringCall call;
  if (connection_ && !connection_->usable()) connection_.reset();
  if (!connection_) connection_ = Connection::open();
  GErrorPtr error;
  const auto schema = schemaNamed(schemaName_);
  auto result = operation(connection_->service.get(), schema, outPtr(error));
  if (error != nullptr) {
    // The service may have restarted under us; the next call starts afresh.
    connection_.reset();
    throwKeyringError(error.get(), operationName);
  }
  return result;
}

std::optional<std::string> SecretServiceKeyring::read(const std::string& key) {
  return withService("lookup", [&](SecretService* service, const SecretSchema& schema, GError** error) {
    const GHashTablePtr attributes = attributesFor(schema, key);
    std::optional<std::string> value;
    const SecretValuePtr found(secret_service_lookup_sync(service, &schema, attributes.get(), nullptr, error));
    if (found != nullptr) {
      gsize length = 0;
      const gchar* data = secret_value_get(found.get(), &length);
      value.emplace(data, length);
    }
    return value;
  });
}

void SecretServiceKeyring::write(const std::string& key, const std::string& value) {
  withService("store", [&](SecretService* service, const SecretSchema& schema, GError** error) {
    const GHashTablePtr attributes = attributesFor(schema, key);
    const std::string label = "Vessa Link: " + key;
    const SecretValuePtr secret(secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
    return static_cast<bool>(secret_service_store_sync(service, &schema, attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                       label.c_str(), secret.get(), nullptr, error));
  });
}

void SecretServiceKeyring::remove(const std::string& key) {
  withService("clear", [&](SecretService* service, const SecretSchema& schema, GError** error) {
    const GHashTablePtr attributes = attributesFor(schema, key);
    // False with no error when there was nothing to remove.
    return static_cast<bool>(secret_service_clear_sync(service, &schema, attributes.get(), nullptr, error));
  });
}

std::shared_ptr<SecureKeyring> defaultSecureKeyring() {
  static const auto keyring = std::make_shared<SecretServiceKeyring>();
  return keyring;
}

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
