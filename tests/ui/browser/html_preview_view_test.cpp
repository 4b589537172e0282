/*
 * Checks that the preview shows its source literally in a read-only text view, with margins that
 * depend on the window's width, and that a new document replaces the old text.
 */
#include "ui/browser/html_preview_view.h"

#include <gtkmm/window.h>

#include "ui/gtk_test.h"

namespace vessa {
namespace {

class HtmlPreviewViewTest : public test::GtkTest {};

TEST_F(HtmlPreviewViewTest, the_document_is_shown_as_plain_selectable_text_inset_by_the_window_width) {
  struct Case {
    int windowWidth;
    double padding;
  };
  // A wide and a narrow window: 800 gives a padding of 25, 500 one of 16. The padding settles once
  // the window has its size, hence the wait.
  for (const auto& c : {Case{800, 25}, Case{500, 16}}) {
    Gtk::Window window;
    window.set_default_size(c.windowWidth, 300);
    auto* view = Gtk::make_managed<ui::HtmlPreviewView>("<b>bold</b> & <i>not markup</i>", MarkdownTextStyle{});
    window.add(*view);
    window.show_all();
    ASSERT_TRUE(pumpUntil([&] { return view->padding() == c.padding; })) << c.windowWidth;
    EXPECT_EQ(view->textView().get_left_margin(), static_cast<int>(c.padding));
    EXPECT_EQ(view->textView().get_top_margin(), static_cast<int>(c.padding));
    EXPECT_EQ(view->textView().get_buffer()->get_text(), "<b>bold</b> & <i>not markup</i>");
    EXPECT_FALSE(view->textView().get_editable());

    view->setDocument("<p>second</p>");
    EXPECT_EQ(view->textView().get_buffer()->get_text(), "<p>second</p>");
    EXPECT_EQ(view->document(), "<p>second</p>");
  }
}

}  // namespace
}  // namespace vessa
