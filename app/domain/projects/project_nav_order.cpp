#include "domain/projects/project_nav_order.h"

#include <algorithm>
#include <functional>

#include "core/text/hashing.h"
#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "domain/projects/project_rules.h"

namespace vessa {

std::size_t ProjectNavOrder::hash() const {
  std::size_t seed = std::hash<int>{}(firstUnpinnedIndex);
  for (const auto& id : ids) hashCombine(seed, std::hash<std::string>{}(id));
  return seed;
}

ProjectNavOrder projectNavOrder(std::vector<ProjectListItem> items) {
  const auto sorted = project_rules::sortProjects(std::move(items));
  ProjectNavOrder order;
  order.ids.reserve(sorted.size());
  for (const auto& item : sorted) order.ids.push_back(item.config.id);
  order.firstUnpinnedIndex = project_rules::firstUnpinnedIndex(sorted);
  return order;
}

std::optional<int> projectNavCenteredItem(const ProjectNavOrder& order, const std::optional<std::string>& selectedId,
                                          bool profileSelected, bool tall) {
  if (profileSelected) return tall ? std::nullopt : std::optional<int>(0);
  if (!selectedId) return std::nullopt;
  const auto found = std::find(order.ids.begin(), order.ids.end(), *selectedId);
  if (found == order.ids.end()) return std::nullopt;
  return static_cast<int>(found - order.ids.begin()) + (tall ? 0 : kLeadingActionItems);
}

ProjectNavLayout projectNavLayout(const ProjectNavOrder& order, const std::optional<std::string>& selectedId,
                                  bool profileSelected, bool signedOut, bool tall) {
  ProjectNavLayout layout;
  if (signedOut) {
    layout.listItems.push_back({ProjectNavItemKind::signIn, "sign-in"});
    return layout;
  }
  // Top to bottom as they stand below the tiles.
  const ProjectNavItem actions[] = {
      {ProjectNavItemKind::divider, "profile-divider"},
      {ProjectNavItemKind::addProject, "add-project"},
      {ProjectNavItemKind::profile, "profile"},
  };
  if (tall) {
    layout.fixedItems.assign(std::begin(actions), std::end(actions));
  } else {
    // Reversed: the profile button is the bottom item.
    for (auto action = std::rbegin(actions); action != std::rend(actions); ++action) layout.listItems.push_back(*action);
  }
  for (std::size_t i = 0; i < order.ids.size(); ++i) {
    layout.listItems.push_back({ProjectNavItemKind::project, std::string(kProjectNavTileKeyPrefix) + order.ids[i],
                                order.ids[i], i == 0 ? 0 : 4});
  }
  layout.centeredItem = projectNavCenteredItem(order, selectedId, profileSelected, tall);
  if (layout.centeredItem) layout.selectionKey = layout.listItems[*layout.centeredItem].key;
  return layout;
}

std::optional<std::string> hostShortName(const std::optional<std::string>& hostLabel) {
  if (!hostLabel) return std::nullopt;
  std::string_view text = trimWhiteSpace(*hostLabel);
  if (text.ends_with(')')) {
    const auto open = text.rfind('(');
    if (open != std::string_view::npos) text = text.substr(0, open);
  }
  text = trimWhiteSpace(text);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

std::string hostLabelOf(std::string_view name, std::string_view hostId) {
  return std::string(name) + " (" + std::string(utf16Truncate(hostId, 4)) + ")";
}

bool hostNameRepeats(const std::map<std::string, std::string>& labels, const std::string& hostId) {
  const auto mine = labels.find(hostId);
  if (mine == labels.end()) return false;
  const auto name = hostShortName(mine->second);
  if (!name) return false;
  return std::any_of(labels.begin(), labels.end(), [&](const auto& other) {
    return other.first != hostId && other.second != mine->second && hostShortName(other.second) == name;
  });
}

}  // namespace vessa
