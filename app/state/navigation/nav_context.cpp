#include "state/navigation/nav_context.h"

#include "database/app_database.h"
#include "state/app/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/hosts/hosts_provider.h"

namespace vessa {

namespace {

constexpr char kSignedOutProfile[] = "local";

using ProjectNavigationKey = std::pair<std::string, std::string>;

const ProviderFamily<StreamProvider<std::optional<NavigationProjectState>>, ProjectNavigationKey>
    projectNavigationProvider(
        "projectNavigation",
        [](Ref ref, const ProjectNavigationKey& key) {
          auto database = ref.watch(databaseProvider);
          return database->watchProjectNavigationState(key.first, key.second)
              .map([database](const std::optional<NavigationProjectState>& row) { return row; });
        },
        {.autoDispose = true});

}  // namespace

std::shared_ptr<const std::optional<std::string>> buildNavigationProfileId(Ref ref) {
  const auto& user = ref.watch(authUserProvider);
  if (!user.hasValue()) return std::make_shared<const std::optional<std::string>>();
  const auto& signedIn = *user.valueOrNull();
  return std::make_shared<const std::optional<std::string>>(signedIn ? signedIn->id : kSignedOutProfile);
}

Stream<std::optional<Profile>> watchActiveNavigation(Ref ref) {
  const auto profileId = ref.watch(navigationProfileIdProvider);
  if (!*profileId) return StreamController<std::optional<Profile>>().stream();
  auto database = ref.watch(databaseProvider);
  // The stream reads the database's tables: keep it while it delivers.
  return database->watchActiveNavigationState(**profileId).map(
      [database](const std::optional<Profile>& profile) { return profile; });
}

std::shared_ptr<const NavContext> buildNavFinal(Ref ref) {
  NavContext context;
  const auto profileId = ref.watch(navigationProfileIdProvider);
  const auto* navigation = ref.watch(activeNavigationProvider).valueOrNull();
  if (!*profileId || !navigation || !*navigation) return std::make_shared<const NavContext>(context);
  const Profile& profile = **navigation;
  context.activeProjectId = profile.activeProjectId;
  context.activeNavItemKind = profile.activeNavItemKind;
  context.profileSection = profile.activeProfileSection;
  if (context.activeProjectId) {
    const auto* row = ref.watch(projectNavigationProvider({**profileId, *context.activeProjectId})).valueOrNull();
    if (row && *row) {
      context.selectedSessionKind = (*row)->selectedSessionKind;
      context.selectedSessionId = (*row)->selectedSessionId;
      context.sessionListFilter = (*row)->localSessionListFilter;
    }
  }
  return std::make_shared<const NavContext>(std::move(context));
}

Task<void> TabsNotifier::selectByNavigation(std::string projectId, std::string sessionId) {
  const auto profileId = *ref_.read(navigationProfileIdProvider);
  if (!profileId) throw StateError("No navigation profile");
  auto database = ref_.read(databaseProvider);
  auto installation = ref_.read(installationIdProvider.future());
  const std::optional<std::string> installationId = co_await installation;
  // Only an account's navigation is uploaded.
  const bool pending = *profileId != kSignedOutProfile;
  const auto* navigation = ref_.read(activeNavigationProvider).valueOrNull();
  const std::string section = navigation && *navigation ? (*navigation)->activeProfileSection : "devices";
  co_await database->setProjectNavigation(*profileId, projectId, "agent", sessionId, installationId, pending);
  co_await database->setActiveNavigation(*profileId, "project", projectId, section, installationId, pending);
}

}  // namespace vessa
