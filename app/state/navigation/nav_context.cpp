#include "state/navigation/nav_context.h"

#include "core/text/hashing.h"
#include "database/app_database.h"
#include "state/app_core/boot_snapshots.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/navigation/active_navigation_writer.h"
#include "state/settings/device_preferences.h"

namespace vessa {

namespace {

constexpr char kSignedOutProfile[] = "local";

// A rebuild for another profile (or another database) shows the earlier
// value while it loads; that value answers for someone else, so only a
// settled one counts as the store's answer.
template <class T>
const T* answered(const AsyncValue<T>& value) {
  return value.isLoading() ? nullptr : value.valueOrNull();
}

}  // namespace

std::shared_ptr<const std::string> buildNavigationProfileId(Ref ref) {
  const auto& user = ref.watch(authUserProvider);
  const bool signedOut = *ref.watch(authSignedOutProvider);
  const auto boot = ref.watch(navBootSnapshotProvider);
  if (const auto* known = user.valueOrNull()) {
    return std::make_shared<const std::string>(*known ? (*known)->id : kSignedOutProfile);
  }
  if (signedOut) return std::make_shared<const std::string>(kSignedOutProfile);
  // Still unknown at start-up: the profile the last run showed, so its
  // navigation can show before the account answers.
  return std::make_shared<const std::string>(boot->profileId.value_or(kSignedOutProfile));
}

Stream<std::optional<Profile>> buildActiveNavigationState(Ref ref) {
  const auto profileId = ref.watch(navigationProfileIdProvider);
  auto database = ref.watch(databaseProvider);
  // The stream reads the database's tables: keep it while it delivers.
  return database->watchActiveNavigationState(*profileId).map(
      [database](const std::optional<Profile>& profile) { return profile; });
}

Stream<std::optional<NavigationProjectState>> buildProjectNavigationState(Ref ref, const std::string& projectId) {
  const auto profileId = ref.watch(navigationProfileIdProvider);
  auto database = ref.watch(databaseProvider);
  return database->watchProjectNavigationState(*profileId, projectId)
      .map([database](const std::optional<NavigationProjectState>& row) { return row; });
}

std::size_t NavContext::hash() const {
  return hashValues(activeProjectId, activeNavItemKind, profileSection, railExpanded, selectedSessionKind,
                    selectedSessionId, sessionListFilter, pinnedExpanded);
}

std::shared_ptr<const NavContext> buildNavFinal(Ref ref) {
  const auto profileId = ref.watch(navigationProfileIdProvider);
  const auto boot = ref.watch(navBootSnapshotProvider);
  NavContext context;
  context.railExpanded =
      ref.watch(devicePreferencesProvider.select([](const auto& preferences) { return preferences->railExpanded; }));
  // A snapshot of another account, or of "local" after a sign-in, never
  // stands in for this profile's rows.
  const bool bootApplies = boot->profileId && boot->activeNavItemKind && *boot->profileId == *profileId;

  const auto* active = answered(ref.watch(activeNavigationStateProvider));
  if (!active) {
    if (bootApplies) {
      context.activeProjectId = boot->activeProjectId;
      context.activeNavItemKind = boot->activeNavItemKind;
      context.profileSection = boot->profileSection;
      context.selectedSessionKind = boot->selectedSessionKind;
      context.selectedSessionId = boot->selectedSessionId;
    }
    return std::make_shared<const NavContext>(std::move(context));
  }
  // The store has answered; no row is the default, whatever the snapshot.
  if (!*active) return std::make_shared<const NavContext>(std::move(context));
  const Profile& profile = **active;
  context.activeProjectId = profile.activeProjectId;
  context.activeNavItemKind = profile.activeNavItemKind;
  context.profileSection = profile.activeProfileSection;
  if (context.activeProjectId) {
    const auto* row = answered(ref.watch(projectNavigationStateProvider(*context.activeProjectId)));
    if (row && *row) {
      context.selectedSessionKind = (*row)->selectedSessionKind;
      context.selectedSessionId = (*row)->selectedSessionId;
      context.sessionListFilter = (*row)->localSessionListFilter;
      context.pinnedExpanded = (*row)->localPinnedExpanded;
    } else if (!row && bootApplies && boot->activeProjectId == context.activeProjectId) {
      context.selectedSessionKind = boot->selectedSessionKind;
      context.selectedSessionId = boot->selectedSessionId;
    }
  }
  return std::make_shared<const NavContext>(std::move(context));
}

const Provider<const std::string> navigationProfileIdProvider("navigationProfileId",
                                                                     buildNavigationProfileId);
const StreamProvider<std::optional<Profile>> activeNavigationStateProvider("activeNavigationState",
                                                                                  buildActiveNavigationState);
const ProviderFamily<StreamProvider<std::optional<NavigationProjectState>>, std::string> projectNavigationStateProvider("projectNavigationState", buildProjectNavigationState, {.autoDispose = true});
const Provider<const NavContext> navFinalProvider("navFinal", buildNavFinal);

}  // namespace vessa
