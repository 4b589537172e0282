#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vessa {

// What a context-menu item does; the platform names the standard ones.
enum class ContextMenuItemType { cut, copy, paste, selectAll, lookUp, searchWeb, share, custom };

struct ContextMenuItem {
  ContextMenuItemType type = ContextMenuItemType::custom;
  // The item's own label; the standard label of its type when none.
  std::optional<std::string> label;
  std::function<void()> action;
};

// The items in their order without the custom and share ones, which the
// selection chips do not offer.
std::vector<ContextMenuItem> trimContextMenuItems(std::vector<ContextMenuItem> items);

}  // namespace vessa
