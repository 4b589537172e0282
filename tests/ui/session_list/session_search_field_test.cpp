/*
 * Checks how the search field presents itself on two sides of an operation bar: floating beside
 * its button on a right rail, swapped in for the button on a bottom bar. Both tests go through
 * openOn(), which puts a managed field in a bar in a real window and waits for the side to reach
 * the field's model.
 */
#include "ui/session_list/session_search_field.h"

#include <gtkmm/window.h>

#include <memory>

#include "state/session_search/session_search.h"
#include "ui/gtk_test.h"
#include "ui/kit/action_button.h"
#include "ui/kit/bars/operation_bar.h"

namespace vessa {
namespace {

class SessionSearchFieldTest : public test::GtkTest {
 protected:
  void TearDown() override {
    window_.reset();
    // Lets work queued by the closing window run while container_ still exists.
    runUntilIdle();
  }
  // The field belongs to the bar, so the reference is good only while window_ lives.
  ui::SessionSearchField& openOn(OpBarSide side) {
    auto* field = Gtk::make_managed<ui::SessionSearchField>(container_, L10nContext{}, theme_, project_);
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(800, 600);
    window_->add(*Gtk::make_managed<ui::OperationBar>(OperationBarConfig{.side = side}, theme_, field));
    window_->show_all();
    // EXPECT, since ASSERT needs a function returning void.
    EXPECT_TRUE(pumpUntil([&] { return field->get_mapped() && field->model().side() == side; }));
    return *field;
  }

  const ProjectKey project_{"box", "/w/demo"};
  std::function<AppTheme()> theme_ = [] { return AppTheme::light(0xFF4682B4); };
  ProviderContainer container_;
  std::unique_ptr<Gtk::Window> window_;
};

TEST_F(SessionSearchFieldTest, on_a_right_rail_a_field_with_text_floats_left_of_the_button) {
  // Set before the field is built, so it opens with text already there.
  container_.read(sessionSearchQueryProvider.notifier())->set(project_, "deploy");
  auto& field = openOn(OpBarSide::right);
  EXPECT_EQ(field.get_visible_child_name(), "button") << "the button stays on the rail";
  ASSERT_TRUE(pumpUntil([&] { return field.floating(); }));
  EXPECT_EQ(field.box().entry().get_text(), "deploy");
  int boxX = 0, boxY = 0, buttonX = 0, buttonY = 0;
  ASSERT_TRUE(pumpUntil([&] {
    field.box().translate_coordinates(*window_, 0, 0, boxX, boxY);
    // GTK reports a width of 1 before layout, so the position is kept only from a pass that sees a
    // real size.
    return field.box().get_allocated_width() > 1;
  }));
  field.searchButton().translate_coordinates(*window_, 0, 0, buttonX, buttonY);
  // Both x values are in window coordinates: a box at 500 and 200 wide ends at 700, which passes
  // for a button at 740.
  EXPECT_LT(boxX + field.box().get_allocated_width(), buttonX) << "beside the button, towards the window";
}

TEST_F(SessionSearchFieldTest, on_a_bottom_bar_an_idle_field_is_the_search_button) {
  auto& field = openOn(OpBarSide::bottom);
  EXPECT_EQ(field.get_visible_child_name(), "button");
  EXPECT_FALSE(field.floating());
  EXPECT_EQ(std::string(field.searchButton().get_accessible()->get_name()), "Search sessions");
  field.searchButton().clicked();
  EXPECT_TRUE(pumpUntil([&] { return field.get_visible_child_name() == "field"; }));
}

}  // namespace
}  // namespace vessa
