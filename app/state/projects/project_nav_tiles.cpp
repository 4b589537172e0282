/*
 * Turns a project, its host's label and availability, and the selection into the plain values the
 * rail draws. The functions keep no state and work from their arguments alone, so equal input
 * gives equal tiles that can be compared with `==`. A project's pin rank carries two meanings
 * throughout: a pin on an ordinary project, the General slot on a General one.
 */
#include "state/projects/project_nav_tiles.h"

#include <algorithm>

#include "domain/projects/project_nav_order.h"
#include "domain/projects/project_rules.h"
#include "l10n/gen/app_localizations.h"
#include "theme/color_scheme.h"
#include "theme/hct.h"

namespace vessa {
namespace {

std::string availabilityLabel(const AppLocalizations& texts, HostAvailability availability) {
  switch (availability) {
    case HostAvailability::connected: return std::string(texts.navConnected());
    case HostAvailability::connecting: return std::string(texts.navConnecting());
    case HostAvailability::recentlySeen: return std::string(texts.navRecentlyOnline());
    case HostAvailability::unavailable: return std::string(texts.navUnreachable());
    // Leaves the switch for the return below, which also covers a value outside the listed ones.
    case HostAvailability::unknown: break;
  }
  return std::string(texts.navStatusUnknown());
}

}  // namespace

ProjectNavTile projectNavTile(const AppLocalizations& texts, const ProjectConfig& project,
                              const std::optional<std::string>& hostLabel, HostAvailability availability,
                              bool nameShared, bool selected, bool profileSelected, bool hostNameRepeats) {
  const bool general = project_rules::isGeneralProjectPath(project.path);
  // Two computers named alike are told apart by their short ids.
  const auto host = hostNameRepeats && hostShortName(hostLabel) ? hostLabel : hostShortName(hostLabel);
  ProjectNavTile tile;
  // An unnamed project goes by its host's name, and by a dot when it has no host label either.
  tile.title = !project.name.empty() ? project.name : host.value_or("·");
  // On a General project the rank stands for its slot, so it shows no pin mark.
  tile.pinned = project.pinRank.has_value() && !general;
  if ((general || nameShared) && host) {
    tile.hostLine = host;
    tile.hostLineLabel = general ? texts.navGeneralOnHost(*host) : texts.navProjectOnHost(project.name, *host);
  }
  // Only a host known to be unavailable dims the tile; an unknown or connecting one does not.
  tile.dimmed = availability == HostAvailability::unavailable;
  // The profile and a project are never shown selected together: the profile wins.
  tile.selected = selected && !profileSelected;
  tile.availabilityLabel = availabilityLabel(texts, availability);
  return tile;
}

ProjectNavSignInTile projectNavSignInTile(const AppLocalizations& texts) {
  // The catalogue has no entry of its own for the tile: its texts are those
  // of the setup assistant's sign-in.
  return {std::string(texts.setupSign())};
}

ProjectNavButton projectNavAddProjectButton(const AppLocalizations& texts) {
  return {std::string(texts.navProject()), std::string(texts.navCreateNewProject()), KitIcon::add, false};
}

ProjectNavButton projectNavProfileButton(const AppLocalizations& texts, bool profileSelected) {
  return {std::string(texts.navProfile()), std::nullopt, profileSelected ? KitIcon::person : KitIcon::personOutline,
          profileSelected};
}

ProjectNavActions projectNavActions(const AppLocalizations& texts, const ProjectConfig& project,
                                    const std::optional<std::string>& hostLabel) {
  const bool general = project_rules::isGeneralProjectPath(project.path);
  const bool pinned = project.pinRank.has_value();
  const std::string suffix = hostLabel ? texts.navHostSuffix(*hostLabel) : "";
  ProjectNavActions sheet;
  sheet.title = project.name;
  sheet.description = pinned && !general ? texts.navPinnedProjectPath(project.path, suffix)
                                         : texts.navProjectPath(project.path, suffix);
  // The answer differs with the kind of project, while the label depends on whether a rank is set.
  if (general) {
    sheet.actions.push_back(
        {std::string(pinned ? texts.navMoveOutOfGeneralSlot() : texts.navMoveIntoGeneralSlot()), "toggle-general-slot"});
  } else {
    sheet.actions.push_back({std::string(pinned ? texts.navUnpinProject() : texts.navPinProject()), "toggle-pin"});
  }
  // A project without a host id gets no delete action, so its sheet holds the toggle alone.
  if (!project.hostId.empty()) sheet.actions.push_back({std::string(texts.navRemoveProject()), "delete", true});
  return sheet;
}

Argb navSelectedFillColor(const ColorScheme& scheme) {
  // Zero counts as a colour that was not set; the primary colour then takes its place.
  const Argb base = scheme.primaryContainer != 0 ? scheme.primaryContainer : scheme.primary;
  const Hct hct = Hct::fromArgb(base);
  // A dark scheme goes lighter, a light one darker: tone 30 becomes 36, tone 90 becomes 84. The
  // clamp holds the ends, so 97 in a dark scheme stops at 100.
  const double tone = std::clamp(hct.tone + (scheme.isDark() ? 6.0 : -6.0), 0.0, 100.0);
  // Adds up to 24 but not beyond 48, and never lowers what is there: 16 becomes 40, 30 becomes 48
  // and 60 stays 60.
  const double chroma = std::max(hct.chroma, std::min(hct.chroma + 24, 48.0));
  return Hct::solve(hct.hue, chroma, tone) | 0xFF000000u;
}

}  // namespace vessa
