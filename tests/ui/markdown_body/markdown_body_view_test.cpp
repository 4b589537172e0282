/*
 * Drives a painted markdown body with synthetic pointer and key events and checks selection,
 * copying, links, height and what accessibility clients read. open() stacks one view per document
 * inside a selectable region, at() turns a block and byte offset into a point, and the event
 * helpers send input there and wait for a painted frame. Both at() and pointer() follow target_,
 * so coordinates and events stay in the same view. Results are read from the view, the region, the
 * selections of the private display or the ATK object.
 */
#include "ui/markdown_body/markdown_body_view.h"

#include <atk/atk.h>
#include <gdk/gdkkeysyms.h>
#include <gtkmm/box.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/overlay.h>

#include <memory>
#include <string>
#include <vector>

#include "support/clipboard_lock.h"
#include "support/markdown_documents.h"
#include "ui/gtk_test.h"
#include "ui/markdown/region_select_all.h"
#include "ui/markdown/selectable_body.h"
#include "ui/private_gdk_display.h"

namespace vessa {
namespace {

using test::MarkdownDocumentBuilder;
using Span = MarkdownDocumentBuilder::Span;

// A window on a display of its own (whose selections no other test takes)
// holding a selectable body over a painted markdown body.
class MarkdownBodyViewTest : public test::RegionSelectAllTest {
 protected:
  // Held for the fixture's whole life, because one test reads Gtk::Clipboard::get(), which is the
  // default display's clipboard and not that of the private display.
  const test::ClipboardLock clipboardLock_;
  void TearDown() override {
    // Destroying the window also destroys the views and the region, so the plain pointers to them
    // must not be used after this.
    window_.reset();
    display_.reset();
    GtkTest::TearDown();
  }

  void open(const MarkdownDocumentBuilder& doc, int width = 420) { open(std::vector{doc}, width); }
  // One view per document, stacked in one selectable body.
  void open(const std::vector<MarkdownDocumentBuilder>& docs, int width = 420) {
    display_ = std::make_unique<test::PrivateGdkDisplay>();
    ASSERT_NE(display_->display(), nullptr) << "no display of its own";
    window_ = std::make_unique<Gtk::Window>();
    display_->take(*window_);
    window_->set_default_size(width, 400);
    auto* host = Gtk::make_managed<Gtk::Overlay>();
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    auto* bodies = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
    for (const auto& doc : docs) {
      auto* view = Gtk::make_managed<ui::MarkdownBodyView>();
      view->setDocument(doc.build(), doc.sheet());
      bodies->pack_start(*view, Gtk::PACK_SHRINK);
      views_.push_back(view);
    }
    // Tests with a single document use these two. The document is built a second time here, to
    // give the expected plain text apart from the view.
    view_ = views_.front();
    document_ = docs.front().build();
    region_ = Gtk::make_managed<ui::SelectableBody>(*bodies, [] { return AppTheme::light(0xFF4682B4); });
    column->pack_start(*region_, Gtk::PACK_SHRINK);
    host->add(*column);
    window_->add(*host);
    window_->show_all();
    // The last view is the one waited for, since the views are stacked in order and it is placed
    // after the others.
    ASSERT_TRUE(pumpUntil([&] { return window_->get_mapped() && views_.back()->get_allocated_width() > 100; }));
    settle();
  }

  void pointer(GdkEventType type, std::pair<double, double> at, guint button = 1, GdkModifierType state = {}) {
    GdkWindow* target = (target_ != nullptr ? target_ : view_)->get_window()->gobj();
    // Maps the button number to its state bit; a number other than 1 or 2 counts as button 3.
    const guint held = button == 1 ? GDK_BUTTON1_MASK : button == 2 ? GDK_BUTTON2_MASK : GDK_BUTTON3_MASK;
    const guint modifiers = static_cast<guint>(state);
    // The state of a release still includes the button being let go, while a press does not yet
    // have it. A plain left click thus sends 0 and then GDK_BUTTON1_MASK.
    sendPointerWithState(target, display_->display(), type, at.first, at.second, button,
                         type == GDK_BUTTON_RELEASE ? (modifiers | held) : modifiers, ++time_);
  }
  void click(std::pair<double, double> at, guint button = 1, GdkModifierType state = {}) {
    pointer(GDK_BUTTON_PRESS, at, button, state);
    pointer(GDK_BUTTON_RELEASE, at, button, state);
    settle();
  }
  void drag(std::pair<double, double> from, std::pair<double, double> to) {
    pointer(GDK_BUTTON_PRESS, from);
    // A stop halfway makes this a movement with button 1 held and not a single jump to the end
    // point.
    pointer(GDK_MOTION_NOTIFY, {(from.first + to.first) / 2, (from.second + to.second) / 2}, 1, GDK_BUTTON1_MASK);
    pointer(GDK_MOTION_NOTIFY, to, 1, GDK_BUTTON1_MASK);
    pointer(GDK_BUTTON_RELEASE, to);
    settle();
  }
  // Builds the key press by hand and passes it straight to GTK's dispatcher, so the window has to
  // hold the keyboard focus first.
  void key(guint keyval, GdkModifierType state) {
    giveKeyboardFocus(*window_);
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    // gdk_event_free() drops a reference to the event's window, so the event needs one of its own.
    event->key.window = GDK_WINDOW(g_object_ref(window_->get_window()->gobj()));
    event->key.keyval = keyval;
    event->key.state = state;
    event->key.time = GDK_CURRENT_TIME;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    // GTK looks at the hardware keycode as well as the key value when it matches key bindings. The
    // first key that yields the value is used, and the code stays 0 if the keymap has none.
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display_->display()), keyval, &keys, &count) &&
        count > 0) {
      event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    }
    g_free(keys);
    // GTK expects a key event to name its device, and a hand-made event has none until it is set.
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display_->display())));
    gtk_main_do_event(event);
    gdk_event_free(event);
    settle();
  }
  // Lets what the events set off come about, up to the next painted frame.
  void settle() {
    // Waits until the display server has handled all requests sent so far, before the frame
    // counter is read.
    gdk_display_sync(display_->display());
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window_->gobj()));
    const gint64 before = gdk_frame_clock_get_frame_counter(clock);
    // Without a requested redraw an unchanged window might paint no frame, and the wait below
    // would run out.
    window_->queue_draw();
    EXPECT_TRUE(pumpUntil([&] { return gdk_frame_clock_get_frame_counter(clock) > before; })) << "no frame painted";
  }

  // Mid-line at a byte of a block's text, in the view pointed at.
  std::pair<double, double> at(std::size_t unit, std::size_t offset) {
    // One pixel right of the caret falls inside the character that starts at this offset, so a hit
    // there is not on the border with the one before.
    const auto caret = (target_ != nullptr ? target_ : view_)->bodyLayout()->caretRect({unit, offset});
    return {caret.x + 1, caret.y + caret.height / 2};
  }
  bool selectAll() { return RegionSelectAllTest::selectAll(region_); }
  std::string clipboard(GdkAtom selection) {
    // Asks for a reference of its own on the display, as the wrapper would otherwise release one
    // that belongs to display_. The call runs the main loop until the owner of the selection
    // answers.
    return Gtk::Clipboard::get_for_display(Glib::wrap(display_->display(), true), selection)->wait_for_text();
  }

  guint32 time_ = 1000;
  std::unique_ptr<test::PrivateGdkDisplay> display_;
  std::unique_ptr<Gtk::Window> window_;
  std::shared_ptr<const MarkdownRenderDocument> document_;
  // The widget tree owns these views; the pointers are valid only while window_ is open.
  std::vector<ui::MarkdownBodyView*> views_;
  ui::MarkdownBodyView* view_ = nullptr;
  ui::SelectableBody* region_ = nullptr;
  // Where pointer events go; the first view when none.
  ui::MarkdownBodyView* target_ = nullptr;
};

MarkdownDocumentBuilder twoParagraphs() {
  MarkdownDocumentBuilder doc;
  // Three spans make up one block, whose plain text is \"Second bold end\".
  doc.paragraph("First paragraph here").paragraph({{Span::plain, "Second "}, {Span::strong, "bold"}, {Span::plain, " end"}});
  return doc;
}

TEST_F(MarkdownBodyViewTest, a_drag_across_two_paragraphs_copies_both_with_one_line_feed_between) {
  open(twoParagraphs());
  // Offset 6 is the start of \"paragraph\" in the first block and the end of \"Second\" in the
  // next.
  drag(at(0, 6), at(1, 6));
  EXPECT_EQ(view_->selectedPlainText(), "paragraph here\nSecond");
  EXPECT_EQ(region_->selectedText(), "paragraph here\nSecond");
  EXPECT_EQ(clipboard(GDK_SELECTION_PRIMARY), "paragraph here\nSecond") << "as a label sets the primary selection";
  EXPECT_NE(region_->shownChips(), nullptr) << "a selection shows the region's chips";

  // The drag alone filled the primary selection. The regular clipboard is filled by the copy key.
  key(GDK_KEY_c, GDK_CONTROL_MASK);
  EXPECT_EQ(clipboard(GDK_SELECTION_CLIPBOARD), "paragraph here\nSecond");

  // A press elsewhere starts over.
  click(at(0, 2));
  EXPECT_EQ(view_->selectedPlainText(), "");
}

TEST_F(MarkdownBodyViewTest, double_click_takes_a_word_and_shift_click_extends_to_the_next_block) {
  open(twoParagraphs());
  // Offset 8 lies inside \"paragraph\", which covers bytes 6 to 15. The double press comes after
  // an ordinary press at the same point.
  pointer(GDK_BUTTON_PRESS, at(0, 8));
  pointer(GDK_2BUTTON_PRESS, at(0, 8));
  pointer(GDK_BUTTON_RELEASE, at(0, 8));
  settle();
  EXPECT_EQ(view_->selectedPlainText(), "paragraph");
  EXPECT_EQ(clipboard(GDK_SELECTION_PRIMARY), "paragraph");
  // The start of the selected word stays as the anchor, so the selection runs from there to 3
  // bytes into the second block.
  click(at(1, 3), 1, GDK_SHIFT_MASK);
  EXPECT_EQ(view_->selectedPlainText(), "paragraph here\nSec");
}

TEST_F(MarkdownBodyViewTest, the_regions_select_all_and_copy_take_the_whole_body) {
  MarkdownDocumentBuilder doc;
  // One block of each kind shows how they join: a line feed between blocks, a tab between table
  // cells, and no bullet before the item.
  doc.heading(2, "Title").paragraph("Some text").item(0, "•", "an item").code("let x = 1;").table({{"a", "b"}}, {});
  open(doc);
  ASSERT_TRUE(selectAll());
  EXPECT_EQ(region_->selectedText(), document_->plainText());
  EXPECT_EQ(document_->plainText(), "Title\nSome text\nan item\nlet x = 1;\na\tb");

  auto items = region_->items();
  // The item is looked up by its type, so neither its label nor its place in the menu matters.
  auto copy = std::find_if(items.begin(), items.end(), [](auto& item) { return item.type == ContextMenuItemType::copy; });
  ASSERT_NE(copy, items.end());
  copy->action();
  EXPECT_EQ(Gtk::Clipboard::get()->wait_for_text(), document_->plainText());
}

TEST_F(MarkdownBodyViewTest, bodies_in_one_region_select_one_at_a_time_and_all_at_once) {
  MarkdownDocumentBuilder second;
  second.paragraph("Another body");
  open({twoParagraphs(), second});
  drag(at(0, 0), at(0, 5));
  EXPECT_EQ(region_->selectedText(), "First");
  // From here on at() measures in the second view and pointer() sends to its window.
  target_ = views_[1];
  drag(at(0, 0), at(0, 7));
  EXPECT_EQ(views_[0]->selectedPlainText(), "") << "a press in one body lets the other's selection go";
  EXPECT_EQ(region_->selectedText(), "Another");

  ASSERT_TRUE(selectAll());
  // Two bodies are joined by one line feed, just as two blocks of the same body are.
  EXPECT_EQ(region_->selectedText(), "First paragraph here\nSecond bold end\nAnother body");
}

TEST_F(MarkdownBodyViewTest, links_show_the_pointer_and_report_hover_and_taps) {
  MarkdownDocumentBuilder doc;
  // The link covers bytes 5 to 14 of \"Read the guide first\", with plain text on both sides.
  doc.paragraph({{Span::plain, "Read "}, {Span::link, "the guide", "https://example.org/g"}, {Span::plain, " first"}});
  open(doc);
  std::vector<std::optional<std::string>> hovers;
  std::vector<ui::MarkdownLinkTap> taps;
  view_->onLinkHover = [&](const std::optional<MarkdownLinkHit>& hit) {
    // An empty entry records that the pointer has left a link.
    hovers.push_back(hit ? std::optional(hit->href) : std::nullopt);
  };
  view_->onLinkTap = [&](const ui::MarkdownLinkTap& tap) { taps.push_back(tap); };
  auto cursorName = [&] {
    GdkCursor* cursor = gdk_window_get_cursor(view_->get_window()->gobj());
    // The blank cursor type stands for a window with no cursor set, so that case differs from both
    // expected cursors.
    return cursor != nullptr ? gdk_cursor_get_cursor_type(cursor) : GDK_BLANK_CURSOR;
  };
  const auto textCursor = cursorName();
  // Byte 7 is on the link, while 16 and 2 are plain text. The move to 16 reports the leave, and
  // the move to 2 reports nothing more.
  pointer(GDK_MOTION_NOTIFY, at(0, 7));
  const auto linkCursor = cursorName();
  pointer(GDK_MOTION_NOTIFY, at(0, 16));
  pointer(GDK_MOTION_NOTIFY, at(0, 2));
  EXPECT_EQ(hovers, (std::vector<std::optional<std::string>>{"https://example.org/g", std::nullopt}))
      << "one enter however far it moves on the link, one leave";
  EXPECT_EQ(textCursor, GDK_XTERM);
  EXPECT_EQ(linkCursor, GDK_HAND2);
  EXPECT_EQ(cursorName(), GDK_XTERM);

  click(at(0, 8));
  // The region keeps the secondary button for its chips.
  click(at(0, 8), 2);
  ASSERT_EQ(taps.size(), 2u);
  EXPECT_EQ(taps[0].href, "https://example.org/g");
  EXPECT_EQ(taps[0].ordinal, 1);
  EXPECT_EQ(taps[0].button, 1u);
  EXPECT_EQ(taps[0].pointer, ui::MarkdownPointerKind::mouse);
  EXPECT_NEAR(taps[0].x, at(0, 8).first, 1);
  // The middle button is reported as a tap too, and the handler can tell it by its number.
  EXPECT_EQ(taps[1].button, 2u);

  // The press falls on the link at byte 6 and the release after byte 17, which selects the 12
  // bytes \"he guide fir\" and leaves the tap count alone.
  drag(at(0, 6), at(0, 18));
  EXPECT_EQ(taps.size(), 2u) << "a drag that starts on a link selects instead";
  EXPECT_EQ(view_->selectedPlainText(), "he guide fir");
  click(at(0, 1));
  EXPECT_EQ(taps.size(), 2u) << "plain text is no link";
}

TEST_F(MarkdownBodyViewTest, the_height_follows_the_width_it_is_given) {
  MarkdownDocumentBuilder doc;
  doc.paragraph("a sentence long enough to wrap onto several lines when the window is narrow enough for it");
  open(doc, 160);
  const int narrow = view_->get_allocated_height();
  // Heights of widgets are whole pixels, so the layout's height is rounded up; rounding down would
  // cut the last line.
  EXPECT_EQ(narrow, static_cast<int>(std::ceil(view_->bodyLayout()->height())));
  window_->resize(900, 400);
  ASSERT_TRUE(pumpUntil([&] { return view_->get_allocated_width() > 800; }));
  // The same text needs far fewer lines at over 800 pixels, so the view must also give height back
  // when it grows wider.
  EXPECT_LT(view_->get_allocated_height(), narrow / 2);
}

TEST_F(MarkdownBodyViewTest, assistive_technologies_read_the_text_its_bold_run_and_the_selection) {
  open(twoParagraphs());
  AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(view_->gobj()));
  ASSERT_TRUE(ATK_IS_TEXT(accessible));
  EXPECT_EQ(atk_object_get_role(accessible), ATK_ROLE_TEXT);
  auto* text = ATK_TEXT(accessible);
  gchar* all = atk_text_get_text(text, 0, -1);
  EXPECT_STREQ(all, "First paragraph here\nSecond bold end");
  g_free(all);
  // 20 characters, 1 line feed and 15 characters make 36.
  EXPECT_EQ(atk_text_get_character_count(text), 36);

  // Gives the value of one attribute, or an empty string when the set lacks it. The set stays with
  // the caller, who frees it.
  auto attribute = [](AtkAttributeSet* set, AtkTextAttribute which) {
    for (GSList* at = set; at != nullptr; at = at->next) {
      auto* entry = static_cast<AtkAttribute*>(at->data);
      if (std::string(entry->name) == atk_text_attribute_get_name(which)) return std::string(entry->value);
    }
    return std::string();
  };
  gint start = 0, end = 0;
  // The second block starts at 21 and \"bold\" 7 characters later, so its run is 28 to 32 and
  // offset 29 falls inside it.
  AtkAttributeSet* bold = atk_text_get_run_attributes(text, 29, &start, &end);
  EXPECT_EQ(attribute(bold, ATK_TEXT_ATTR_WEIGHT), "600");
  EXPECT_EQ(start, 28);
  EXPECT_EQ(end, 32);
  atk_attribute_set_free(bold);
  AtkAttributeSet* plain = atk_text_get_run_attributes(text, 33, &start, &end);
  EXPECT_EQ(attribute(plain, ATK_TEXT_ATTR_WEIGHT), "400");
  EXPECT_EQ(attribute(plain, ATK_TEXT_ATTR_STYLE), "normal");
  EXPECT_EQ(start, 32);
  EXPECT_EQ(end, 36);
  atk_attribute_set_free(plain);

  EXPECT_EQ(atk_text_get_n_selections(text), 0);
  drag(at(0, 16), at(1, 3));
  ASSERT_EQ(atk_text_get_n_selections(text), 1);
  // Offsets count through the whole body: \"here\" starts at 16, and 3 characters into the second
  // block is 21 + 3 = 24.
  gchar* selected = atk_text_get_selection(text, 0, &start, &end);
  EXPECT_STREQ(selected, "here\nSec");
  EXPECT_EQ(start, 16);
  EXPECT_EQ(end, 24);
  g_free(selected);
  // Selecting through ATK has to change the view's own selection: 21 to 27 is \"Second\".
  EXPECT_TRUE(atk_text_set_selection(text, 0, 21, 27));
  EXPECT_EQ(view_->selectedPlainText(), "Second");
}

TEST_F(MarkdownBodyViewTest, assistive_technologies_find_the_links_with_their_targets) {
  MarkdownDocumentBuilder doc;
  doc.paragraph("No link here")
      .paragraph({{Span::plain, "Über "}, {Span::link, "one", "https://example.org/1"}, {Span::plain, " and "},
                  {Span::link, "two", "#intro"}});
  open(doc);
  AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(view_->gobj()));
  ASSERT_TRUE(ATK_IS_HYPERTEXT(accessible));
  auto* hypertext = ATK_HYPERTEXT(accessible);
  ASSERT_EQ(atk_hypertext_get_n_links(hypertext), 2);
  struct Case {
    int start, end;
    const char* uri;
  };
  // Offsets are characters, not bytes. The first block and its line feed take 13 and \"Über \"
  // takes 5, so \"one\" starts at 18; counting the two bytes of \"Ü\" would give 19. After \" and
  // \" the second link starts at 26.
  const Case cases[] = {{18, 21, "https://example.org/1"}, {26, 29, "#intro"}};
  for (int i = 0; i < 2; ++i) {
    AtkHyperlink* link = atk_hypertext_get_link(hypertext, i);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(atk_hyperlink_get_start_index(link), cases[i].start) << i;
    EXPECT_EQ(atk_hyperlink_get_end_index(link), cases[i].end) << i;
    gchar* uri = atk_hyperlink_get_uri(link, 0);
    EXPECT_STREQ(uri, cases[i].uri);
    g_free(uri);
    EXPECT_EQ(atk_hypertext_get_link_index(hypertext, cases[i].start), i);
  }
  // Offset 3 is in the paragraph without links, for which the index is -1.
  EXPECT_EQ(atk_hypertext_get_link_index(hypertext, 3), -1);
}

}  // namespace
}  // namespace vessa
