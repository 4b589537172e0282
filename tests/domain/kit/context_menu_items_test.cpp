/*
 * Checks that trimContextMenuItems removes the custom and share items from a menu and returns the
 * others unchanged and in order. Each case builds its items from a list of types, then compares
 * the result by type and looks up each kept item among those given.
 */
#include "domain/kit/context_menu_items.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vessa {
namespace {

using Type = ContextMenuItemType;

TEST(ContextMenuItems, trimming_drops_custom_and_share_items_and_keeps_the_rest_in_order) {
  struct Case {
    const char* name;
    std::vector<Type> given, kept;
  };
  const Case cases[] = {
      {"standard items stay", {Type::copy, Type::selectAll}, {Type::copy, Type::selectAll}},
      {"share and custom go wherever they are",
       {Type::share, Type::cut, Type::custom, Type::copy, Type::paste, Type::lookUp, Type::searchWeb, Type::selectAll},
       {Type::cut, Type::copy, Type::paste, Type::lookUp, Type::searchWeb, Type::selectAll}},
      {"nothing left", {Type::custom, Type::share}, {}},
      {"none given", {}, {}},
  };
  for (const auto& c : cases) {
    std::vector<ContextMenuItem> items;
    // The size before the push numbers the label, giving "item 0", "item 1" and so on. Labels are
    // therefore unique within a case, which the lookup by label below depends on.
    for (auto type : c.given) items.push_back({type, "item " + std::to_string(items.size()), {}});
    auto trimmed = trimContextMenuItems(items);
    std::vector<Type> types;
    for (const auto& item : trimmed) types.push_back(item.type);
    EXPECT_EQ(types, c.kept) << c.name;
    // Each kept item is the one given, label and all.
    for (const auto& item : trimmed) {
      auto given = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.label == item.label; });
      ASSERT_NE(given, items.end()) << c.name;
      EXPECT_EQ(given->type, item.type) << c.name;
    }
  }
}

}  // namespace
}  // namespace vessa
