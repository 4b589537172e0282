/*
 * Holds tags that are updated edit by edit to one standard: they must equal what a new tagger lays
 * on the same text. The style at each character is read back from the tags in the buffer, and a
 * second buffer filled in one go supplies the expected list. The tests edit first, then call
 * retag, setHighlight or restyle, and compare after that. Further checks watch the buffer's tag
 * signals while keys are typed and read the properties of single tags.
 */
#include "ui/markdown_editor/markdown_highlight_tags.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>
#include <gtksourceview/gtksource.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/gtk_test.h"

namespace vessa {
namespace markdown_highlight_tags_test {
namespace {

using Styles = std::vector<std::optional<MarkdownHighlightStyle>>;

AppTheme lightTheme() { return AppTheme::light(defaultThemeSeed); }

// A source buffer without a language, as the editor's.
Glib::RefPtr<Gtk::TextBuffer> sourceBuffer(const std::string& text) {
  auto buffer = Glib::wrap(GTK_TEXT_BUFFER(gtk_source_buffer_new(nullptr)));
  buffer->set_text(text);
  return buffer;
}

// The style of each character by the tags on it; at most one of ours each.
Styles stylesOf(const Glib::RefPtr<Gtk::TextBuffer>& buffer, const ui::MarkdownHighlightTags& tags) {
  Styles styles;
  // Line feeds count as characters too, so the list is as long as get_char_count() says; the plain
  // mode test builds its expected list on that.
  for (auto at = buffer->begin(); at != buffer->end(); ++at) {
    std::optional<MarkdownHighlightStyle> style;
    for (const auto& tag : at.get_tags()) {
      const auto own = tags.styleOf(tag);
      if (!own) continue;
      EXPECT_FALSE(style) << "two highlight tags at character " << at.get_offset();
      style = own;
    }
    styles.push_back(style);
  }
  return styles;
}

// What a buffer holding the same text from the start shows.
Styles freshStyles(const Glib::RefPtr<Gtk::TextBuffer>& buffer, std::function<AppTheme()> theme = lightTheme,
                   bool highlight = true) {
  auto fresh = sourceBuffer(buffer->get_text());
  ui::MarkdownHighlightTags tags(fresh, std::move(theme));
  tags.setHighlight(highlight);
  return stylesOf(fresh, tags);
}

int offsetOf(const Glib::RefPtr<Gtk::TextBuffer>& buffer, const std::string& needle) {
  const std::string text = buffer->get_text();
  // find counts bytes while buffer offsets count characters, so the bytes before the match are
  // turned into characters. After the pasted four-byte emoji a byte index would be 3 too high. A
  // needle that isn't there fails the check; npos then becomes -1 and the result is the length of
  // the whole text.
  const auto at = text.find(needle);
  EXPECT_NE(at, std::string::npos) << needle;
  return static_cast<int>(g_utf8_strlen(text.data(), static_cast<gssize>(at)));
}

void insertAt(const Glib::RefPtr<Gtk::TextBuffer>& buffer, int offset, const std::string& text) {
  buffer->insert(buffer->get_iter_at_offset(offset), text);
}

void eraseAt(const Glib::RefPtr<Gtk::TextBuffer>& buffer, int offset, int count) {
  buffer->erase(buffer->get_iter_at_offset(offset), buffer->get_iter_at_offset(offset + count));
}

constexpr const char* kDocument =
    "# Title **bold**\n"
    "\n"
    "Some *em* text and `code` with [a link](https://example.org).\n"
    "```\n"
    "inside\n"
    "```\n"
    "> quote\n"
    "- [x] item\n"
    "last line";

class MarkdownHighlightTagsTest : public test::GtkTest {};

// The steps share one buffer and run in order, each on the text the one before left: "Soxme" is
// there to find only after the first step has typed its x. Moving or dropping a step can make a
// later needle fail.
TEST_F(MarkdownHighlightTagsTest, tags_after_each_edit_equal_a_freshly_tagged_buffer) {
  using Buffer = Glib::RefPtr<Gtk::TextBuffer>;
  struct Step {
    const char* name;
    std::function<void(const Buffer&)> edit;
  };
  const std::vector<Step> steps = {
      {"a letter typed inside a word", [](const Buffer& b) { insertAt(b, offsetOf(b, "Some") + 2, "x"); }},
      {"a fence opened above a block flips every line after it",
       [](const Buffer& b) { insertAt(b, offsetOf(b, "Soxme"), "```\n"); }},
      {"that fence taken away again", [](const Buffer& b) { eraseAt(b, offsetOf(b, "```\nSo"), 4); }},
      {"a line break inside emphasis", [](const Buffer& b) { insertAt(b, offsetOf(b, "em*") + 1, "\n"); }},
      {"lines joined by deleting a line feed", [](const Buffer& b) { eraseAt(b, offsetOf(b, "e\nm*"), 2); }},
      {"a paste of several lines with a character outside the first plane",
       [](const Buffer& b) { insertAt(b, offsetOf(b, "> quote"), "\xF0\x9F\x98\x80 **b** x\n## Two\n~~~\n"); }},
      {"a word deleted and typed again", [](const Buffer& b) {
         // Both edits happen before the one retag that follows, which so meets a text equal to the
         // last tagged one although its characters have been replaced.
         const int at = offsetOf(b, "Title");
         eraseAt(b, at, 5);
         insertAt(b, at, "Title");
       }},
      {"the heading marker deleted", [](const Buffer& b) { eraseAt(b, 0, 2); }},
      {"text appended to the last line", [](const Buffer& b) { b->insert(b->end(), " *tail*"); }},
      {"a line feed at the very end", [](const Buffer& b) { b->insert(b->end(), "\n"); }},
      {"a range across lines replaced", [](const Buffer& b) {
         // Twelve characters are "quote", the line feed and "- [x] ", so two lines merge; with the
         // insertion they read "> # new" and "1. oneitem".
         const int at = offsetOf(b, "quote");
         eraseAt(b, at, 12);
         insertAt(b, at, "# new\n1. one");
       }},
      {"the whole text set anew", [](const Buffer& b) { b->set_text("```\n# a\n~~~\n**x**"); }},
      {"everything deleted, then a hash typed", [](const Buffer& b) {
         b->set_text("");
         b->insert(b->end(), "#");
       }},
      {"a space after the hash makes a heading", [](const Buffer& b) { b->insert(b->end(), " H"); }},
  };
  auto buffer = sourceBuffer(kDocument);
  ui::MarkdownHighlightTags tags(buffer, lightTheme);
  EXPECT_EQ(stylesOf(buffer, tags), freshStyles(buffer)) << "first tagging";
  for (const Step& step : steps) {
    step.edit(buffer);
    tags.retag();
    EXPECT_EQ(stylesOf(buffer, tags), freshStyles(buffer)) << step.name << ", text: " << buffer->get_text();
  }
}

TEST_F(MarkdownHighlightTagsTest, typing_in_the_view_retags_only_the_typed_line) {
  std::string text;
  for (int line = 0; line < 40; ++line) text += "Line " + std::to_string(line) + " has *em* and **bold**\n";
  auto buffer = sourceBuffer(text);
  ui::MarkdownHighlightTags tags(buffer, lightTheme);
  auto* source = GTK_WIDGET(gtk_source_view_new_with_buffer(GTK_SOURCE_BUFFER(buffer->gobj())));
  Gtk::TextView* view = Gtk::manage(Glib::wrap(GTK_TEXT_VIEW(source)));
  Gtk::Window window;
  window.add(*view);
  window.show_all();
  ASSERT_TRUE(pumpUntil([&] { return view->get_mapped(); }));
  giveKeyboardFocus(window);
  view->grab_focus();

  const int lineStart = buffer->get_iter_at_line(20).get_offset();
  const int lineEnd = buffer->get_iter_at_line(21).get_offset();
  buffer->place_cursor(buffer->get_iter_at_offset(lineStart + 4));
  std::vector<std::pair<int, int>> touched;
  const auto record = [&](const Glib::RefPtr<Gtk::TextTag>&, const Gtk::TextIter& from, const Gtk::TextIter& to) {
    touched.emplace_back(from.get_offset(), to.get_offset());
  };
  // Connected after the first tagging, so that the tags laid by the constructor aren't recorded.
  buffer->signal_apply_tag().connect(record, false);
  buffer->signal_remove_tag().connect(record, false);
  for (guint key : {GDK_KEY_asterisk, GDK_KEY_x, GDK_KEY_asterisk}) {
    sendKey(window, key);
    // The condition is never met, so the loop runs for 20 ms and the key is handled before the
    // retag.
    pumpUntil([] { return false; }, std::chrono::milliseconds(20));
    tags.retag();
  }
  EXPECT_EQ(buffer->get_iter_at_line(20).get_text(buffer->get_iter_at_line(21)),
            "Line*x* 20 has *em* and **bold**\n");
  // With nothing recorded the loop below would pass without checking anything.
  EXPECT_FALSE(touched.empty());
  for (const auto& [from, to] : touched) {
    EXPECT_GE(from, lineStart);
    EXPECT_LE(to, lineEnd + 3) << "a tag put on or taken off outside the typed line";
  }
  EXPECT_EQ(stylesOf(buffer, tags), freshStyles(buffer));
}

TEST_F(MarkdownHighlightTagsTest, plain_mode_and_a_new_theme_tag_every_character_again) {
  auto buffer = sourceBuffer(kDocument);
  AppTheme theme = lightTheme();
  // The theme is captured by reference: the assignment further down changes what the tagger gets
  // when restyle asks for it again.
  ui::MarkdownHighlightTags tags(buffer, [&] { return theme; });
  const auto base = markdownSourceBaseStyle(theme);

  tags.setHighlight(false);
  EXPECT_EQ(stylesOf(buffer, tags), Styles(buffer->get_char_count(), base)) << "plain mode: all base";
  insertAt(buffer, 0, "## ");
  tags.retag();
  EXPECT_EQ(stylesOf(buffer, tags), Styles(buffer->get_char_count(), base)) << "an edit in plain mode";
  tags.setHighlight(true);
  EXPECT_EQ(stylesOf(buffer, tags), freshStyles(buffer)) << "highlighting back on";

  theme = AppTheme::dark(0xFF8A2BE2);
  tags.restyle();
  EXPECT_EQ(stylesOf(buffer, tags), freshStyles(buffer, [&] { return theme; })) << "a dark theme";
  // Shows that the two themes give different styles, without which the comparison above would also
  // pass with the old tags left in place.
  EXPECT_NE(stylesOf(buffer, tags), freshStyles(buffer)) << "the light theme's tags are gone";
}

TEST_F(MarkdownHighlightTagsTest, a_tag_shows_its_style_in_pixels_with_its_colours) {
  // Offsets in the sample: 0 is the opening backtick, 1 the c of code, 9 the x between the tildes.
  auto buffer = sourceBuffer("`code` ~~x~~");
  ui::MarkdownHighlightTags tags(buffer, lightTheme);
  const AppTheme theme = lightTheme();
  const auto tagAt = [&](int offset) {
    for (const auto& tag : buffer->get_iter_at_offset(offset).get_tags()) {
      if (tags.styleOf(tag)) return tag;
    }
    return Glib::RefPtr<Gtk::TextTag>();
  };
  const auto code = tagAt(1);
  ASSERT_TRUE(code);
  PangoFontDescription* font = nullptr;
  GdkRGBA* background = nullptr;
  GdkRGBA* foreground = nullptr;
  // g_object_get hands out copies of boxed values, so the font and both colours are freed after
  // use.
  g_object_get(code->gobj(), "font-desc", &font, "background-rgba", &background, nullptr);
  EXPECT_STREQ(pango_font_description_get_family(font),
               "JetBrains Mono,Symbols Nerd Font Mono,Noto Sans SC,Menlo,monospace");
  EXPECT_TRUE(pango_font_description_get_size_is_absolute(font));
  // 0.94 * 14 * 1024 is 13475.84, and Pango keeps whole units, so a difference of 1 is allowed.
  // The size is absolute, in device units and not in points.
  EXPECT_NEAR(pango_font_description_get_size(font), 0.94 * 14 * PANGO_SCALE, 1);
  const Argb highest = theme.colorScheme.surfaceContainerHighest;
  EXPECT_NEAR(background->red * 255, (highest >> 16) & 0xFF, 0.01);
  EXPECT_NEAR(background->blue * 255, highest & 0xFF, 0.01);
  pango_font_description_free(font);
  gdk_rgba_free(background);

  const auto mark = tagAt(0);
  g_object_get(mark->gobj(), "foreground-rgba", &foreground, nullptr);
  EXPECT_NEAR(foreground->alpha, 97 / 255.0, 0.001) << "marks at 38 %";
  gdk_rgba_free(foreground);

  // A gboolean is as wide as an int and g_object_get writes all of it, so a C++ bool would be too
  // small here.
  gboolean strikethrough = FALSE;
  g_object_get(tagAt(9)->gobj(), "strikethrough", &strikethrough, nullptr);
  EXPECT_TRUE(strikethrough);
  int above = 0, below = 0;
  g_object_get(tagAt(9)->gobj(), "pixels-above-lines", &above, "pixels-below-lines", &below, nullptr);
  // 1.5 * 14 is 21, which leaves 7 px around the 14 px text. The check takes the sum, as 7 has no
  // even split in whole pixels.
  EXPECT_EQ(above + below, 7) << "line height 1.5 of 14 px";
}

}  // namespace
}  // namespace markdown_highlight_tags_test
}  // namespace vessa
