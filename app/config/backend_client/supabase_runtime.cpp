#include "config/backend_client/supabase_runtime.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "config/backend_client/session_storage.h"
#include "config/backend_client/supabase_client.h"
#include "config/backend_client/supabase_http_client.h"
#include "config/backend_client/supabase_inner_client_io.h"
#include "config/backend_client/supabase_realtime_socket_io.h"
#include "config/backend_client/supabase_route.h"
#include "config/backend_client/supabase_ws_route.h"
#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/async/task.h"
#include "core/text/text_trim.h"

namespace vessa {

namespace detail {

struct SupabaseRuntimeState {
  SupabaseRuntime::Probe probe;
  SupabaseRuntime::Initializer initializer;
  bool started = false;
  std::shared_ptr<BackendClient> client;
  Completer<std::shared_ptr<BackendClient>> supabaseReady;
  Completer<void> supabaseAuthRestored;
  ValueNotifier<bool> supabaseAuthRestoreSucceeded{false};
  ValueNotifier<bool> supabaseAuthRestoreFailed{false};
  ValueNotifier<std::optional<std::string>> supabaseAuthRestoreProblem{std::nullopt};
  std::function<Future<void>()> restoreAgain;
  std::optional<Future<void>> retrying;

  void completeReadyIfPossible() {
    if (client && !supabaseReady.isCompleted()) supabaseReady.complete(client);
  }

  void completeRestored(bool failed, bool succeeded) {
    if (succeeded) {
      supabaseAuthRestoreSucceeded.setValue(true);
      supabaseAuthRestoreFailed.setValue(false);
      supabaseAuthRestoreProblem.setValue(std::nullopt);
    }
    if (failed && !supabaseAuthRestoreSucceeded.value()) supabaseAuthRestoreFailed.setValue(true);
    supabaseAuthRestored.tryComplete();
  }

  // A failed restoration, also one that ended after its time-out: with the
  // keyring's reason when the stored session was there but out of reach.
  void failRestore(const std::exception_ptr& error) {
    if (const auto* keyring = errorAs<SecureStorageUnavailableException>(error)) {
      supabaseAuthRestoreProblem.setValue(secureStorageUnavailableMessageFor(*keyring));
    }
    completeRestored(true, false);
  }
};

}  // namespace detail

namespace {

using detail::SupabaseRuntimeState;

Duration nextRetryDelay(Duration current) {
  const auto doubled = seconds(2 * std::chrono::duration_cast<seconds>(current).count());
  return std::clamp<Duration>(doubled, SupabaseRuntime::kFirstRetryDelay, SupabaseRuntime::kMaxRetryDelay);
}

// Creates the client and starts restoring its session; the client is kept as
// soon as it exists so that readiness never waits for the network.
Future<void> beginInitialization(SupabaseRuntimeState& state) {
  SupabaseInitialization started = state.initializer();
  if (!started.client) throw StateError("the client library returned no client");
  state.client = started.client;
  state.restoreAgain = std::move(started.restoreAgain);
  return started.restored.valid() ? started.restored : Future<void>::fromValue();
}

// A restoration that outlasts its time-out still decides the outcome when it
// finally completes (a keyring prompt the user took long to answer); one that
// ends in time is also handled by the waiting attempt, the same way.
void settleWhenRestored(const Future<void>& restored, const std::shared_ptr<SupabaseRuntimeState>& state) {
  std::weak_ptr<SupabaseRuntimeState> weak = state;
  restored.onCompleteWith([weak](const Future<void>& done) {
    auto state = weak.lock();
    if (!state) return;
    state->completeReadyIfPossible();
    if (done.error()) {
      state->failRestore(done.error());
    } else {
      state->completeRestored(false, true);
    }
  });
}

Task<void> initializeSupabase(std::shared_ptr<SupabaseRuntimeState> state) {
  Duration retryDelay = SupabaseRuntime::kFirstRetryDelay;
  while (!state->supabaseReady.isCompleted()) {
    std::exception_ptr failure;
    bool timedOut = false;
    try {
      Future<void> restored = beginInitialization(*state);
      settleWhenRestored(restored, state);
      state->completeReadyIfPossible();
      co_await withTimeout(restored, SupabaseRuntime::kRestoreTimeout, "Supabase initialisation");
      state->completeReadyIfPossible();
      state->completeRestored(false, true);
      co_return;
    } catch (const TimeoutError&) {
      failure = std::current_exception();
      timedOut = true;
    } catch (...) {
      failure = std::current_exception();
    }
    state->completeReadyIfPossible();
    logLine("Supabase startup failed: " + describeError(failure));
    if (state->supabaseReady.isCompleted()) {
      if (timedOut) {
        state->completeRestored(false, false);
      } else {
        state->failRestore(failure);
      }
      co_return;
    }
    co_await sleep(retryDelay);
    retryDelay = nextRetryDelay(retryDelay);
  }
}

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string localBackendPublishableKey() {
  std::filesystem::path dataHome = environmentValue("XDG_DATA_HOME");
  if (dataHome.empty()) {
    const std::string home = environmentValue("HOME");
    if (home.empty()) return {};
    dataHome = std::filesystem::path(home) / ".local/share";
  }
  std::ifstream file(dataHome / "vessa-link-backend" / "publishable-key");
  std::string line;
  if (!file || !std::getline(file, line)) return {};
  return std::string(trimWhiteSpace(line));
}

}  // namespace

SupabaseRuntime::SupabaseRuntime(Probe probe, Initializer initializer)
    : state_(std::make_shared<SupabaseRuntimeState>()) {
  state_->probe = std::move(probe);
  state_->initializer = std::move(initializer);
}

std::unique_ptr<SupabaseRuntime> SupabaseRuntime::startedWith(std::shared_ptr<BackendClient> client) {
  auto runtime = std::make_unique<SupabaseRuntime>(nullptr, nullptr);
  auto& state = *runtime->state_;
  state.started = true;
  state.client = std::move(client);
  state.completeReadyIfPossible();
  state.completeRestored(false, true);
  return runtime;
}

void SupabaseRuntime::start() {
  if (state_->started) return;
  state_->started = true;
  if (state_->probe) state_->probe();
  spawn(initializeSupabase(state_), "Supabase start-up");
}

Future<std::shared_ptr<BackendClient>> SupabaseRuntime::ready() const { return state_->supabaseReady.future(); }

Future<void> SupabaseRuntime::authRestored() const { return state_->supabaseAuthRestored.future(); }

std::shared_ptr<BackendClient> SupabaseRuntime::clientOrNull() const noexcept { return state_->client; }

std::shared_ptr<ValueNotifier<bool>> SupabaseRuntime::restoreSucceeded() {
  return {state_, &state_->supabaseAuthRestoreSucceeded};
}

std::shared_ptr<ValueNotifier<bool>> SupabaseRuntime::restoreFailed() { return {state_, &state_->supabaseAuthRestoreFailed}; }

std::shared_ptr<ValueNotifier<std::optional<std::string>>> SupabaseRuntime::restoreProblem() {
  return {state_, &state_->supabaseAuthRestoreProblem};
}

Future<void> SupabaseRuntime::retryRestore() {
  auto& state = *state_;
  if (state.retrying) return *state.retrying;
  if (!state.supabaseAuthRestoreFailed.value() || !state.restoreAgain) return Future<void>::fromValue();
  if (state.client && state.client->currentSession()) {
    // Signed in on the form meanwhile: that session stands.
    state.completeRestored(false, true);
    return Future<void>::fromValue();
  }
  logLine("Reading the stored sign-in again");
  Future<void> again = state.restoreAgain();
  std::weak_ptr<SupabaseRuntimeState> weak = state_;
  Completer<void> settled;
  // Set first: a read that already ended runs the callback at once.
  state.retrying = settled.future();
  again.onCompleteWith([weak, settled](const Future<void>& done) mutable {
    if (auto state = weak.lock()) {
      state->retrying.reset();
      if (done.error()) {
        logFailure("backend start-up", "reading the stored sign-in again", done.error());
        state->failRestore(done.error());
      } else {
        state->completeRestored(false, true);
      }
    }
    settled.complete();
  });
  return settled.future();
}

SupabaseClientEnvironment supabaseClientConfigFromEnvironment() {
  SupabaseClientEnvironment config;
  config.projectUrl = environmentValue("VESSA_BACKEND_URL");
  if (config.projectUrl.empty()) config.projectUrl = "http://127.0.0.1:54321";
  while (config.projectUrl.size() > 1 && config.projectUrl.back() == '/') config.projectUrl.pop_back();
  config.proxyUrl = environmentValue("VESSA_BACKEND_PROXY_URL");
  if (config.proxyUrl.empty()) config.proxyUrl = config.projectUrl + "/sb";
  config.publishableKey = environmentValue("VESSA_PUBLISHABLE_KEY");
  if (config.publishableKey.empty()) config.publishableKey = localBackendPublishableKey();
  return config;
}

namespace {

const SupabaseClientEnvironment& processEnvironment() {
  static const SupabaseClientEnvironment environment = supabaseClientConfigFromEnvironment();
  return environment;
}

}  // namespace

std::shared_ptr<SupabaseRouteState> supabaseRouteState() {
  static const auto routes =
      std::make_shared<SupabaseRouteState>(processEnvironment().projectUrl, processEnvironment().proxyUrl);
  return routes;
}

std::shared_ptr<SupabaseFallbackClient> supabaseHttpClient() {
  static const auto client = std::make_shared<SupabaseFallbackClient>(supabaseRouteState(), createSupabaseInnerClient());
  return client;
}

std::shared_ptr<WebSocketChannel> supabaseRealtimeTransport(const std::string& url,
                                                            std::vector<std::pair<std::string, std::string>> headers) {
  return openSupabaseWebSocket(url, supabaseRealtimeConnector(std::move(headers)), supabaseRouteState());
}

std::shared_ptr<SupabaseRuntime> environmentSupabaseRuntime(std::shared_ptr<PreferenceStore> preferences) {
  auto initialize = [preferences = std::move(preferences)] {
    const auto& environment = processEnvironment();
    auto client = std::make_shared<SupabaseClient>(
        SupabaseClientConfig{environment.projectUrl, environment.publishableKey, supabaseRealtimeTransport},
        supabaseHttpClient(),
        supabaseAuthStorageOptions(environment.projectUrl, preferences));
    // The client exists before its first wait; restoring the stored session
    // goes on in the background.
    Future<void> restored = client->initialize().start();
    auto again = [weak = std::weak_ptr<SupabaseClient>(client)] {
      auto alive = weak.lock();
      return alive ? alive->initialize().start() : Future<void>::fromValue();
    };
    return SupabaseInitialization{client, std::move(restored), std::move(again)};
  };
  return std::make_shared<SupabaseRuntime>(
      [] { spawn(toTask(supabaseHttpClient()->probeDirectReachability()), "backend reachability probe"); },
      std::move(initialize));
}

}  // namespace vessa
