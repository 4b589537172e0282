/*
 * Stores where the browser last was, on the device and, for a signed-in user with sync on, in the
 * account's row, and works out which of the two applies. The operations gather their services
 * first, write the device preference, and only then touch the row and nudge the sync. The
 * providers run the other way: they watch the preferences, the user and the row, pass them to
 * effectiveWebLandingOf, and narrow its result to the URL.
 */
#include "state/browser/web_landing.h"

#include <memory>
#include <utility>

#include "database/app_database.h"
#include "domain/browser/host_local_address.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/browser/browser_navigation_sync.h"
#include "state/settings/device_preferences.h"
#include "state/sync/downlink_sync.h"

namespace vessa {
namespace {

// The host id that stands for the machine the app runs on. It means a different computer on each
// device, so rememberWebLanding replaces it before anything is stored.
constexpr char kThisComputer[] = "local";

// What one operation needs, read before its first wait: the provider that
// handed `ref` may be gone once the database answers.
struct LandingContext {
  std::optional<std::string> userId;
  std::shared_ptr<AppDatabase> database;
  std::shared_ptr<DevicePreferencesNotifier> preferences;
  std::shared_ptr<BrowserNavigationSync> sync;
  std::shared_ptr<DownlinkSync> downlink;
};

// sync and downlink stay null when signed out, so callers must test userId before using them.
LandingContext landingContextOf(const Ref& ref) {
  LandingContext context;
  context.userId = signedInUserIdOf(ref.read(authUserProvider));
  context.database = ref.read(databaseProvider);
  context.preferences = ref.read(devicePreferencesProvider.notifier());
  if (context.userId) {
    context.sync = ref.read(browserNavigationSyncProvider);
    context.downlink = ref.read(downlinkSyncProvider);
  }
  return context;
}

// Only a loopback page belongs to a host; any other page is the same
// wherever it is opened.
std::optional<std::string> landingHostOf(const std::optional<std::string>& url,
                                         const std::optional<std::string>& hostId) {
  if (!url || !hostId || hostId->empty() || !isHostLocalUrl(*url)) return std::nullopt;
  return hostId;
}

Stream<std::optional<BrowserNavigationState>> watchSignedInLanding(Ref ref) {
  // Selecting the id alone means the stream is rebuilt when the user changes, not on other changes
  // of the auth state.
  const auto userId = ref.watch(authUserProvider.select(signedInUserIdOf));
  if (!userId) return Stream<std::optional<BrowserNavigationState>>::fromValues({std::nullopt});
  auto database = ref.watch(databaseProvider);
  // The watch reads the database's tables: keep the database while it runs.
  return database->watchBrowserNavigationState(*userId).map(
      [database](const std::optional<BrowserNavigationState>& row) { return row; });
}

std::shared_ptr<const WebLanding> buildEffectiveWebLandingContent(Ref ref) {
  const auto preferences = ref.watch(devicePreferencesProvider.select([](const auto& prefs) {
    return std::make_pair(prefs->webAddressSyncEnabled, WebLanding{prefs->lastWebHostId, prefs->lastWebUrl});
  }));
  const auto userId = ref.watch(authUserProvider.select(signedInUserIdOf));
  const auto row = ref.watch(browserNavigationStateProvider.select(
      [](const AsyncValue<std::optional<BrowserNavigationState>>& value) {
        const auto* loaded = value.valueOrNull();
        // Until a row has loaded it counts as none, so the device's landing applies in the
        // meantime.
        return loaded == nullptr ? std::optional<BrowserNavigationState>() : *loaded;
      }));
  return std::make_shared<const WebLanding>(
      effectiveWebLandingOf(preferences.first, userId, row, preferences.second));
}

// The landing operations read providers through a Ref; a view's container
// lends them this one.
const Provider<const Ref> landingOperationsRefProvider("landingOperationsRef",
                                                       [](Ref ref) { return std::make_shared<const Ref>(ref); });

std::shared_ptr<const std::optional<std::string>> buildEffectiveWebLanding(Ref ref) {
  return std::make_shared<const std::optional<std::string>>(ref.watch(effectiveWebLandingContentProvider)->url);
}

}  // namespace

Task<void> rememberWebLanding(Ref ref, std::optional<std::string> url, std::optional<std::string> hostId) {
  const LandingContext context = landingContextOf(ref);
  // Read before the first wait, like the context, so a switch flipped during the writes does not
  // affect this call.
  const bool syncEnabled = ref.read(devicePreferencesProvider)->webAddressSyncEnabled;
  std::optional<std::string> host = landingHostOf(url, hostId);
  // Replaced ahead of both writes, so the device and the account hold the same id.
  if (host == kThisComputer) host = co_await context.database->installationId();
  Future<void> stored = context.preferences->setLastWebUrl(url, host);
  co_await stored;
  if (!context.userId || !syncEnabled) co_return;
  // The row is written before retryNow, so that the retry has the new landing to find.
  co_await context.database->setBrowserNavigationLanding(*context.userId, host, url);
  context.sync->retryNow();
}

Task<void> rememberWebLanding(ProviderContainer& container, std::optional<std::string> url,
                              std::optional<std::string> hostId) {
  // The Ref parameter is taken by value, so the task owns a copy that outlives the pointer read
  // here.
  return rememberWebLanding(*container.read(landingOperationsRefProvider), std::move(url), std::move(hostId));
}

Task<void> setWebAddressSyncEnabled(ProviderContainer& container, bool enabled) {
  return setWebAddressSyncEnabled(*container.read(landingOperationsRefProvider), enabled);
}

Task<void> setWebAddressSyncEnabled(Ref ref, bool enabled) {
  const LandingContext context = landingContextOf(ref);
  const auto preferences = ref.read(devicePreferencesProvider);
  // Captured before the waits, so the account receives the landing as it stood when the switch was
  // made.
  const WebLanding deviceLanding{preferences->lastWebHostId, preferences->lastWebUrl};
  Future<void> stored = context.preferences->setWebAddressSyncEnabled(enabled);
  co_await stored;
  if (!context.userId) co_return;
  if (!enabled) {
    co_await context.database->discardBrowserNavigationPending(*context.userId);
    co_return;
  }
  // The device's landing is recorded before the downlink pass is requested. Signed out, the code
  // never gets here and only the preference changes.
  co_await context.database->setBrowserNavigationLanding(*context.userId, deviceLanding.hostId, deviceLanding.url);
  context.sync->retryNow();
  co_await context.downlink->request(DownlinkReason::hint);
}

// Comparing the row's user with the signed-in one keeps another account's row from being used, for
// instance while the row value has not yet followed a change of user.
WebLanding effectiveWebLandingOf(bool syncEnabled, const std::optional<std::string>& userId,
                                 const std::optional<BrowserNavigationState>& row, const WebLanding& deviceLanding) {
  // A locked row still holds older columns that are not its content.
  if (!syncEnabled || !userId || !row || row->userId != *userId || !row->localUnlocked) return deviceLanding;
  // Both fields come from the row as a pair, even if it holds no URL. Filling one from the device
  // could join one computer's host id to another's address.
  return WebLanding{row->localHostId, row->localUrl};
}

const StreamProvider<std::optional<BrowserNavigationState>> browserNavigationStateProvider("browserNavigationState",
                                                                                          watchSignedInLanding);
const Provider<const WebLanding> effectiveWebLandingContentProvider("effectiveWebLandingContent",
                                                                    buildEffectiveWebLandingContent);
const Provider<const std::optional<std::string>> effectiveWebLandingProvider("effectiveWebLanding",
                                                                             buildEffectiveWebLanding);

}  // namespace vessa
