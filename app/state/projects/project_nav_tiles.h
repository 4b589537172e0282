#pragma once

// What the project rail draws, apart from GTK: one tile per project, the
// sign-in tile and the project actions, with their catalogue texts.

#include <optional>
#include <string>
#include <vector>

#include "domain/hosts/host_availability.h"
#include "domain/projects/project_config.h"
#include "state/kit/kit_icon.h"
#include "theme/cam16.h"

namespace vessa {

class AppLocalizations;
struct ColorScheme;

struct ProjectNavTile {
  std::string title;
  // The pin mark before the title (never on a General project).
  bool pinned = false;
  // The host's short name under the title, with its accessible label.
  std::optional<std::string> hostLine;
  std::string hostLineLabel;
  // The title at 45 % opacity: the host is unreachable.
  bool dimmed = false;
  bool selected = false;
  // The tile's accessible description.
  std::string availabilityLabel;

  bool operator==(const ProjectNavTile&) const = default;
};

// `hostLabel` is the label of the project's host, if any; `nameShared` that
// its name is used on another host too; `hostNameRepeats` that another host
// goes by the host's name, which then shows with its short id.
ProjectNavTile projectNavTile(const AppLocalizations& texts, const ProjectConfig& project,
                              const std::optional<std::string>& hostLabel, HostAvailability availability,
                              bool nameShared, bool selected, bool profileSelected, bool hostNameRepeats = false);

// The rail's only tile while the user is signed out; a tap opens the profile.
struct ProjectNavSignInTile {
  std::string title;
  std::string initials = "SI";

  bool operator==(const ProjectNavSignInTile&) const = default;
};

ProjectNavSignInTile projectNavSignInTile(const AppLocalizations& texts);

// The add-project and profile buttons: an icon in a rounded box over a label.
struct ProjectNavButton {
  std::string label;
  std::optional<std::string> tooltip;
  KitIcon icon = KitIcon::add;
  // The profile while it is the current selection: filled, its icon filled.
  bool highlighted = false;

  bool operator==(const ProjectNavButton&) const = default;
};

ProjectNavButton projectNavAddProjectButton(const AppLocalizations& texts);
ProjectNavButton projectNavProfileButton(const AppLocalizations& texts, bool profileSelected);

struct ProjectNavAction {
  std::string label;
  std::string answer;  // "toggle-pin", "toggle-general-slot" or "delete"
  bool destructive = false;

  bool operator==(const ProjectNavAction&) const = default;
};

struct ProjectNavActions {
  std::string title;
  std::string description;
  std::vector<ProjectNavAction> actions;

  bool operator==(const ProjectNavActions&) const = default;
};

ProjectNavActions projectNavActions(const AppLocalizations& texts, const ProjectConfig& project,
                                    const std::optional<std::string>& hostLabel);

// The fill of a selected rail item: the primary container's tone moved 6
// away from the background, its chroma raised towards 48.
Argb navSelectedFillColor(const ColorScheme& scheme);

}  // namespace vessa
