/*
 * Sends pointer and key events to selectable text in a window and checks when the chip strip
 * appears, where it sits and what text the region reports as selected. open() builds the window on
 * the test's own display, pointer() and key() deliver the events there, and both end in settle(),
 * because chips show after a painted frame. inLabel() and inCode() turn character offsets into
 * event coordinates. The last test leaves the window out and checks that the web menu lease is
 * released exactly once, whether the region or the wait for the lease ends first.
 */
#include "ui/selection/selection_chip_region.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/gtk_test.h"
#include "ui/selection/selection_chip_toolbar.h"
#include "ui/private_gdk_display.h"

namespace vessa {
namespace {

// A window of the given height whose overlay holds a scrolling column: a
// spacer, then the region over a sentence, a code preview and a field. It
// is on a display of its own, whose primary selection no other test takes.
class SelectionChipRegionTest : public test::GtkTest {
 protected:
  void TearDown() override {
    // The window lives on the private display, so it has to go first.
    window_.reset();
    display_.reset();
    GtkTest::TearDown();
  }

  void open(int height, int spacer) {
    // The display is made once per test and kept when a case opens another window.
    if (!display_) display_ = std::make_unique<test::PrivateGdkDisplay>();
    ASSERT_NE(display_->display(), nullptr) << "no display of its own";
    window_ = std::make_unique<Gtk::Window>();
    // Before the window is shown, since its GDK window is made on the display it has then.
    display_->take(*window_);
    window_->set_default_size(600, height);
    auto* host = Gtk::make_managed<Gtk::Overlay>();
    scroller_ = Gtk::make_managed<Gtk::ScrolledWindow>();
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    auto* above = Gtk::make_managed<Gtk::Box>();
    // The spacer sets how far down the text starts, and so on which side of it the chips find
    // room.
    above->set_size_request(-1, spacer);
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    // The six spaces at offsets 12 to 17 give the tests something blank to select.
    label_ = Gtk::make_managed<Gtk::Label>("Ship the fix      today");
    label_->set_selectable(true);
    label_->set_xalign(0);
    code_ = Gtk::make_managed<Gtk::TextView>();
    code_->get_buffer()->set_text("int main() { return 0; }");
    code_->set_editable(false);
    code_->set_monospace(true);
    field_ = Gtk::make_managed<Gtk::Entry>();
    field_->set_text("build-box");
    content->pack_start(*label_, Gtk::PACK_SHRINK);
    content->pack_start(*code_, Gtk::PACK_SHRINK);
    content->pack_start(*field_, Gtk::PACK_SHRINK);
    region_ = Gtk::make_managed<ui::SelectionChipRegion>(*content, [] { return AppTheme::light(0xFF4682B4); });
    auto* below = Gtk::make_managed<Gtk::Box>();
    // Makes the column far taller than the window, so that it can be scrolled.
    below->set_size_request(-1, 1000);
    column->pack_start(*above, Gtk::PACK_SHRINK);
    column->pack_start(*region_, Gtk::PACK_SHRINK);
    column->pack_start(*below, Gtk::PACK_SHRINK);
    scroller_->add(*column);
    host->add(*scroller_);
    window_->add(*host);
    window_->show_all();
    host_ = host;
    ASSERT_TRUE(pumpUntil([&] { return window_->get_mapped() && label_->get_allocated_width() > 1; }));
    // The window focused the first label, which selected itself whole.
    window_->unset_focus();
    label_->select_region(0, 0);
    settle();
  }

  // The window the text takes its pointer events on: a selectable label's
  // own input window, a text view's text window.
  GdkWindow* eventWindowOf(Gtk::Widget& widget) {
    if (&widget == code_) return code_->get_window(Gtk::TEXT_WINDOW_TEXT)->gobj();
    // Searches the tree of GDK windows for the one whose user data is the widget. The list of
    // children belongs to GDK and is not freed.
    std::vector<GdkWindow*> pending{window_->get_window()->gobj()};
    while (!pending.empty()) {
      GdkWindow* current = pending.back();
      pending.pop_back();
      gpointer owner = nullptr;
      gdk_window_get_user_data(current, &owner);
      if (owner == widget.gobj()) return current;
      for (GList* child = gdk_window_peek_children(current); child != nullptr; child = child->next) {
        pending.push_back(GDK_WINDOW(child->data));
      }
    }
    return widget.get_window()->gobj();
  }
  // Pointer events as the window system delivers them, at (x, y) of the
  // text's event window, with the button held from press to release.
  void pointer(Gtk::Widget& widget, std::pair<int, int> at, guint button, GdkEventType type) {
    const guint held = button == 1 ? GDK_BUTTON1_MASK : GDK_BUTTON3_MASK;
    // An event's state tells what was held just before it: nothing at a press, the button itself
    // at a motion and at the release.
    sendPointerWithState(eventWindowOf(widget), display(), type, at.first, at.second, button,
                         type == GDK_BUTTON_PRESS ? 0 : held, ++time_);
    settle();
  }
  void click(Gtk::Widget& widget, std::pair<int, int> at, guint button) {
    pointer(widget, at, button, GDK_BUTTON_PRESS);
    pointer(widget, at, button, GDK_BUTTON_RELEASE);
  }
  void drag(Gtk::Widget& widget, std::pair<int, int> from, std::pair<int, int> to) {
    pointer(widget, from, 1, GDK_BUTTON_PRESS);
    // Half way along and already at the end's height, so the selection grows in two motions.
    pointer(widget, {(from.first + to.first) / 2, to.second}, 1, GDK_MOTION_NOTIFY);
    pointer(widget, to, 1, GDK_MOTION_NOTIFY);
    pointer(widget, to, 1, GDK_BUTTON_RELEASE);
  }
  void key(guint keyval, GdkModifierType state) {
    giveKeyboardFocus(*window_);
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(window_->get_window()->gobj()));
    event->key.keyval = keyval;
    event->key.state = state;
    event->key.time = GDK_CURRENT_TIME;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    // GTK matches key bindings by hardware keycode, so the key is looked up in this display's
    // keymap. Without an entry the keycode stays 0.
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display()), keyval, &keys, &count) &&
        count > 0) {
      event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    }
    g_free(keys);
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display())));
    gtk_main_do_event(event);
    // The same event serves as the release; freeing it afterwards drops the window reference taken
    // above.
    event->type = GDK_KEY_RELEASE;
    gtk_main_do_event(event);
    gdk_event_free(event);
    settle();
  }
  GdkDisplay* display() { return display_->display(); }
  // Lets what the events set off come about: the window paints a frame
  // after them, the frame after which chips show.
  void settle() {
    gdk_display_sync(display());
    // Without a window there is no frame clock to watch, so the pending main loop work is done
    // without blocking.
    if (!window_) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      runUntilIdle();
      return;
    }
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window_->gobj()));
    // Read before the draw is queued, so the frame counted is one painted after the events.
    const gint64 before = gdk_frame_clock_get_frame_counter(clock);
    window_->queue_draw();
    EXPECT_TRUE(pumpUntil([&] { return gdk_frame_clock_get_frame_counter(clock) > before; })) << "no frame painted";
  }

  // Where a character of the sentence or the code is drawn, mid-line.
  std::pair<int, int> inLabel(int offset) {
    auto layout = label_->get_layout();
    int x = 0, y = 0;
    label_->get_layout_offsets(x, y);
    // The layout offsets include the label's place in its parent window, while the input window
    // starts at the label itself.
    x -= label_->get_allocation().get_x();
    y -= label_->get_allocation().get_y();
    const std::string text = layout->get_text();
    // Pango indexes by byte, so the character offset is converted first. One pixel right of the
    // character's left edge puts the point before that character: a drag from 0 to 4 takes "Ship".
    auto place = layout->index_to_pos(static_cast<int>(g_utf8_offset_to_pointer(text.c_str(), offset) - text.c_str()));
    return {x + PANGO_PIXELS(place.get_x()) + 1, y + PANGO_PIXELS(place.get_y() + place.get_height() / 2)};
  }
  std::pair<int, int> inCode(int offset) {
    Gdk::Rectangle place;
    code_->get_iter_location(code_->get_buffer()->get_iter_at_offset(offset), place);
    int x = 0, y = 0;
    // Buffer coordinates ignore scrolling and the text window's do not, hence the conversion.
    code_->buffer_to_window_coords(Gtk::TEXT_WINDOW_TEXT, place.get_x() + 1, place.get_y() + place.get_height() / 2, x,
                                   y);
    return {x, y};
  }
  // The sentence's line in the host's coordinates: its top and bottom.
  std::pair<int, int> labelLine() {
    int x = 0, y = 0;
    label_->translate_coordinates(*host_, 0, 0, x, y);
    return {y, y + label_->get_allocated_height()};
  }
  ui::SelectionChipToolbar* chips() { return region_->shownChips(); }
  std::vector<std::string> chipNames() {
    std::vector<std::string> names;
    if (chips() != nullptr) {
      for (auto* chip : chips()->chips()) names.push_back(chip->get_accessible()->get_name());
    }
    return names;
  }
  // A toplevel besides the window: GTK's own context menu.
  bool ownMenuShown() {
    for (auto* window : Gtk::Window::list_toplevels()) {
      if (window != window_.get() && window->get_visible()) return true;
    }
    return false;
  }

  guint32 time_ = 1000;
  std::unique_ptr<test::PrivateGdkDisplay> display_;
  std::unique_ptr<Gtk::Window> window_;
  Gtk::Overlay* host_ = nullptr;
  Gtk::ScrolledWindow* scroller_ = nullptr;
  ui::SelectionChipRegion* region_ = nullptr;
  Gtk::Label* label_ = nullptr;
  Gtk::TextView* code_ = nullptr;
  Gtk::Entry* field_ = nullptr;
};

TEST_F(SelectionChipRegionTest, chips_follow_the_selection_gesture_and_leave_with_a_scroll_or_a_blank_selection) {
  struct Case {
    const char* name;
    int windowHeight, spacer;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"a mouse selection in the code preview shows the chips as the button comes up; a right click shows them "
       "once, in place of the text's own menu",
       400, 20,
       [this] {
         // Offsets 4 to 10 of the code line span the six characters of main().
         pointer(*code_, inCode(4), 1, GDK_BUTTON_PRESS);
         pointer(*code_, inCode(10), 1, GDK_MOTION_NOTIFY);
         EXPECT_EQ(chips(), nullptr) << "none while the button is down";
         pointer(*code_, inCode(10), 1, GDK_BUTTON_RELEASE);
         ASSERT_TRUE(pumpUntil([&] { return chips() != nullptr; }));
         EXPECT_EQ(region_->selectedText(), "main()");
         EXPECT_EQ(chipNames(), (std::vector<std::string>{"Copy", "Select All"}));
         EXPECT_EQ(chips()->strip().height, 44);

         pointer(*code_, inCode(6), 3, GDK_BUTTON_PRESS);
         auto* shown = chips();
         ASSERT_NE(shown, nullptr) << "the right click's menu is the chips";
         pointer(*code_, inCode(6), 3, GDK_BUTTON_RELEASE);
         settle();
         // The same pointer as after the press, so the strip was not replaced by another.
         EXPECT_EQ(chips(), shown) << "the release shows no second strip";
         EXPECT_FALSE(ownMenuShown());
         EXPECT_EQ(region_->selectedText(), "main()") << "the right click keeps the selection";
       }},
      {"a selection with room below gets the chips 8 below it; scrolling the list hides them", 400, 20,
       [this] {
         drag(*label_, inLabel(0), inLabel(4));
         ASSERT_TRUE(pumpUntil([&] { return chips() != nullptr; }));
         EXPECT_EQ(region_->selectedText(), "Ship");
         EXPECT_NEAR(chips()->strip().y, labelLine().second + 8, 1);
         // Checked without waiting: the chips go as soon as the scroll position changes.
         scroller_->get_vadjustment()->set_value(30);
         EXPECT_EQ(chips(), nullptr);
       }},
      {"a blank selection shows no chips and takes shown ones away", 400, 20,
       [this] {
         // From 13 to 17 lies within the six spaces, which gives four of them.
         drag(*label_, inLabel(13), inLabel(17));
         settle();
         EXPECT_EQ(region_->selectedText(), "    ");
         EXPECT_EQ(chips(), nullptr) << "only spaces";
         drag(*label_, inLabel(9), inLabel(12));
         ASSERT_TRUE(pumpUntil([&] { return chips() != nullptr; }));
         EXPECT_EQ(region_->selectedText(), "fix");
         drag(*label_, inLabel(13), inLabel(17));
         settle();
         EXPECT_EQ(region_->selectedText(), "    ");
         EXPECT_EQ(chips(), nullptr) << "the shown chips went and none came back";
       }},
      {"near the bottom of the window the chips go above the selection", 400, 340,
       [this] {
         // The line starts at 340. Chips below it would end at 340 + the line's height + 8 + 44,
         // past the 392 the bottom padding leaves, so they go above and end at 332.
         drag(*label_, inLabel(0), inLabel(4));
         ASSERT_TRUE(pumpUntil([&] { return chips() != nullptr; }));
         EXPECT_NEAR(chips()->strip().y + 44, labelLine().first - 8, 1);
       }},
      {"in a window too short for either side the chips stick to the bottom padding", 100, 30,
       [this] {
         // Above, the chips would start at 30 - 8 - 44 = -22, outside the window. Below, they
         // would end past 92, so they are held there: 92 - 44 gives y = 48.
         drag(*label_, inLabel(0), inLabel(4));
         ASSERT_TRUE(pumpUntil([&] { return chips() != nullptr; }));
         EXPECT_EQ(chips()->strip().y + 44, 100 - 8);
       }},
      {"select-all waits for its preparations: a refusal keeps the selection, agreement selects the text", 400, 20,
       [this] {
         drag(*label_, inLabel(0), inLabel(4));
         ASSERT_EQ(region_->selectedText(), "Ship");
         // One answer per request, in order; `asked` doubles as the index, so a third request
         // would read past the end.
         std::vector<bool> answers{false, true};
         int asked = 0;
         // The preparation refers to locals of this case, so it is unregistered before they go.
         auto unregister = ui::SelectionChipRegion::registerSelectAllPreparation(
             *label_, [&] { return Future<bool>::fromValue(answers[static_cast<std::size_t>(asked++)]); });
         ASSERT_TRUE(unregister.has_value());
         key(GDK_KEY_a, GDK_CONTROL_MASK);
         EXPECT_EQ(asked, 1);
         EXPECT_EQ(region_->selectedText(), "Ship") << "refused";
         key(GDK_KEY_a, GDK_CONTROL_MASK);
         EXPECT_EQ(asked, 2);
         EXPECT_EQ(region_->selectedText(), "Ship the fix      today");
         (*unregister)();
       }},
      {"the select-all shortcut in a text field selects the field's text, not the document", 400, 20,
       [this] {
         int asked = 0;
         auto unregister = ui::SelectionChipRegion::registerSelectAllPreparation(*field_, [&] {
           ++asked;
           return Future<bool>::fromValue(true);
         });
         field_->grab_focus();
         // GTK can select an entry's text as it takes focus, which would hide a shortcut that did
         // nothing.
         field_->select_region(0, 0);
         key(GDK_KEY_a, GDK_CONTROL_MASK);
         int start = 0, end = 0;
         EXPECT_TRUE(field_->get_selection_bounds(start, end));
         // "build-box" has nine characters.
         EXPECT_EQ(end - start, 9);
         EXPECT_EQ(region_->selectedText(), std::nullopt);
         EXPECT_EQ(asked, 0);
         (*unregister)();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A failed assertion in `run` leaves that lambda alone, so the window is still closed and the
    // next case starts afresh.
    open(c.windowHeight, c.spacer);
    c.run();
    window_.reset();
    settle();
  }
}

TEST_F(SelectionChipRegionTest, the_web_menu_lease_is_given_back_once_and_at_once_when_it_arrives_after_the_region) {
  // The release function may arrive on either side of the region's end. While the region lives it
  // keeps the function and calls it as it goes; afterwards the function is called when it arrives.
  for (const bool answeredFirst : {true, false}) {
    SCOPED_TRACE(answeredFirst ? "answered while the region lives" : "answered after it went");
    Completer<std::function<void()>> lease;
    int released = 0;
    // Not put in a window, so the pointer alone decides when the region goes.
    auto region = std::make_unique<ui::SelectionChipRegion>(
        *Gtk::make_managed<Gtk::Label>("text"), [] { return AppTheme::light(0xFF4682B4); },
        [&] { return lease.future(); });
    if (answeredFirst) {
      lease.complete([&] { ++released; });
      runUntilIdle();
      EXPECT_EQ(released, 0) << "held while the region lives";
      region.reset();
    } else {
      region.reset();
      lease.complete([&] { ++released; });
      runUntilIdle();
    }
    EXPECT_EQ(released, 1);
    // Another round of idle work would bring out a second release.
    runUntilIdle();
    EXPECT_EQ(released, 1);
  }
}

}  // namespace
}  // namespace vessa
