/*
 * Decides whether a signed-in user's chats are read over the legacy route or from PostgreSQL
 * snapshots, and serves those snapshots as a chat stream. The device's row becomes a policy, the
 * policy with the account and build becomes a permission, and the permission with the stored
 * switch becomes the route. These steps are providers that watch one another, so a sign-out or a
 * changed row runs down the chain. Until policy and switch have settled, the answer is legacy. The
 * connection opens only while the route is postgres, is shared by the chat streams, and closes
 * when its provider is disposed.
 */
#include "state/chat/chat_data_route.h"

#include "core/async/async.h"
#include "core/base/log.h"
#include "data/preferences/preference_store.h"
#include "database/app_database.h"
#include "domain/chat/chat_render_codec.h"
#include "services/host_data/host_data_experiment.h"
#include "state/app_core/app_visibility.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/hosts/hosts_provider.h"

namespace vessa {
namespace {

constexpr std::int64_t kFirstRouteBuild = 261;

// No value yet and signed out both give an empty id, so callers test one thing. Used as a
// selector, it lets them rebuild on a changed id and not on other account details.
std::string signedInUserId(const AsyncValue<std::optional<AuthUser>>& user) {
  const auto* value = user.valueOrNull();
  return value && *value ? (*value)->id : std::string();
}

template <class T>
Stream<T> silentStream() {
  return StreamController<T>().stream();
}

}  // namespace

std::string_view deviceDataRouteName(DeviceDataRoute route) {
  return route == DeviceDataRoute::postgres ? "postgres" : "legacy";
}

// A revoked device is held to legacy whatever its row asks for; a missing row gives the defaults,
// build 261 and legacy.
DeviceDataRoutePolicy deviceDataRoutePolicyOf(const AccountDeviceRow* row) {
  if (!row) return {};
  return {.minimumBuild = row->dataRouteMinBuild, .route = row->revokedAt ? "legacy" : row->dataRoute};
}

bool chatPostgresAllowedFor(const std::optional<DeviceDataRoutePolicy>& policy,
                            const std::optional<std::string>& userId, std::string_view experimentAccountId,
                            std::int64_t build) {
  if (!policy || policy->route != "postgres" || !userId || userId->empty()) return false;
  if (experimentAccountId.empty() || *userId != experimentAccountId) return false;
  // Both floors count: with a policy minimum of 100, build 260 still fails against 261, and with a
  // minimum of 270, build 264 fails.
  return build >= kFirstRouteBuild && build >= policy->minimumBuild;
}

std::shared_ptr<const std::string> buildExperimentAccountId(Ref) {
  return std::make_shared<const std::string>(hostDataExperimentAccountId());
}

Stream<DeviceDataRoutePolicy> watchDeviceDataRoutePolicy(Ref ref) {
  const std::string userId = ref.watch(authUserProvider.select(signedInUserId));
  if (userId.empty()) return Stream<DeviceDataRoutePolicy>::fromValues({DeviceDataRoutePolicy{}});
  // Loading until the installation id settles, which rebuilds this.
  const auto installation = ref.watch(installationIdProvider);
  if (!installation.hasValue()) return silentStream<DeviceDataRoutePolicy>();
  const std::string installationId = installation.requireValue();
  return ref.watch(databaseProvider)->watchDevices().map([userId, installationId](const auto& rows) {
    for (const auto& row : rows) {
      // Both ids must match: another account's row for this installation, or this user's row for
      // another device, decides nothing here.
      if (row.userId == userId && row.installationId == installationId) return deviceDataRoutePolicyOf(&row);
    }
    return deviceDataRoutePolicyOf(nullptr);
  });
}

std::shared_ptr<const bool> buildChatPostgresAllowed(Ref ref) {
  const auto policy = ref.watch(deviceDataRoutePolicyProvider);
  const std::string userId = ref.watch(authUserProvider.select(signedInUserId));
  std::optional<DeviceDataRoutePolicy> settled;
  // A policy that is loading, even with an older value kept, counts as absent, and an absent
  // policy refuses the route.
  if (!policy.isLoading() && policy.hasValue()) settled = policy.requireValue();
  return std::make_shared<const bool>(chatPostgresAllowedFor(settled, userId, *ref.watch(experimentAccountIdProvider),
                                                             *ref.watch(deviceDataRouteBuildProvider)));
}

Task<DeviceDataRoute> DeviceDataRoutePreference::build() {
  Ref ref = this->ref();
  const bool allowed = *ref.watch(chatPostgresAllowedProvider);
  const std::string userId = ref.watch(authUserProvider.select(signedInUserId));
  if (!allowed || userId.empty()) co_return DeviceDataRoute::legacy;
  // Anything stored other than the exact text postgres, nothing at all included, reads as legacy.
  const auto stored = co_await ref.read(preferenceStoreProvider)->getString(keyFor(userId));
  co_return stored == "postgres" ? DeviceDataRoute::postgres : DeviceDataRoute::legacy;
}

// The choice is saved first and shown after, so a refused write leaves the current route in place.
// The user id is taken before the wait and names the key, so an account change during the save
// cannot file the choice under the next user.
Task<void> DeviceDataRoutePreference::setRoute(DeviceDataRoute route) {
  Ref ref = this->ref();
  const std::string userId = signedInUserId(ref.read(authUserProvider));
  if (!*ref.read(chatPostgresAllowedProvider) || userId.empty()) {
    throw StateError("PostgreSQL data route experiment is unavailable");
  }
  try {
    co_await ref.read(preferenceStoreProvider)->setString(keyFor(userId), std::string(deviceDataRouteName(route)));
  } catch (const AppError& error) {
    logFailure("chat", "saving the data route", error.what());
    throw StateError("Could not save the local data route");
  }
  if (!ref.mounted()) co_return;
  // Signed out or disallowed meanwhile: the switch no longer applies.
  if (signedInUserId(ref.read(authUserProvider)) != userId || !*ref.read(chatPostgresAllowedProvider)) co_return;
  setData(route);
}

std::shared_ptr<const DeviceDataRoute> buildDeviceDataRoute(Ref ref) {
  if (!*ref.watch(chatPostgresAllowedProvider)) return std::make_shared<const DeviceDataRoute>(DeviceDataRoute::legacy);
  const auto preference = ref.watch(deviceDataRoutePreferenceProvider);
  // A switch still loading, or without a value, means legacy, so readers get a plain route and
  // never have to wait for it.
  if (preference.isLoading() || !preference.hasValue()) {
    return std::make_shared<const DeviceDataRoute>(DeviceDataRoute::legacy);
  }
  return std::make_shared<const DeviceDataRoute>(preference.requireValue());
}

Task<std::shared_ptr<HostDataExperiment>> openHostDataExperiment(Ref ref) {
  if (!*ref.watch(chatPostgresEnabledProvider)) throw StateError("PostgreSQL data route is not enabled");
  const std::string userId = ref.watch(authUserProvider.select(signedInUserId));
  if (userId.empty()) throw StateError("Sign in to use the PostgreSQL data route");
  // These holders are empty until the connection is open, because the dispose callback has to be
  // registered before the wait. The callback drops the visibility listener before closing, so no
  // sync is requested of a connection being closed.
  auto opened = std::make_shared<std::shared_ptr<HostDataExperiment>>();
  auto visibility = std::make_shared<std::optional<ListenerRegistration>>();
  ref.onDispose([opened, visibility] {
    visibility->reset();
    if (*opened) spawn((*opened)->close(), "closing the host data experiment");
  });
  HostDataExperimentOptions options{
      .applicationSupportDirectory = ref.read(pathProviderProvider)->applicationSupportDirectory(),
      .experimentAccountId = *ref.read(experimentAccountIdProvider)};
  auto experiment = co_await HostDataExperiment::open(userId, std::move(options));
  // The dispose callback already ran and found its holder empty, so the connection has to be
  // closed here or it would stay open.
  if (!ref.mounted()) {
    co_await experiment->close();
    throw StateError("PostgreSQL data route changed during connection");
  }
  *opened = experiment;
  auto visible = ref.read(appVisibleProvider);
  std::weak_ptr<HostDataExperiment> weak = experiment;
  *visibility = visible->addListener([visible, weak] {
    auto current = weak.lock();
    if (!current || !visible->value()) return;
    // The connection is a parameter, not a capture: parameters are copied into the coroutine's
    // frame and keep it alive until the sync ends, while captures would go with the lambda.
    auto sync = [](std::shared_ptr<HostDataExperiment> target) -> Task<void> {
      try {
        co_await target->requestSync();
      } catch (const AppError& error) {
        // The next return to the foreground asks again.
        logFailure("chat", "syncing the host data experiment", error.what());
      }
    };
    spawn(sync(std::move(current)), "host data experiment sync");
  });
  co_return experiment;
}

Stream<ChatSessionData> postgresChatSessionStream(Ref ref, ChatSessionKey key) {
  return Stream<ChatSessionData>::generate([ref, key](StreamEmitter<ChatSessionData> out) -> Task<void> {
    try {
      const std::string userId = signedInUserId(ref.read(authUserProvider));
      if (userId.empty()) throw StateError("PostgreSQL account is unavailable");
      auto experiment = co_await ref.read(hostDataExperimentProvider.future());
      if (!ref.mounted() || out.isStopped()) co_return;
      // Three things can settle this: a snapshot that fails to decode, an error of the source, or
      // its end. The first wins and later ones are ignored.
      Completer<void> ended;
      auto subscription = experiment->watchSnapshot(userId, std::string(enumName(key.agent)), key.filePath,
                                                    key.hostId)
                              .listen(
                                  [out, ended](const Json& snapshot) {
                                    try {
                                      out.emit(decodeChatSession(snapshot));
                                    } catch (...) {
                                      // A snapshot that does not decode ends the chat with its error.
                                      ended.tryCompleteError(std::current_exception());
                                    }
                                  },
                                  [ended](std::exception_ptr error) { ended.tryCompleteError(error); },
                                  [ended] { ended.tryComplete(); });
      co_await firstOf(ended.future(), out.stop().whenCancelled());
      subscription.cancel();
      // A stop by the listener leaves ended open, so no error is thrown and the stream closes
      // quietly.
      if (auto error = ended.future().isCompleted() ? ended.future().error() : nullptr) std::rethrow_exception(error);
    } catch (const AppError& error) {
      throw PostgresChatError(error.message());
    } catch (...) {
      // Any other error would be retried, and the second route never is.
      throw PostgresChatError(describeError(std::current_exception()));
    }
  });
}

const Provider<const std::int64_t> deviceDataRouteBuildProvider(
    "deviceDataRouteBuild", [](Ref) { return std::make_shared<const std::int64_t>(264); });
const Provider<const std::string> experimentAccountIdProvider("experimentAccountId", buildExperimentAccountId);
const StreamProvider<DeviceDataRoutePolicy> deviceDataRoutePolicyProvider("deviceDataRoutePolicy",
                                                                               watchDeviceDataRoutePolicy);
const Provider<const bool> chatPostgresAllowedProvider("chatPostgresAllowed", buildChatPostgresAllowed);
const AsyncNotifierProvider<DeviceDataRoutePreference> deviceDataRoutePreferenceProvider(
    "deviceDataRoutePreference");
const Provider<const DeviceDataRoute> deviceDataRouteProvider("deviceDataRoute", buildDeviceDataRoute);
const Provider<const bool> chatPostgresEnabledProvider("chatPostgresEnabled", [](Ref ref) {
  return std::make_shared<const bool>(*ref.watch(deviceDataRouteProvider) == DeviceDataRoute::postgres);
});
// Returning no duration turns retries off, so a failed opening stays failed until the provider is
// rebuilt.
const FutureProvider<std::shared_ptr<HostDataExperiment>> hostDataExperimentProvider(
    "hostDataExperiment", openHostDataExperiment,
    {.autoDispose = true, .retry = [](int, const std::exception_ptr&) { return std::optional<Duration>(); }});

}  // namespace vessa
