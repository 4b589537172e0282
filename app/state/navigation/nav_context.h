#pragma once

// Where the user is: the active project or the profile page, and the
// session selected in the active project, as the navigation rows store
// them; and the one write that opens an agent session there.

#include <optional>
#include <string>
#include <utility>

#include "core/providers.h"
#include "core/task.h"
#include "database/tables/navigation_project_states.h"
#include "database/tables/profiles.h"

namespace vessa {

// The profile whose navigation is shown: the signed-in user's id, "local"
// while signed out, none while the user is not known yet.
std::shared_ptr<const std::optional<std::string>> buildNavigationProfileId(Ref ref);
inline const Provider<const std::optional<std::string>> navigationProfileIdProvider("navigationProfileId",
                                                                                    buildNavigationProfileId);

// The profile row carrying the active navigation; loading while there is no profile.
Stream<std::optional<Profile>> watchActiveNavigation(Ref ref);
inline const StreamProvider<std::optional<Profile>> activeNavigationProvider("activeNavigation",
                                                                             watchActiveNavigation);

struct NavContext {
  std::optional<std::string> activeProjectId;
  // "project", or "profile" while the profile page is shown.
  std::optional<std::string> activeNavItemKind;
  std::string profileSection = "devices";
  // "agent" for agent sessions.
  std::optional<std::string> selectedSessionKind;
  std::optional<std::string> selectedSessionId;
  std::string sessionListFilter = "all";

  bool operator==(const NavContext&) const = default;
};

std::shared_ptr<const NavContext> buildNavFinal(Ref ref);
inline const Provider<const NavContext> navFinalProvider("navFinal", buildNavFinal);

// The tabs of the session area. Selecting an agent session by navigation
// makes its project active and the session its selection.
class TabsNotifier {
 public:
  explicit TabsNotifier(Ref ref) : ref_(std::move(ref)) {}

  // StateError "No navigation profile" while the user is not known.
  Task<void> selectByNavigation(std::string projectId, std::string sessionId);

 private:
  Ref ref_;
};

inline const Provider<TabsNotifier> tabsProvider("tabs", [](Ref ref) { return std::make_shared<TabsNotifier>(ref); });

}  // namespace vessa
