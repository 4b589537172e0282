/*
 * Shows a line of text containing a file path in a real window and checks through the laid-out
 * text where links lie.
 */
#include "ui/chat/file_path_text.h"

#include <gtkmm/window.h>

#include <memory>

#include "ui/gtk_test.h"

namespace vessa {
namespace {

class FilePathTextViewTest : public test::GtkTest {};

TEST_F(FilePathTextViewTest, a_path_in_the_text_is_a_link_under_the_pointer_and_the_rest_is_not) {
  Gtk::Window window;
  window.set_default_size(600, 200);
  const std::string text = "failed at /work/app/main.cpp:42 after 3 s";
  auto* view = Gtk::make_managed<ui::FilePathText>(text, std::nullopt, AppTheme::light(0xFF4682B4));
  window.add(*view);
  window.show_all();
  // The layout can only be measured after GTK has given the view a size, so the hits below wait
  // for an allocation.
  ASSERT_TRUE(pumpUntil([&] { return view->get_allocated_width() > 100 && view->get_allocated_height() > 0; }));
  const auto* layout = view->bodyLayout();
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->accessibleText(), text);
  auto hitAt = [&](std::size_t offset) {
    // The caret marks a character's left edge; two pixels right and half the height down lands
    // inside that character.
    const auto caret = layout->caretRect({0, offset});
    return layout->linkAt(caret.x + 2, caret.y + caret.height / 2);
  };
  const auto onPath = hitAt(text.find("main.cpp"));
  ASSERT_TRUE(onPath);
  // Hitting the middle of the path still yields the whole path with its :42 suffix.
  EXPECT_EQ(onPath->href, "vessapath:/work/app/main.cpp:42");
  EXPECT_FALSE(hitAt(text.find("after")));
}

}  // namespace
}  // namespace vessa
