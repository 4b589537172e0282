#pragma once

// The order and layout rules of the project rail, apart from any drawing.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/projects/project_config.h"

namespace vessa {

// The rail's order: only ids and the first unpinned index take part, so the
// rail is rebuilt only when the order itself changes.
struct ProjectNavOrder {
  std::vector<std::string> ids;
  int firstUnpinnedIndex = -1;

  bool operator==(const ProjectNavOrder&) const = default;
  std::size_t hash() const;
};

ProjectNavOrder projectNavOrder(std::vector<ProjectListItem> items);

// A rail at least this tall keeps its action buttons fixed below the list.
inline constexpr int kTallRailHeight = 500;
// The action items (divider, add project, profile) that lead a short rail.
inline constexpr int kLeadingActionItems = 3;

// The list item to keep centred: none for the profile of a tall rail (its
// button does not scroll), the profile button (item 0) of a short one, else
// the selected project's place after the leading action items.
std::optional<int> projectNavCenteredItem(const ProjectNavOrder& order, const std::optional<std::string>& selectedId,
                                          bool profileSelected, bool tall);

enum class ProjectNavItemKind { project, divider, addProject, profile, signIn };

// One item of the rail, keyed so the list keeps its view across changes.
struct ProjectNavItem {
  ProjectNavItemKind kind = ProjectNavItemKind::project;
  std::string key;
  // Empty but for project tiles.
  std::string projectId;
  // Room below the item: 4 below every project tile but the first.
  int gapBelow = 0;

  bool operator==(const ProjectNavItem&) const = default;
};

// What stands where: the reversed list (item 0 at the bottom, the first
// project nearest the action items) and, on a tall rail, the action items
// fixed below it, top to bottom.
struct ProjectNavLayout {
  std::vector<ProjectNavItem> listItems;
  std::vector<ProjectNavItem> fixedItems;
  std::optional<int> centeredItem;
  // The key of the list item kept centred.
  std::optional<std::string> selectionKey;

  bool operator==(const ProjectNavLayout&) const = default;
};

inline constexpr std::string_view kProjectNavTileKeyPrefix = "project-nav-";

// Signed out, only the sign-in tile.
ProjectNavLayout projectNavLayout(const ProjectNavOrder& order, const std::optional<std::string>& selectedId,
                                  bool profileSelected, bool signedOut, bool tall);

// The host label without its trailing "(id)" part; none when nothing is left.
std::optional<std::string> hostShortName(const std::optional<std::string>& hostLabel);
// "Build box (a1b2)": the name and the first four characters of the id.
std::string hostLabelOf(std::string_view name, std::string_view hostId);
// Whether another host of `labels` (host id -> label) goes by the same name
// as `hostId`'s: its name alone would not tell them apart. The "local" alias
// of this computer's own label is the same host.
bool hostNameRepeats(const std::map<std::string, std::string>& labels, const std::string& hostId);

}  // namespace vessa
