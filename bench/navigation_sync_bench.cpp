// Two installations of one account on the local backend: the time from
// one opening a session of a project with the navigation writer to the
// other's resolved navigation showing it, median over 50 runs (goal: under
// 200 ms on loopback).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <utility>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/backend_client/supabase_client.h"
#include "config/backend_client/supabase_http_client.h"
#include "config/backend_client/supabase_inner_client_io.h"
#include "config/backend_client/supabase_route.h"
#include "config/backend_client/supabase_runtime.h"
#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/text/json.h"
#include "core/providers/provider_container.h"
#include "core/text/uuid.h"
#include "data/keyring/key_store.h"
#include "data/keyring/secret_file_fallback.h"
#include "database/app_database.h"
#include "state/app_core/app_visibility.h"
#include "state/app_core/core_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/device_keys/device_key_providers.h"
#include "state/devices/own_device_report.h"
#include "state/navigation/active_navigation_writer.h"
#include "state/navigation/nav_context.h"
#include "state/navigation_sync/navigation_remote_sync.h"
#include "state/settings/device_preferences.h"
#include "state/sync/downlink_sync.h"
#include "backend_client.h"
#include "backend_program.h"
#include "bench_this_computer.h"

namespace vessa::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kEmail[] = "navigation@example.com";
// Used both in the project row posted to the backend and in the copy each installation stores, so
// they agree on the project's host.
constexpr char kHost[] = "bench-host";
// Bounds each single wait, not a whole run or the setup.
constexpr auto kWait = std::chrono::seconds(20);

// The installation's keyring: a benchmark has no desktop session to ask.
class MemoryKeyring final : public SecureKeyring {
 public:
  std::optional<std::string> read(const std::string& key) override {
    std::lock_guard lock(mutex_);
    const auto found = items_.find(key);
    // A missing key gives no value, which a caller can tell apart from a stored empty string.
    if (found == items_.end()) return std::nullopt;
    return found->second;
  }
  void write(const std::string& key, const std::string& value) override {
    std::lock_guard lock(mutex_);
    items_[key] = value;
  }
  void remove(const std::string& key) override {
    std::lock_guard lock(mutex_);
    items_.erase(key);
  }

 private:
  // Held by read, write and remove for their whole length; read copies the value out before
  // letting go.
  std::mutex mutex_;
  std::map<std::string, std::string> items_;
};

// True only when the future completed within kWait and without an error. The error is asked for
// only after completion, and a caller that needs the result reads it from its own copy of the
// future.
template <class T>
bool finish(EventLoop& loop, Future<T> future) {
  return spinUntil(loop, [&] { return future.isCompleted(); }, kWait) && !future.hasError();
}

// One installation of the account with its own directory, database and
// preferences, its navigation sync kept running as the application keeps it.
class Installation {
 public:
  Installation(EventLoop& loop, const BackendProgram& server, const std::string& label) : loop_(loop) {
    // mkdtemp replaces the X's in place, so it needs a writable string, and each installation gets
    // a directory of its own.
    std::string pattern = (std::filesystem::temp_directory_path() / "vessa-nav-bench-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    auto routes = std::make_shared<SupabaseRouteState>(server.url(), server.proxyUrl());
    client_ = std::make_shared<SupabaseClient>(
        SupabaseClientConfig{server.url(), server.publishableKey()},
        std::make_shared<SupabaseFallbackClient>(routes, createSupabaseInnerClient()), SupabaseAuthStorageOptions{});
    // Every root lies inside that directory, so the two installations share no files and one
    // removal clears them all.
    PathRoots roots;
    roots.applicationSupport = dir_ / "support";
    roots.config = dir_ / "config";
    roots.cache = dir_ / "cache";
    roots.temp = dir_ / "tmp";
    roots.home = dir_;
    // Local copies for the lambdas below to capture by value, so they do not depend on this
    // object's members.
    const auto file = dir_ / AppDatabase::fileName;
    const auto directory = dir_;
    container_ = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
        backendClientProvider.overrideWithValue(SupabaseRuntime::startedWith(client_)),
        pathProviderProvider.overrideWithValue(std::make_shared<const PathProvider>(PathProvider::withRoots(roots))),
        databaseProvider.overrideWith([file](Ref ref) {
          auto database = std::make_shared<AppDatabase>(file);
          // The callback holds its own reference, so the database outlives the container until the
          // spawned close is done with it. Nothing awaits that close here; the destructor turns
          // the loop for it.
          ref.onDispose([database] { spawn(AppDatabase::closeWhenStarted(database), "database close"); });
          return database;
        }),
        keyStoreProvider.overrideWithValue(std::make_shared<const KeyStore>(
            std::make_shared<LinuxSecretFallbackStore>([directory] { return directory / "secrets"; }),
            std::make_shared<MemoryKeyring>())),
        localDeviceIdentityProvider.overrideWithValue(
            std::make_shared<const LocalDeviceIdentity>(LocalDeviceIdentity{label, std::nullopt})),
        appVisibleProvider.overrideWithValue(std::make_shared<ValueNotifier<bool>>(true)),
    });
    // The callbacks do nothing. The subscriptions matter: held in watches_, they keep these
    // providers in use between the reads below.
    watches_.push_back(container_->listen(devicePreferencesProvider, [](const auto&, const auto&) {}));
    watches_.push_back(container_->listen(navigationSyncProvider, [](const auto&, const auto&) {}));
    watches_.push_back(container_->listen(navFinalProvider, [](const auto&, const auto&) {}));
  }
  ~Installation() {
    // The order matters: subscriptions go before the container they belong to, the container's
    // disposal starts the database close, the loop then turns until outside work is done, and only
    // after that are the files removed. The error code keeps a failed removal from throwing out of
    // the destructor.
    watches_.clear();
    container_.reset();
    spinUntil(loop_, [&] { return loop_.externalWork() == 0; }, kWait);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  // Each step needs the one before it: the code is looked up only once the request for it has
  // completed, and sync is waited for only after the code is verified. Returns false at the first
  // step that fails or times out.
  bool signIn(BackendClient& mail) {
    if (!finish(loop_, client_->initialize().start())) return false;
    if (!finish(loop_, client_->signInWithOtp(kEmail, true).start())) return false;
    const auto code = mail.lastCode(kEmail);
    if (!code || !finish(loop_, client_->verifyOtp(kEmail, *code).start())) return false;
    return spinUntil(loop_, [&] { return listening(); }, kWait);
  }
  // The first download is merged and the notices come in.
  bool listening() {
    const auto session = client_->currentSession();
    auto sync = container_->read(navigationSyncProvider);
    // The session is tested first because its user is read next. The sync must be active for that
    // same user, not merely subscribed, and no downlink pass may still be running, or the first
    // measured run would include start-up work.
    return session && sync->activeUserId() == session->userId && sync->isSubscribed() && !sync->bootstrapArmed() &&
           !container_->read(downlinkSyncProvider)->isRunning();
  }
  // The account's project as this installation has it once its rows came
  // down; here stored directly, as the measured path starts after that.
  bool adopt(const std::string& project) {
    // Needs a successful signIn before it, as the session is used without a check.
    const std::string user = client_->currentSession()->userId;
    auto database = container_->read(databaseProvider);
    auto stored = database->upsertProject({project, project, kHost, "/w/" + project, std::nullopt, std::nullopt}, user, true)
                      .start();
    if (!finish(loop_, stored)) return false;
    // Reads the project back: a completed write is not enough, the database must also count it as
    // this user's project.
    auto known = database->isAccountProject(user, project).start();
    return finish(loop_, known) && known.value();
  }
  // Hands back the started future without waiting, so the caller can watch the other installation
  // while the write is still under way.
  Future<void> record(const std::string& project, const std::string& session) {
    return container_->read(activeNavigationWriterProvider)->record(project, "agent", session).start();
  }
  bool shows(const std::string& project, const std::string& session) {
    const auto shown = container_->read(navFinalProvider);
    // The project is the same in every run, so after the first it is the session that tells a new
    // navigation from the previous one.
    return shown->activeProjectId == project && shown->selectedSessionId == session;
  }

 private:
  // Borrowed, and still turned in the destructor, so the loop must outlive the installation.
  EventLoop& loop_;
  std::filesystem::path dir_;
  std::shared_ptr<SupabaseClient> client_;
  std::unique_ptr<ProviderContainer> container_;
  std::vector<ProviderSubscription> watches_;
};

void BM_NavigationAcrossInstallations(benchmark::State& state) {
  // Declared before the loop, the mail client and the installations, so it is destroyed after them
  // and the backend is still held while they shut down.
  std::optional<BackendProgram> server;
  if (!startOrSkip(server, state)) return;
  EventLoop loop(std::make_shared<SystemClock>());
  BackendClient mail(*server);
  if (!mail.signIn(kEmail)) {
    state.SkipWithError(mail.failure().c_str());
    return;
  }
  Installation a(loop, *server, "a");
  Installation b(loop, *server, "b");
  // The first installation finishes signing in before the second asks for a code. Both use one
  // address, so each looks up its code before another is requested.
  if (!a.signIn(mail) || !b.signIn(mail)) {
    state.SkipWithError("an installation did not sign in and listen");
    return;
  }
  const std::string project = uuidV4();
  // A fresh id for each call of the benchmark, sent as an array of one row. The server gets the
  // project before either installation stores its copy under the same id.
  const Json rows = Json::array({Json{{"id", project}, {"machine_installation_id", kHost}, {"version", 1}}});
  if (!mail.call("POST", "/rest/v1/projects", toJsonText(rows), 201, {{"Prefer", "resolution=merge-duplicates"}})) {
    state.SkipWithError(mail.failure().substr(0, 300).c_str());
    return;
  }
  if (!a.adopt(project) || !b.adopt(project)) {
    state.SkipWithError(("the project did not reach both installations " + mail.failure()).c_str());
    return;
  }
  std::vector<double> millis;
  int run = 0;
  for (auto _ : state) {
    // A new id each run, s1, s2 and so on. With a repeated one the other installation would
    // already show it and the wait would end at once.
    const std::string session = "s" + std::to_string(++run);
    const auto start = Clock::now();
    auto recorded = a.record(project, session);
    // Waits for the other installation first, then for the writer's own future. The clock is read
    // after both, so a record that finishes later than the other side's view lengthens the
    // measured time.
    if (!spinUntil(loop, [&] { return b.shows(project, session); }, kWait) || !finish(loop, recorded)) {
      state.SkipWithError("the other installation did not follow");
      break;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    // The library takes seconds, while the list for the median holds milliseconds: 0.12 here
    // becomes 120 there.
    state.SetIterationTime(elapsed);
    millis.push_back(elapsed * 1000);
  }
  reportMedianAndMax(state, std::move(millis));
}

// Manual time makes the library report the measured spans instead of the loop's own duration, and
// the fixed count gives the median 50 samples when no run fails.
BENCHMARK(BM_NavigationAcrossInstallations)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessa::bench
