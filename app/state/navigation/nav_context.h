#pragma once

// Where the user is: the profile whose navigation is meant, its stored
// rows, and the one resolved answer views read (NavContext), which shows the
// boot snapshot until the store has answered.

#include <cstddef>
#include <optional>
#include <string>

#include "core/providers/providers.h"
#include "core/async/task.h"
#include "database/tables/navigation_project_states.h"
#include "database/tables/profiles.h"

namespace vessa {

// The profile whose navigation is meant: the signed-in user's id; "local"
// once signed out; while the auth state is still unknown at start-up, the
// boot snapshot's profile id, or "local" when it has none.
std::shared_ptr<const std::string> buildNavigationProfileId(Ref ref);
extern const Provider<const std::string> navigationProfileIdProvider;

// The profile's `profiles` row, or none; rebuilt for each navigation profile.
Stream<std::optional<Profile>> buildActiveNavigationState(Ref ref);
extern const StreamProvider<std::optional<Profile>> activeNavigationStateProvider;

// One project's navigation row of the navigation profile, or none.
Stream<std::optional<NavigationProjectState>> buildProjectNavigationState(Ref ref, const std::string& projectId);
extern const ProviderFamily<StreamProvider<std::optional<NavigationProjectState>>, std::string> projectNavigationStateProvider;

struct NavContext {
  // The project shown, or remembered while the profile pane is open.
  std::optional<std::string> activeProjectId;
  // "project", "profile" or none.
  std::optional<std::string> activeNavItemKind;
  std::string profileSection = "devices";
  bool railExpanded = true;
  // "agent", "tmux" or "new" (a launcher draft, whose id is the draft id).
  std::optional<std::string> selectedSessionKind;
  std::optional<std::string> selectedSessionId;
  std::string sessionListFilter = "all";
  bool pinnedExpanded = false;

  bool operator==(const NavContext&) const = default;
  std::size_t hash() const;
};

// The stored rows once the store has answered for the profile (no row gives
// the default); before that the boot snapshot when it was saved for this
// profile and names a kind, else the default.
std::shared_ptr<const NavContext> buildNavFinal(Ref ref);
extern const Provider<const NavContext> navFinalProvider;

}  // namespace vessa
