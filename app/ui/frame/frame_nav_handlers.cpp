#include "ui/frame/frame_nav_handlers.h"

#include <string>
#include <utility>

#include "state/auth/auth_providers.h"
#include "state/discovery/project_discovery.h"
#include "state/host_setup/host_edit.h"
#include "state/navigation/nav_context.h"
#include "state/navigation/shell_nav.h"
#include "state/projects/projects_provider.h"
#include "ui/frame/frame_menus.h"

namespace vessa::ui {

namespace {

bool mounted(const FrameNavDeps& deps) { return !deps.mounted || deps.mounted(); }

StripMover* stripOf(const FrameNavDeps& deps) { return deps.strip ? deps.strip() : nullptr; }

Task<void> selectProject(FrameNavDeps deps, std::string projectId) {
  auto& container = deps.context.container;
  // Lets discovery dial the project's host first.
  container.read(discoveryFocusProjectProvider.notifier())->set(projectId);
  const bool wide = deps.wide();
  if (!wide) {
    if (auto* strip = stripOf(deps)) {
      const auto navigation = container.read(navFinalProvider);
      // Choosing the project already shown keeps its session; another one
      // (or this one from behind the profile) stays on the list until its
      // remembered navigation has loaded.
      if (navigation->activeProjectId != projectId || navigation->activeNavItemKind == "profile") {
        strip->setPendingProjectFollow(projectId);
      }
      strip->moveStrip(StripPage::list, true);
    }
  }
  auto nav = container.read(shellNavProvider.notifier());
  co_await nav->selectProject(projectId);
  if (wide || !mounted(deps)) co_return;
  // The narrow rail gives its room back once a choice is made.
  co_await nav->setRailExpanded();
}

}  // namespace

Task<void> toggleProfileFromNav(FrameNavDeps deps) {
  auto& container = deps.context.container;
  auto nav = container.read(shellNavProvider.notifier());
  if (deps.accountSurface()) {
    container.read(hostEditProvider.notifier())->clear();
    co_await nav->closeProfile();
    co_return;
  }
  const bool wide = deps.wide();
  co_await nav->openProfile();
  if (wide || !mounted(deps)) co_return;
  co_await nav->setRailExpanded();
  if (!mounted(deps)) co_return;
  // Signed out, the profile's detail is all there is to see.
  const bool signedOut = *container.read(authSignedOutProvider);
  if (auto* strip = stripOf(deps)) strip->moveStrip(signedOut ? StripPage::detail : StripPage::list, true);
}

ProjectNavCallbacks frameNavCallbacks(FrameNavDeps deps) {
  ProjectNavCallbacks callbacks;
  callbacks.select = [deps](const ProjectConfig& project) {
    spawn(selectProject(deps, project.id), "select project from the rail");
  };
  callbacks.togglePin = [deps](const ProjectConfig& project) {
    spawn(deps.context.container.read(projectsNotifierProvider)->toggleProjectPin(project), "toggle project pin");
  };
  callbacks.toggleGeneralSlot = [deps](const ProjectConfig& project) {
    spawn(deps.context.container.read(projectsNotifierProvider)->toggleGeneralSlot(project),
          "toggle General slot");
  };
  callbacks.remove = [deps](const ProjectConfig& project) {
    spawn(confirmDeleteProject(FrameMenuDeps{deps.context, deps.mounted}, project), "remove project from the rail");
  };
  callbacks.addProject = [deps] {
    if (deps.addProject) deps.addProject();
  };
  callbacks.profile = [deps] { spawn(toggleProfileFromNav(deps), "toggle profile from the rail"); };
  return callbacks;
}

}  // namespace vessa::ui
