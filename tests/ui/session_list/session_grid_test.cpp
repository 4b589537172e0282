#include "ui/session_list/session_grid.h"

#include <gtkmm/label.h>

#include <algorithm>

#include "ui/kit/virtual_list.h"
#include "ui/session_list/session_list_fixture.h"

namespace vessa {
namespace {

class SessionGridTest : public test::SessionListViewTest {
 protected:
  // The rows of a list with a card run cut by a divider.
  static std::vector<ui::SessionListRow> rows() {
    std::vector<ui::SessionListRow> rows;
    for (const char* key : {"new-session", "status", "header", "s1", "s2", "s3", "divider", "s4", "footer"}) {
      const bool card = key[0] == 's' && key[1] >= '0' && key[1] <= '9';
      rows.push_back({key, [key] {
                        auto* label = Gtk::make_managed<Gtk::Label>();
                        label->set_text(key);
                        return label;
                      },
                      card});
    }
    return rows;
  }
  // The cells of the grid row holding `key`, or 0 when it is a plain row.
  int cellsAround(ui::SessionGrid& grid, const std::string& key) {
    const auto item = grid.itemIndexOf(key);
    if (!item) return -1;
    auto* row = dynamic_cast<ui::SessionGridRow*>(grid.list().builtRow(*item));
    return row == nullptr ? 0 : static_cast<int>(row->get_children().size());
  }
};

TEST_F(SessionGridTest, list_focus_lays_cards_out_in_as_many_columns_as_fit) {
  setListFocus(true);
  auto* grid = Gtk::make_managed<ui::SessionGrid>(*context_);
  grid->setRows(rows(), std::nullopt);
  show(*grid, 700);
  ASSERT_TRUE(pumpUntil([&] { return grid->columns() == 2 && grid->list().builtRowCount() > 0; }));
  EXPECT_EQ(grid->metrics().padding, 16);
  EXPECT_EQ(grid->list().itemCount(), 8);
  EXPECT_EQ(grid->itemIndexOf("s1"), grid->itemIndexOf("s2"));
  EXPECT_NE(grid->itemIndexOf("s2"), grid->itemIndexOf("s3"));
  EXPECT_EQ(cellsAround(*grid, "s1"), 2);
  // A lone card keeps one cell of a two-cell row.
  EXPECT_EQ(cellsAround(*grid, "s3"), 2);
  EXPECT_EQ(cellsAround(*grid, "divider"), 0);

  resize(*grid, 1200);
  ASSERT_TRUE(pumpUntil([&] { return grid->columns() == 3; }));
  EXPECT_EQ(grid->metrics().padding, 24);
  EXPECT_EQ(grid->itemIndexOf("s1"), grid->itemIndexOf("s3"));
  EXPECT_EQ(grid->list().itemCount(), 7);
}

TEST_F(SessionGridTest, without_list_focus_every_row_is_its_own_item) {
  setListFocus(false);
  auto* grid = Gtk::make_managed<ui::SessionGrid>(*context_);
  grid->setRows(rows(), std::nullopt);
  show(*grid, 1200);
  ASSERT_TRUE(pumpUntil([&] { return grid->list().builtRowCount() > 0; }));
  EXPECT_EQ(grid->columns(), 1);
  EXPECT_EQ(grid->list().itemCount(), 9);
  EXPECT_EQ(cellsAround(*grid, "s1"), 0);
}

// A wide grid is centred at its maximum width; a change of column count
// fades the list in, a rebuild with the same count does not.
TEST_F(SessionGridTest, a_column_change_fades_the_centred_grid_in) {
  setListFocus(true);
  auto* grid = Gtk::make_managed<ui::SessionGrid>(*context_);
  grid->setRows(rows(), std::nullopt);
  show(*grid, 700);
  ASSERT_TRUE(pumpUntil([&] { return grid->columns() == 2 && grid->fadeOpacity() == 1; }));
  grid->setRows(rows(), std::string("s2"));
  EXPECT_EQ(grid->fadeOpacity(), 1);

  // The fade runs on the frame clock: on a loaded machine it may end
  // before the window reaches its width, so it is watched all the way.
  window_->resize(2100, window_->get_allocated_height());
  double faintest = 1;
  ASSERT_TRUE(pumpUntil([&] {
    faintest = std::min(faintest, grid->fadeOpacity());
    return grid->get_allocated_width() == 2100;
  }));
  EXPECT_EQ(grid->columns(), 4);
  EXPECT_LT(faintest, 1);
  ASSERT_TRUE(pumpUntil([&] { return grid->fadeOpacity() == 1; }));
  const int listWidth = grid->list().get_allocated_width() + grid->list().get_margin_start() +
                        grid->list().get_margin_end();
  EXPECT_EQ(listWidth, 2004);
}

}  // namespace
}  // namespace vessa
