/*
 * Builds the choices for where a new pin may live. The project choice comes first and is present
 * for every context; a session choice follows only when the context holds both a session kind and
 * a session id.
 */
#include "state/files/pin_scope_choice.h"

#include "domain/projects/project_config.h"
#include "state/terminal/open_tabs.h"

namespace vessa {

std::vector<PinScopeOption> pinScopeOptions(const FilePinContext& context, const std::string& rootPath,
                                            const std::vector<ProjectConfig>& projects, const OpenTab* currentTab,
                                            const std::optional<std::string>& currentTabName) {
  std::string projectSubtitle = rootPath;
  for (const auto& project : projects) {
    if (project.id == context.projectId) projectSubtitle = project.path;
  }
  std::vector<PinScopeOption> options{{PinScope::project, std::move(projectSubtitle)}};
  if (!context.sessionKind || !context.sessionId) return options;
  // The id stays unless the tab matches in project, kind and id. A matching tab without a separate
  // name gives its own title.
  std::string sessionSubtitle = *context.sessionId;
  if (currentTab != nullptr && currentTab->projectId == context.projectId &&
      currentTab->sessionKind == context.sessionKind && currentTab->sessionId == context.sessionId) {
    sessionSubtitle = currentTabName.value_or(currentTab->title);
  }
  options.push_back({PinScope::session, std::move(sessionSubtitle)});
  return options;
}

}  // namespace vessa
