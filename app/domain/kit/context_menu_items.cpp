#include "domain/kit/context_menu_items.h"

#include <algorithm>

namespace vessa {

std::vector<ContextMenuItem> trimContextMenuItems(std::vector<ContextMenuItem> items) {
  std::erase_if(items, [](const ContextMenuItem& item) {
    return item.type == ContextMenuItemType::custom || item.type == ContextMenuItemType::share;
  });
  return items;
}

}  // namespace vessa
