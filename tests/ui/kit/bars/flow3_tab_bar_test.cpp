/*
 * Checks that a tab bar keeps exactly one tab selected, and that its callback reports a press but
 * not a selection made by code.
 */
#include "ui/kit/bars/flow3_tab_bar.h"

#include <gtest/gtest.h>

#include <vector>

#include "ui/gtk_test.h"
#include "ui/kit/bars/flow3_tab_item.h"

namespace vessa {
namespace {

AppTheme lightTheme() { return AppTheme::light(0xFF4682B4); }

class Flow3TabBarTest : public test::GtkTest {};

TEST_F(Flow3TabBarTest, a_pressed_tab_is_the_one_selected_and_setting_it_tells_nobody) {
  std::vector<int> told;
  ui::Flow3TabBar bar({{"Skills", KitIcon::extension}, {"MCP", KitIcon::storage}, {"Memory", KitIcon::description}},
                      lightTheme, [&](int index) { told.push_back(index); });
  EXPECT_EQ(bar.selectedIndex(), 0);
  EXPECT_TRUE(bar.tab(0).selected());

  bar.tab(2).clicked();
  EXPECT_EQ(told, std::vector<int>{2});
  EXPECT_EQ(bar.selectedIndex(), 2);
  EXPECT_TRUE(bar.tab(2).selected());
  EXPECT_FALSE(bar.tab(0).selected()) << "one tab at a time";

  // The list still holds only the 2 from the press, so a caller can set the index from its own
  // callback without being called again.
  bar.setSelectedIndex(1);
  EXPECT_TRUE(bar.tab(1).selected());
  EXPECT_EQ(told, std::vector<int>{2}) << "only a press tells";
}

}  // namespace
}  // namespace vessa
