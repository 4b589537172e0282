#include "state/app/app_shortcuts.h"

#include "state/navigation/shell_nav.h"

namespace vessa {

const Provider<const std::optional<std::string>> filesShortcutTargetProvider("filesShortcutTarget", [](Ref ref) {
  return std::make_shared<const std::optional<std::string>>(ref.watch(shellNavProvider)->activeProjectId);
});

AppShortcutStep appShortcutStep(AppShortcut kind, const std::optional<std::string>& filesTarget) {
  switch (kind) {
    case AppShortcut::openApp:
      return AppShortcutStep::nothing;
    case AppShortcut::openFiles:
      return filesTarget ? AppShortcutStep::openFiles : AppShortcutStep::nothing;
    case AppShortcut::openBrowser:
      return AppShortcutStep::openBrowser;
    case AppShortcut::showLastScreen:
      return AppShortcutStep::showLastScreen;
  }
  return AppShortcutStep::nothing;
}

const NotifierProvider<AppShortcutRequests> appShortcutRequestProvider("appShortcutRequest");

}  // namespace vessa
