#include "ui/composer/text_buffer_field.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/gtk_test.h"

namespace vessa {
namespace {

class TextBufferFieldTest : public test::GtkTest {};

// The composer counts UTF-16 code units; the buffer counts characters. An
// emoji is two units but one character, "é" one of each.
TEST_F(TextBufferFieldTest, carets_and_selections_convert_between_utf16_units_and_buffer_characters) {
  struct Case {
    std::string text;
    std::size_t caret;
    std::ptrdiff_t bufferOffset;
  };
  const Case cases[] = {
      {"plain", 3, 3},
      {"\xF0\x9F\x98\x80@fi", 3, 2},        // past the emoji and the "@"
      {"caf\xC3\xA9 @x", 6, 6},             // "é" is one unit
      {"a\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 5, 3},  // the end, after two emoji
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ui::TextBufferField field(Gtk::TextBuffer::create());
    field.setText(c.text, c.caret);
    EXPECT_EQ(field.text(), c.text);
    EXPECT_EQ(field.buffer()->get_insert()->get_iter().get_offset(), c.bufferOffset);
    EXPECT_EQ(field.selectionStart(), static_cast<std::ptrdiff_t>(c.caret));
    EXPECT_EQ(field.selectionEnd(), static_cast<std::ptrdiff_t>(c.caret));
  }
}

TEST_F(TextBufferFieldTest, a_selection_reads_its_bounds_in_order_whichever_way_it_was_made) {
  ui::TextBufferField field(Gtk::TextBuffer::create());
  field.setText("\xF0\x9F\x98\x80 hello world", 0);
  auto buffer = field.buffer();
  // Dragged from right to left: the caret is before the bound.
  buffer->select_range(buffer->get_iter_at_offset(2), buffer->get_iter_at_offset(7));
  EXPECT_EQ(field.selectionStart(), 3);
  EXPECT_EQ(field.selectionEnd(), 8);
  buffer->select_range(buffer->get_iter_at_offset(7), buffer->get_iter_at_offset(2));
  EXPECT_EQ(field.selectionStart(), 3);
  EXPECT_EQ(field.selectionEnd(), 8);
}

}  // namespace
}  // namespace vessa
