#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/async/future.h"
#include "core/async/task.h"
#include "core/providers/providers.h"
#include "core/text/json.h"

namespace vessa {

class AppDatabase;

// This host's side of telemetry forwarding: answers the signed requests
// that devices of the signed-in account drop into the inbox through the
// bridge command, calling the backend for them under this host's own
// session. Nothing reaches the backend unless the request's signature, user,
// target host, payload hash, procedure and every report pass. One pass over
// the inbox at a time and one backend call in flight at a time. Main loop
// only; file work runs on workers.
class ConnectionTelemetryHostInbox : public std::enable_shared_from_this<ConnectionTelemetryHostInbox> {
 public:
  // The signed-in user's id from the backend session; none when signed out.
  using UserId = std::function<std::optional<std::string>()>;
  // Calls a backend procedure by name; fails with the backend's error.
  using Rpc = std::function<Task<Json>(std::string name, Json params)>;
  // Whether the request file is still there (its bridge still waits).
  using RequestPresent = std::function<Task<bool>()>;

  static constexpr Duration kRpcWait = seconds(8);

  static std::shared_ptr<ConnectionTelemetryHostInbox> create(std::shared_ptr<AppDatabase> database,
                                                              std::filesystem::path directory, UserId userId,
                                                              Rpc rpc);
  ConnectionTelemetryHostInbox(const ConnectionTelemetryHostInbox&) = delete;
  ConnectionTelemetryHostInbox& operator=(const ConnectionTelemetryHostInbox&) = delete;

  const std::filesystem::path& directory() const { return directory_; }

  // Answers every pending request of the inbox. A call during a pass makes
  // that pass list the inbox once more.
  Task<void> process();
  // The answer object to one request.
  Task<Json> handle(Json request, RequestPresent stillPresent);
  // A pass finishes its current file and writes nothing more.
  void dispose() { disposed_ = true; }
  bool disposed() const { return disposed_; }
  bool rpcInFlight() const { return rpcInFlight_; }

 private:
  ConnectionTelemetryHostInbox(std::shared_ptr<AppDatabase> database, std::filesystem::path directory, UserId userId,
                               Rpc rpc);
  Task<void> processFile(std::string name);
  Task<Json> forward(Json requestId, std::string rpc, Json params, std::string userId);
  bool sameUser(const std::string& userId) const;

  std::shared_ptr<AppDatabase> database_;
  std::filesystem::path directory_;
  UserId userId_;
  Rpc rpc_;
  bool disposed_ = false;
  bool running_ = false;
  bool rerun_ = false;
  bool rpcInFlight_ = false;
};

// The inbox of this computer while it lives: it installs the bridge command
// and the private inbox in the home, waits for the backend client and
// watches the inbox. Without a home, python3 or a safe home it does nothing.
// The host-side project agent keeps it alive.
extern const Provider<const std::monostate> connectionTelemetryHostProvider;

}  // namespace vessa
