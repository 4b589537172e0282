#include "state/terminal/open_tabs.h"

#include "services/connection/host_connection.h"
#include "state/navigation/active_navigation_writer.h"
#include "state/navigation/nav_context.h"

namespace vessa {

void TabsNotifier::openOrSelect(std::optional<std::string>, std::shared_ptr<HostConnection>, std::string,
                                std::optional<std::string>, std::string, std::optional<std::string>,
                                OpenOrSelectOptions) {}

void TabsNotifier::openAgentSession(std::optional<std::string>, std::shared_ptr<HostConnection>, std::string,
                                    std::optional<std::string>, std::optional<std::string>, AgentSessionRef,
                                    OpenAgentSessionOptions) {}

void TabsNotifier::bindConnection(const std::string&, std::shared_ptr<HostConnection>) {}

void TabsNotifier::failConnection(const std::string&, std::string) {}

void TabsNotifier::markTerminalActive(const std::string&) {}

bool TabsNotifier::updateAgentSessionSource(const std::string&, const AgentSessionRef&, const std::string&) {
  return false;
}

Task<void> TabsNotifier::selectByNavigation(std::string projectId, std::string sessionId) {
  co_await ref().read(activeNavigationWriterProvider)->record(std::move(projectId), "agent", std::move(sessionId));
}

Task<void> TabsNotifier::deselect(std::optional<std::string> projectId) {
  if (!projectId) projectId = ref().read(navFinalProvider)->activeProjectId;
  if (!projectId) co_return;
  co_await ref().read(activeNavigationWriterProvider)->clearProjectSession(std::move(*projectId));
}

void TabsNotifier::close(const std::string&) {}

std::shared_ptr<const std::optional<std::shared_ptr<const OpenTab>>> buildCurrentTab(Ref ref) {
  using Value = std::optional<std::shared_ptr<const OpenTab>>;
  const auto nav = ref.watch(navFinalProvider);
  if (nav->activeNavItemKind == "profile" || !nav->selectedSessionId) return std::make_shared<const Value>();
  const auto tabs = ref.watch(tabsProvider);
  for (const auto& tab : tabs->tabs) {
    if (tab->projectId == nav->activeProjectId && tab->sessionKind == nav->selectedSessionKind &&
        tab->sessionId == nav->selectedSessionId)
      return std::make_shared<const Value>(tab);
  }
  return std::make_shared<const Value>();
}

std::shared_ptr<const std::optional<std::string>> buildCurrentTabDisplayName(Ref ref) {
  const auto tab = ref.watch(currentTabProvider);
  if (!*tab) return std::make_shared<const std::optional<std::string>>();
  return std::make_shared<const std::optional<std::string>>((**tab)->title);
}

}  // namespace vessa
