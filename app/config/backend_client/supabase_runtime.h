#pragma once

// Starts the hosted backend client, retrying until the client exists, and
// publishes when it is ready and when the stored session has been restored.
// Main loop only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/backend_client/backend_client.h"
#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/providers/listenable.h"

namespace vessa {

namespace detail {
struct SupabaseRuntimeState;
}

// What starting the client library hands back: the client, which exists as
// soon as the call returns, and the restoration of its stored session.
struct SupabaseInitialization {
  std::shared_ptr<BackendClient> client;
  Future<void> restored;
  // Reads the stored session again after a failed restoration; may be empty.
  std::function<Future<void>()> restoreAgain;
};

class SupabaseRuntime {
 public:
  // Throws when the client cannot be created.
  using Initializer = std::function<SupabaseInitialization()>;
  using Probe = std::function<void()>;

  static constexpr Duration kRestoreTimeout = seconds(12);
  static constexpr Duration kFirstRetryDelay = seconds(2);
  static constexpr Duration kMaxRetryDelay = seconds(30);

  SupabaseRuntime(Probe probe, Initializer initializer);
  // Started, ready with `client` and restored with success: what tests run
  // against.
  static std::unique_ptr<SupabaseRuntime> startedWith(std::shared_ptr<BackendClient> client);
  SupabaseRuntime(const SupabaseRuntime&) = delete;
  SupabaseRuntime& operator=(const SupabaseRuntime&) = delete;

  // Returns at once; only the first call starts anything.
  void start();
  Future<std::shared_ptr<BackendClient>> ready() const;
  // Completes when restoration finished, failed or timed out.
  Future<void> authRestored() const;
  // Null until the client library created the client; never throws.
  std::shared_ptr<BackendClient> clientOrNull() const noexcept;
  // Only ever turns true. Each keeps the runtime's state alive while held.
  std::shared_ptr<ValueNotifier<bool>> restoreSucceeded();
  // True after a failure other than the time-out, until a late success.
  std::shared_ptr<ValueNotifier<bool>> restoreFailed();
  // Why the stored sign-in could not be read (its keyring is locked or gone),
  // for the sign-in screen; none otherwise, and again once it was read.
  std::shared_ptr<ValueNotifier<std::optional<std::string>>> restoreProblem();
  // After a failed restoration, reads the stored session again (the keyring
  // asks to be unlocked). Completes when that read ended, either way; a
  // second call while one runs shares it. Nothing to do once restored.
  Future<void> retryRestore();

 private:
  // Shared with the start-up task and the late completion of a restoration,
  // which may outlive this object.
  std::shared_ptr<detail::SupabaseRuntimeState> state_;
};

struct SupabaseClientEnvironment {
  std::string projectUrl;
  std::string proxyUrl;
  std::string publishableKey;
};

// VESSA_BACKEND_URL, VESSA_BACKEND_PROXY_URL and VESSA_PUBLISHABLE_KEY, each
// defaulting to the local backend on this computer.
SupabaseClientEnvironment supabaseClientConfigFromEnvironment();

class PreferenceStore;

// The start-up of a client of the backend the environment names, its session
// kept in the keyring and `preferences`; not started yet.
std::shared_ptr<SupabaseRuntime> environmentSupabaseRuntime(std::shared_ptr<PreferenceStore> preferences);

class SupabaseRouteState;
class SupabaseFallbackClient;
class WebSocketChannel;

// The one route state of the process, from the environment's settings. It is
// process-wide on purpose: a route one request found bad is avoided by every
// later request, whichever client sends it.
std::shared_ptr<SupabaseRouteState> supabaseRouteState();
// The one HTTP client every backend request of the process goes through.
std::shared_ptr<SupabaseFallbackClient> supabaseHttpClient();
// The realtime client's WebSocket: routed like HTTP, pinging every 25 s.
std::shared_ptr<WebSocketChannel> supabaseRealtimeTransport(const std::string& url,
                                                            std::vector<std::pair<std::string, std::string>> headers);

}  // namespace vessa
