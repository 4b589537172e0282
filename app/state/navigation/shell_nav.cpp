#include "state/navigation/shell_nav.h"

#include <memory>
#include <utility>

#include "state/navigation/active_navigation_writer.h"
#include "state/navigation/nav_context.h"

namespace vessa {

ShellNavState ShellNav::build() {
  // The resolved context already follows the stored row, its loading and the
  // boot snapshot's profile check; the session fields are left out so that a
  // new selection does not rebuild the frame.
  return ref().watch(navFinalProvider.select([](const std::shared_ptr<const NavContext>& context) {
    return ShellNavState{.activeProjectId = context->activeProjectId,
                         .activeNavItemKind = context->activeNavItemKind,
                         .railExpanded = context->railExpanded,
                         .profileSection = context->profileSection};
  }));
}

Task<void> ShellNav::selectProject(std::string projectId) {
  co_await ref().read(activeNavigationWriterProvider)->record(std::move(projectId));
}

Task<void> ShellNav::openProfile() { co_await ref().read(activeNavigationWriterProvider)->recordProfile(); }

Task<void> ShellNav::selectProfileSection(std::string section) {
  co_await ref().read(activeNavigationWriterProvider)->recordProfile(std::move(section));
}

Task<void> ShellNav::closeProfile() { co_await ref().read(activeNavigationWriterProvider)->closeProfile(); }

Task<void> ShellNav::clearProject() { co_await ref().read(activeNavigationWriterProvider)->clearProject(); }

Task<void> ShellNav::setRailExpanded() { co_await ref().read(activeNavigationWriterProvider)->setRailExpanded(); }

const NotifierProvider<ShellNav> shellNavProvider("shellNav");

}  // namespace vessa
