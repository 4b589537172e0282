/*
 * Works out which focus the setup sheet shows, builds its chips and carries out a choice as a
 * series of awaited preference and project writes. Choosing a chip first retires the legacy
 * layouts, then enters or leaves a focus.
 */
#include "state/frame/razu_layout_setup.h"

#include "l10n/gen/app_localizations.h"
#include "state/navigation/shell_nav.h"
#include "state/projects/projects_provider.h"
#include "state/settings/device_preferences.h"

namespace vessa {

bool isLegacyRazuLayout(RazuLayoutMode mode) {
  return mode == RazuLayoutMode::listOnly || mode == RazuLayoutMode::terminalOnly;
}

RazuFocus layoutSetupFocus(const DevicePrefs& prefs) {
  // Detail is tested first and wins when the preferences disagree: detailFocus together with a
  // listOnly default gives detail.
  if (prefs.detailFocus || prefs.razuLayoutDefault == RazuLayoutMode::terminalOnly) return RazuFocus::detail;
  if (prefs.listFocus || prefs.razuLayoutDefault == RazuLayoutMode::listOnly) return RazuFocus::list;
  return RazuFocus::none;
}

std::vector<RazuLayoutChipModel> razuLayoutChips(const AppLocalizations& texts, RazuFocus focus) {
  return {
      {RazuLayoutChoice::both, std::string(texts.commonBoth()), focus == RazuFocus::none, std::nullopt},
      {RazuLayoutChoice::detailFocus, std::string(texts.commonDetailFocus()), focus == RazuFocus::detail,
       KitIcon::viewSidebar},
      {RazuLayoutChoice::listFocus, std::string(texts.commonListFocus()), focus == RazuFocus::list, KitIcon::viewList},
  };
}

Task<void> retireLegacyLayout(ProviderContainer& container) {
  auto preferences = container.read(devicePreferencesProvider.notifier());
  if (isLegacyRazuLayout(container.read(devicePreferencesProvider)->razuLayoutDefault)) {
    co_await preferences->setRazuLayoutDefault();
  }
  const auto projects = container.read(projectsProvider);
  const auto* list = projects.valueOrNull();
  // Without a loaded project list the work ends here, with the device default already reset and
  // the projects untouched.
  if (list == nullptr) co_return;
  auto writer = container.read(projectsNotifierProvider);
  for (const auto& project : *list) {
    if (project.razuLayout && isLegacyRazuLayout(*project.razuLayout)) co_await writer->setRazuLayout(project.id);
  }
}

Task<void> retireLegacyMode(ProviderContainer& container, RazuLayoutMode legacy) {
  if (container.read(devicePreferencesProvider)->razuLayoutDefault == legacy) {
    co_await container.read(devicePreferencesProvider.notifier())->setRazuLayoutDefault();
  }
  const auto activeProjectId = container.read(shellNavProvider)->activeProjectId;
  if (!activeProjectId) co_return;
  const auto projects = container.read(projectsProvider);
  const auto* list = projects.valueOrNull();
  if (list == nullptr) co_return;
  for (const auto& project : *list) {
    if (project.id != *activeProjectId) continue;
    // A project with no layout of its own compares unequal to every mode, so it is not written.
    if (project.razuLayout == legacy) co_await container.read(projectsNotifierProvider)->setRazuLayout(project.id);
    break;
  }
}

Task<void> chooseRazuLayout(ProviderContainer& container, RazuLayoutChoice choice, RazuFocus focus) {
  // Has to come first: layoutSetupFocus reads a legacy default as a focus, so a terminalOnly left
  // in place would still show as detail after choosing both. It also means the focus cannot be
  // worked out again from the preferences below, since a listOnly default has become both by then;
  // the caller's value is used instead.
  co_await retireLegacyLayout(container);
  auto preferences = container.read(devicePreferencesProvider.notifier());
  switch (choice) {
    case RazuLayoutChoice::both:
      // Any focus other than list, none included, takes the detail exit.
      if (focus == RazuFocus::list) {
        co_await preferences->exitListFocus();
      } else {
        co_await preferences->exitDetailFocus();
      }
      break;
    case RazuLayoutChoice::detailFocus:
      co_await preferences->enterDetailFocus(std::nullopt);
      break;
    case RazuLayoutChoice::listFocus:
      co_await preferences->enterListFocus(std::nullopt);
      break;
  }
}

}  // namespace vessa
