#include "ui/kit/virtual_list.h"

#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/gtk_test.h"

namespace vessa {
namespace {

// A row that shows at one height and, after each frame it paints, takes
// the next of `later` without the list being told, as text that lays
// itself out late does.
class LateRow : public Gtk::DrawingArea {
 public:
  LateRow(int height, std::vector<int> later) : later_(std::move(later)) { set_size_request(-1, height); }
  ~LateRow() override { pending_.disconnect(); }
  bool settled() const { return next_ == later_.size(); }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>&) override {
    if (!settled() && !pending_.connected()) {
      pending_ = Glib::signal_idle().connect([this] {
        set_size_request(-1, later_[next_++]);
        return false;
      });
    }
    return false;
  }

 private:
  std::vector<int> later_;
  std::size_t next_ = 0;
  sigc::connection pending_;
};

// A list of `count` rows alone in a shown window, 300 x 300 unless said.
struct ListInWindow {
  ListInWindow(ui::VirtualList::Rows rows, ui::VirtualList::Options options, int count, int width = 300,
               int height = 300)
      : list(std::move(rows), options) {
    window.set_default_size(width, height);
    window.add(list);
    window.show_all();
    list.setItemCount(count);
  }
  ui::VirtualList list;
  Gtk::Window window;
};

// A list of rows keyed "r<id>" whose heights the test changes; the window
// is 400 x 600.
class VirtualListTest : public test::GtkTest {
 protected:
  void open(int count, ui::VirtualList::Options options, bool buttons = false) {
    ids_.clear();
    for (int i = 0; i < count; ++i) {
      ids_.push_back(i);
      heights_[i] = 30 + (i * 37) % 90;
    }
    ui::VirtualList::Rows rows;
    rows.build = [this, buttons](int index) -> Gtk::Widget* {
      ++built_;
      int id = ids_[index];
      if (auto late = lateHeights_.find(id); late != lateHeights_.end()) {
        return Gtk::make_managed<LateRow>(heights_[id], late->second);
      }
      Gtk::Widget* row = buttons ? static_cast<Gtk::Widget*>(Gtk::make_managed<Gtk::Button>("row " + std::to_string(id)))
                                 : Gtk::make_managed<Gtk::Label>("row " + std::to_string(id));
      row->set_size_request(-1, heights_[id]);
      ++builtPlain_;
      test::countWhenFreed(*row, freed_);
      return row;
    };
    rows.keyForIndex = [this](int index) -> std::optional<std::string> {
      if (index < 0 || index >= static_cast<int>(ids_.size())) return std::nullopt;
      return "r" + std::to_string(ids_[index]);
    };
    rows.indexForKey = [this](const std::string& key) -> std::optional<int> {
      int id = std::stoi(key.substr(1));
      auto found = indexOfId_.find(id);
      if (found == indexOfId_.end()) return std::nullopt;
      return found->second;
    };
    reindex();
    list_ = std::make_unique<ui::VirtualList>(rows, options);
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(400, 600);
    window_->add(*list_);
    window_->show_all();
    list_->setItemCount(count);
    ASSERT_TRUE(pumpUntil([&] { return list_->builtRowCount() > 0; }));
  }
  void reindex() {
    indexOfId_.clear();
    for (int i = 0; i < static_cast<int>(ids_.size()); ++i) indexOfId_[ids_[i]] = i;
  }
  // Where each displayed row's top is inside the list.
  std::map<int, int> rowTops() {
    std::map<int, int> tops;
    for (int index = 0; index < list_->itemCount(); ++index) {
      if (!list_->isDisplayed(index)) continue;
      tops[ids_[index]] = topOf(*list_->builtRow(index));
    }
    return tops;
  }
  // How far the rows built without a gap reach past the view's bottom and
  // above its top: a forward list's rows, by their own heights.
  std::pair<int, int> reachBeyondTheView() {
    int first = 0;
    while (first < list_->itemCount() && !list_->isDisplayed(first)) ++first;
    int below = 0, above = 0;
    for (int index = first; index < list_->itemCount() && list_->builtRow(index) != nullptr; ++index) {
      below = std::max(below, topOf(*list_->builtRow(index)) + heights_[ids_[index]] - 600);
    }
    for (int index = first; index >= 0 && list_->builtRow(index) != nullptr; --index) {
      above = std::max(above, -topOf(*list_->builtRow(index)));
    }
    return {below, above};
  }
  // Placed at once, allocated on the next frame: read the placing, on the
  // canvas the rows lie on, which the scroll moves.
  static int topOf(Gtk::Widget& row) {
    int y = 0, canvasX = 0, canvasY = 0;
    gtk_container_child_get(GTK_CONTAINER(row.get_parent()->gobj()), row.gobj(), "y", &y, nullptr);
    if (auto* canvas = gtk_widget_get_parent_window(row.gobj()); canvas != nullptr) {
      gdk_window_get_position(canvas, &canvasX, &canvasY);
    }
    return y + canvasY;
  }

  std::vector<int> ids_;
  std::map<int, int> heights_;
  // Rows built as a `LateRow` with these later heights.
  std::map<int, std::vector<int>> lateHeights_;
  std::map<int, int> indexOfId_;
  int built_ = 0;
  // Plain rows built, and those freed.
  int builtPlain_ = 0;
  int freed_ = 0;
  int live() const { return builtPlain_ - freed_; }
  std::unique_ptr<ui::VirtualList> list_;
  std::unique_ptr<Gtk::Window> window_;
};

TEST_F(VirtualListTest, a_hundred_thousand_rows_build_only_what_is_in_view) {
  open(100'000, {});
  EXPECT_LT(list_->builtRowCount(), 40);
  EXPECT_TRUE(list_->isDisplayed(0));
  list_->jumpTo(60'000, 0, 0);
  EXPECT_TRUE(list_->isDisplayed(60'000));
  EXPECT_FALSE(list_->isDisplayed(0));
  EXPECT_LT(list_->builtRowCount(), 40) << "rows that left the view were let go";
  EXPECT_LT(built_, 100);
}

TEST_F(VirtualListTest, rows_far_taller_than_the_estimate_are_built_only_as_far_as_the_view_and_its_cache_reach) {
  // Rows of 30 to 119 against a guess of 4: the first range, read off the
  // guess, would reach hundreds of rows. Until the list first paints its
  // rows it builds only the view; the cache extent follows that paint.
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "reversed" : "forward");
    built_ = 0;
    open(2000, {.reversed = reversed, .estimatedExtent = 4});
    auto reach = [&] {
      int total = 0;
      for (int index = 0; index < list_->builtRowCount(); ++index) total += heights_[index];
      return total;
    };
    auto lastNeeded = [&] { return reach() - heights_[list_->builtRowCount() - 1]; };
    EXPECT_GE(reach(), 600) << "before the first paint";
    EXPECT_LT(lastNeeded(), 600) << "before the first paint, the last row built was needed";
    ASSERT_TRUE(pumpUntil([&] { return reach() >= 600 + 250; }));
    EXPECT_EQ(built_, list_->builtRowCount()) << "no row was built only to be let go";
    EXPECT_LT(lastNeeded(), 600 + 250) << "the last row built was needed";
  }
}

TEST_F(VirtualListTest, a_scroll_builds_the_rows_it_shows_and_the_time_after_it_builds_a_view_more_ahead) {
  // Rows as tall as the estimate, so measuring them moves nothing: 300 in
  // view are 7 rows with the one at its edge, the cache extent of 250 is 5.
  ui::VirtualList::Rows rows;
  rows.build = [](int) -> Gtk::Widget* {
    auto* row = Gtk::make_managed<Gtk::Label>("row");
    row->set_size_request(-1, 50);
    return row;
  };
  ListInWindow shown(rows, {.estimatedExtent = 50}, 2000);
  auto& list = shown.list;
  auto built = [&] {
    std::vector<int> indices;
    for (int index = 0; index < list.itemCount(); ++index) {
      if (list.builtRow(index) != nullptr) indices.push_back(index);
    }
    return indices;
  };
  auto span = [](int first, int last) {
    std::vector<int> indices;
    for (int index = first; index <= last; ++index) indices.push_back(index);
    return indices;
  };
  ASSERT_TRUE(pumpUntil([&] { return built() == span(0, 11); }))
      << "the view, then the cache extent after the first paint: " << ::testing::PrintToString(built());

  // Far past every built row: only the rows in view are built at once.
  list.scrollBy(20'000);
  EXPECT_EQ(built(), span(400, 406));
  // Between frames: a view more the way the scroll went, the cache extent
  // the other way; then nothing more.
  EXPECT_TRUE(pumpUntil([&] { return built() == span(395, 417); })) << ::testing::PrintToString(built());
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(built(), span(395, 417));
}

TEST_F(VirtualListTest, a_row_that_builds_nothing_does_not_keep_the_list_building) {
  int asked = 0;
  ui::VirtualList::Rows rows;
  rows.build = [&](int index) -> Gtk::Widget* {
    if (index == 8) {
      ++asked;
      return nullptr;
    }
    auto* row = Gtk::make_managed<Gtk::Label>("row");
    row->set_size_request(-1, 50);
    return row;
  };
  ListInWindow shown(rows, {}, 40);
  auto& list = shown.list;
  // Row 8 lies in the cache extent, past the rows in view.
  ASSERT_TRUE(pumpUntil([&] { return list.builtRow(9) != nullptr && asked > 0; }));
  pumpUntil([] { return false; }, std::chrono::milliseconds(200));
  const int settled = asked;
  pumpUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(asked, settled) << "asked again on idle turns";
}

TEST_F(VirtualListTest, rows_let_go_are_freed_and_one_that_lets_itself_go_outlives_its_own_handler) {
  open(100'000, {});
  list_->jumpTo(60'000, 0, 0);
  list_->jumpTo(90'000, 0, 0);
  EXPECT_TRUE(pumpUntil([&] { return live() == list_->builtRowCount(); }))
      << live() << " rows alive, " << list_->builtRowCount() << " built: a row that left the view is freed";

  open(50, {}, true);
  auto* button = dynamic_cast<Gtk::Button*>(list_->builtRow(0));
  ASSERT_NE(button, nullptr);
  std::optional<std::string> labelAfter;
  button->signal_clicked().connect([&] {
    list_->setItemCount(0);
    // Its own handler still runs on it after the list let it go.
    labelAfter = button->get_label();
  });
  button->clicked();
  EXPECT_EQ(labelAfter, "row 0");
  EXPECT_TRUE(pumpUntil([&] { return live() == 0; })) << live() << " rows alive";
}

TEST_F(VirtualListTest, in_a_reversed_list_a_row_below_the_view_that_grows_leaves_the_visible_rows_in_place) {
  open(200, {.reversed = true});
  list_->scrollBy(900);
  auto before = rowTops();
  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(list_->isDisplayed(1));
  heights_[1] += 120;
  list_->rowChanged(1);
  list_->scrollBy(0);
  EXPECT_EQ(rowTops(), before);

  // Following its end, the list shows the newest rows instead.
  list_->setFollowing(true);
  EXPECT_TRUE(list_->isDisplayed(0));
}

TEST_F(VirtualListTest, in_a_reversed_list_the_read_row_holds_through_every_late_height_of_the_rows_below_it) {
  open(200, {.reversed = true});
  list_->scrollBy(900);
  ASSERT_TRUE(pumpUntil([&] { return list_->builtRow(0) == nullptr; }));
  auto before = rowTops();
  ASSERT_GE(before.size(), 3u);
  // Reversed, the topmost displayed row is the one being read.
  const auto [readId, readTop] = *std::min_element(
      before.begin(), before.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  int lowest = 0;
  while (!list_->isDisplayed(lowest)) ++lowest;

  // Two displayed rows below the read row take their real heights over the
  // next frames, growing and shrinking.
  lateHeights_[ids_[lowest]] = {heights_[ids_[lowest]] + 37, heights_[ids_[lowest]] + 12, heights_[ids_[lowest]] + 55};
  lateHeights_[ids_[lowest + 1]] = {heights_[ids_[lowest + 1]] - 9, heights_[ids_[lowest + 1]] + 20};
  list_->rowChanged(lowest);
  list_->rowChanged(lowest + 1);
  auto* late = dynamic_cast<LateRow*>(list_->builtRow(lowest));
  auto* next = dynamic_cast<LateRow*>(list_->builtRow(lowest + 1));
  ASSERT_NE(late, nullptr);
  ASSERT_NE(next, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return late->settled() && next->settled(); }));
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));

  auto after = rowTops();
  ASSERT_TRUE(after.count(readId));
  EXPECT_EQ(after[readId], readTop) << "the read row stayed where it was on screen";
  // Every displayed row stands on the one below it: the list measured the
  // late heights rather than letting rows overlap.
  std::vector<std::pair<int, int>> byTop;
  for (auto [id, top] : after) byTop.emplace_back(top, id);
  std::sort(byTop.begin(), byTop.end());
  for (std::size_t i = 0; i + 1 < byTop.size(); ++i) {
    const auto* row = list_->builtRow(indexOfId_[byTop[i].second]);
    EXPECT_EQ(byTop[i].first + row->get_allocated_height(), byTop[i + 1].first) << "row " << byTop[i].second;
  }

  // The reader's own scroll moves what is read.
  list_->scrollBy(-30);
  EXPECT_EQ(rowTops()[readId], readTop - 30) << "towards the newest rows";
}

TEST_F(VirtualListTest, rows_keep_their_widget_by_key_when_rows_are_inserted_before_them) {
  open(200, {.reversed = true});
  std::map<int, Gtk::Widget*> before;
  for (int index = 0; index < 200; ++index) {
    if (auto* row = list_->builtRow(index)) before[ids_[index]] = row;
  }
  ASSERT_TRUE(before.count(0));
  ids_.insert(ids_.begin(), 1000);
  heights_[1000] = 50;
  reindex();
  list_->setItemCount(201);
  EXPECT_EQ(list_->builtRow(1), before[0]) << "the newest row moved up one place with its widget";
  for (int index = 1; index < 201; ++index) {
    auto* row = list_->builtRow(index);
    if (row != nullptr && before.count(ids_[index])) {
      EXPECT_EQ(row, before[ids_[index]]) << "row " << ids_[index];
    }
  }
}

TEST_F(VirtualListTest, a_row_holding_the_focus_selected_text_or_asked_to_be_kept_is_not_let_go_when_it_scrolls_away) {
  struct Case {
    const char* name;
    bool buttons;
    std::function<void(Gtk::Widget&)> hold, release;
  };
  const Case cases[] = {
      {"the focus", true, [](Gtk::Widget& row) { row.grab_focus(); }, [&](Gtk::Widget&) { window_->unset_focus(); }},
      {"selected text", false,
       [](Gtk::Widget& row) {
         auto& label = dynamic_cast<Gtk::Label&>(row);
         label.set_selectable(true);
         label.select_region(0, 3);
       },
       [](Gtk::Widget& row) { dynamic_cast<Gtk::Label&>(row).select_region(0, 0); }},
      {"asked to be kept", false, [](Gtk::Widget& row) { ui::VirtualList::keepAlive(row, true); },
       [](Gtk::Widget& row) { ui::VirtualList::keepAlive(row, false); }},
  };
  for (const auto& c : cases) {
    open(2000, {}, c.buttons);
    auto* held = list_->builtRow(2);
    ASSERT_NE(held, nullptr) << c.name;
    c.hold(*held);
    list_->jumpTo(1500, 0, 0);
    EXPECT_EQ(list_->builtRow(2), held) << c.name;
    if (c.buttons) {
      EXPECT_EQ(window_->get_focus(), held) << c.name;
    }
    c.release(*held);
    list_->jumpTo(1600, 0, 0);
    EXPECT_EQ(list_->builtRow(2), nullptr) << c.name << ": let go once nothing holds it";
  }
}

TEST_F(VirtualListTest, up_and_down_move_the_focus_between_rows_building_the_ones_out_of_view) {
  struct Case {
    const char* name;
    bool reversed;
    guint towardsHigherRows;
  };
  // Reversed, row 0 is at the bottom: up the screen is up the indexes.
  const Case cases[] = {{"reversed", true, GDK_KEY_Up}, {"top down", false, GDK_KEY_Down}};
  for (const auto& c : cases) {
    open(300, {.reversed = c.reversed}, true);
    list_->builtRow(0)->grab_focus();
    for (int i = 0; i < 60; ++i) sendKey(*window_, c.towardsHigherRows);
    ASSERT_EQ(list_->focusedIndex(), 60) << c.name;
    EXPECT_TRUE(list_->isDisplayed(60)) << c.name << ": scrolled into view";
    EXPECT_EQ(list_->builtRow(0), nullptr) << c.name << ": the first row was let go on the way";
    sendKey(*window_, c.towardsHigherRows == GDK_KEY_Up ? GDK_KEY_Down : GDK_KEY_Up);
    EXPECT_EQ(list_->focusedIndex(), 59) << c.name;

    int clicks = 0;
    dynamic_cast<Gtk::Button*>(list_->builtRow(59))->signal_clicked().connect([&] { ++clicks; });
    sendKey(*window_, GDK_KEY_Return);
    ASSERT_TRUE(pumpUntil([&] { return clicks == 1; })) << c.name << ": Enter opens the focused row";
  }
}

// A Tab or Shift+Tab as the window system hands it to the main loop: through
// the window's capture phase and its focus move, with the hardware code key
// bindings look keys up by. The window must hold the keyboard focus, or GTK
// counts no widget as focused and Tab grabs the focused one again.
void pressTab(Gtk::Window& window, bool back) {
  const ui::GdkEventPtr event(gdk_event_new(GDK_KEY_PRESS));
  event->key.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
  event->key.keyval = back ? GDK_KEY_ISO_Left_Tab : GDK_KEY_Tab;
  event->key.state = back ? GDK_SHIFT_MASK : GdkModifierType(0);
  GdkDisplay* display = window.get_display()->gobj();
  gdk_event_set_device(event.get(), gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  GlibMemory<GdkKeymapKey> keys;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), GDK_KEY_Tab, outPtr(keys), &count) &&
      count > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys.get()[0].keycode);
  }
  gtk_main_do_event(event.get());
}

TEST_F(VirtualListTest, tab_and_shift_tab_walk_the_rows_in_screen_order_between_the_widgets_around_the_list) {
  struct Case {
    const char* name;
    bool reversed;
    // The rows from the top of the screen down.
    std::vector<int> onScreen;
  };
  const Case cases[] = {{"top down", false, {0, 1, 2, 3}}, {"reversed, row 0 at the bottom", true, {3, 2, 1, 0}}};
  for (const auto& c : cases) {
    ui::VirtualList::Rows rows;
    rows.build = [](int index) { return Gtk::make_managed<Gtk::Button>("row " + std::to_string(index)); };
    rows.keyForIndex = [](int index) -> std::optional<std::string> { return std::to_string(index); };
    rows.indexForKey = [](const std::string& key) -> std::optional<int> { return std::stoi(key); };
    ui::VirtualList list(rows, {.reversed = c.reversed});
    Gtk::Button above("above"), below("below");
    Gtk::Box column(Gtk::ORIENTATION_VERTICAL);
    column.pack_start(above, Gtk::PACK_SHRINK);
    column.pack_start(list, Gtk::PACK_EXPAND_WIDGET);
    column.pack_start(below, Gtk::PACK_SHRINK);
    Gtk::Window window;
    window.set_default_size(300, 400);
    window.add(column);
    window.show_all();
    list.setItemCount(4);
    ASSERT_TRUE(pumpUntil([&] { return list.builtRowCount() == 4 && list.builtRow(3)->get_allocated_height() > 1; }))
        << c.name;
    std::vector<Gtk::Widget*> order{&above};
    for (int index : c.onScreen) order.push_back(list.builtRow(index));
    order.push_back(&below);

    giveKeyboardFocus(window);
    above.grab_focus();
    for (std::size_t step = 1; step < order.size(); ++step) {
      pressTab(window, false);
      EXPECT_EQ(window.get_focus(), order[step]) << c.name << ": Tab number " << step;
    }
    for (std::size_t step = order.size() - 1; step-- > 0;) {
      pressTab(window, true);
      EXPECT_EQ(window.get_focus(), order[step]) << c.name << ": Shift+Tab back to " << step;
    }
  }
}

TEST_F(VirtualListTest, a_far_selection_is_brought_to_the_centre_two_frames_after_it_was_made) {
  open(10'000, {});
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(list_->gobj()));
  std::optional<gint64> firstMove;
  list_->adjustment()->signal_value_changed().connect([&] {
    if (!firstMove) firstMove = gdk_frame_clock_get_frame_counter(clock);
  });
  const gint64 selectedAt = gdk_frame_clock_get_frame_counter(clock);
  list_->setSelection(5000);
  ASSERT_TRUE(pumpUntil([&] { return !list_->centeringPending(); }));
  ASSERT_TRUE(list_->isDisplayed(5000));
  auto place = list_->placeOf(5000);
  EXPECT_NEAR(place.leadingMargin + place.extent / 2, place.viewportExtent / 2, 8);
  ASSERT_TRUE(firstMove.has_value());
  EXPECT_GE(*firstMove - selectedAt, 2);
}

TEST_F(VirtualListTest, a_user_scroll_stops_the_centring_for_that_selection) {
  open(10'000, {});
  list_->setSelection(5000);
  list_->scrollBy(10);
  ASSERT_TRUE(pumpUntil([&] { return !list_->centeringPending(); }));
  EXPECT_FALSE(list_->isDisplayed(5000));
  list_->setSelection(5000);
  ASSERT_TRUE(pumpUntil([&] { return !list_->centeringPending(); }));
  EXPECT_FALSE(list_->isDisplayed(5000)) << "the same selection stays given up";
}

TEST_F(VirtualListTest, a_built_row_is_shown_with_what_its_view_hid_still_hidden) {
  Gtk::Label* shown = nullptr;
  Gtk::Label* hidden = nullptr;
  ui::VirtualList::Rows rows;
  rows.build = [&](int) -> Gtk::Widget* {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    shown = Gtk::make_managed<Gtk::Label>("always");
    hidden = Gtk::make_managed<Gtk::Label>("only when expanded");
    row->pack_start(*shown, Gtk::PACK_SHRINK);
    row->pack_start(*hidden, Gtk::PACK_SHRINK);
    shown->show();
    hidden->hide();
    return row;
  };
  ListInWindow placed(rows, {}, 1);
  auto& list = placed.list;
  ASSERT_TRUE(pumpUntil([&] { return list.builtRow(0) != nullptr && list.builtRow(0)->get_mapped(); }));
  EXPECT_TRUE(shown->get_mapped());
  EXPECT_FALSE(hidden->get_visible());
}

TEST_F(VirtualListTest, content_shorter_than_the_view_is_centred) {
  open(3, {});
  auto tops = rowTops();
  ASSERT_EQ(tops.size(), 3u);
  int total = heights_[0] + heights_[1] + heights_[2];
  EXPECT_NEAR(tops[0], (600 - total) / 2, 1);
}

// The list's scrollbar: the child of the window it sits in.
Gtk::Widget* scrollbarOf(ui::VirtualList& list) {
  for (auto* child : list.get_children()) {
    if (auto* window = dynamic_cast<Gtk::EventBox*>(child)) return window->get_child();
  }
  return nullptr;
}

TEST_F(VirtualListTest, an_overlay_scrollbar_shows_over_the_rows_only_while_there_is_something_to_scroll) {
  open(3, {.overlayScrollbar = true});
  auto* bar = scrollbarOf(*list_);
  ASSERT_NE(bar, nullptr);
  const auto rowsFillTheWidth = [&] {
    for (int index = 0; index < list_->itemCount(); ++index) {
      auto* row = list_->builtRow(index);
      if (row != nullptr && list_->isDisplayed(index) && row->get_allocated_width() != list_->get_allocated_width()) {
        return false;
      }
    }
    return true;
  };
  ASSERT_TRUE(pumpUntil([&] { return rowsFillTheWidth() && list_->builtRow(0)->get_mapped(); }));
  EXPECT_FALSE(bar->get_mapped()) << "three short rows fit: nothing to scroll";

  for (int i = 3; i < 100; ++i) {
    ids_.push_back(i);
    heights_[i] = 30 + (i * 37) % 90;
  }
  reindex();
  list_->setItemCount(100);
  ASSERT_TRUE(pumpUntil([&] { return bar->get_mapped() && bar->get_allocated_width() > 1; }));
  const int width = list_->get_allocated_width();
  EXPECT_EQ(list_->rowWidthAt(width), width) << "the bar takes no lane from the rows";
  // The layouts the bar's arrival asked for have run.
  pumpUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_TRUE(rowsFillTheWidth());
  // Its window's place in the list's own coordinates.
  const Gtk::Allocation shown = bar->get_parent()->get_allocation(), list = list_->get_allocation();
  EXPECT_EQ(shown.get_x() + shown.get_width(), list.get_x() + list.get_width()) << "at the rows' right edge";
  EXPECT_GT(shown.get_x(), list.get_x() + list.get_width() / 2);

  ids_.resize(3);
  reindex();
  list_->setItemCount(3);
  EXPECT_TRUE(pumpUntil([&] { return !bar->get_mapped(); })) << "fits again";
  EXPECT_TRUE(pumpUntil(rowsFillTheWidth));
}

std::string describe(const ScrollNotification& notification) {
  switch (notification.kind) {
    case ScrollNotificationKind::start:
      return notification.drag ? "drag start" : "start";
    case ScrollNotificationKind::update:
      return "update";
    case ScrollNotificationKind::end:
      return "end";
    case ScrollNotificationKind::user:
      return notification.direction == ScrollDirection::idle      ? "user idle"
             : notification.direction == ScrollDirection::reverse ? "user older"
                                                                  : "user newer";
  }
  return "?";
}

TEST_F(VirtualListTest, a_readers_scroll_is_told_as_a_gesture_and_the_lists_own_moves_only_as_updates) {
  open(200, {.reversed = true});
  std::vector<std::string> told;
  list_->signalScrollNotification().connect([&](const ScrollNotification& n) { told.push_back(describe(n)); });
  std::vector<double> maxExtents;
  list_->signalMetricsChanged().connect([&](const ScrollMetrics& m) { maxExtents.push_back(m.maxExtent); });

  list_->scrollBy(120);
  EXPECT_EQ(told, (std::vector<std::string>{"start", "user older", "update", "user idle", "end"}));
  EXPECT_EQ(list_->scrollMetrics().offset, 120);
  told.clear();
  list_->jumpTo(100, 0, 0);
  EXPECT_EQ(told, (std::vector<std::string>{"update"}));

  const double before = list_->scrollMetrics().maxExtent;
  for (int i = 200; i < 260; ++i) {
    ids_.push_back(i);
    heights_[i] = 40;
  }
  reindex();
  list_->setItemCount(260);
  ASSERT_FALSE(maxExtents.empty());
  EXPECT_GT(maxExtents.back(), before);
  EXPECT_EQ(maxExtents.back(), list_->scrollMetrics().maxExtent);
}

TEST_F(VirtualListTest, an_animation_tells_its_end_and_a_readers_scroll_stops_it_before_its_gesture_is_told) {
  open(2000, {});
  std::vector<std::string> told;
  list_->signalScrollNotification().connect([&](const ScrollNotification& n) {
    if (n.kind != ScrollNotificationKind::update) told.push_back(describe(n));
  });
  bool reached = false;
  list_->animateTo(300, 0, 0, 300, [&] { reached = true; });
  advance(milliseconds(350));
  ASSERT_TRUE(pumpUntil([&] { return reached; }));
  EXPECT_TRUE(list_->isDisplayed(300));
  EXPECT_TRUE(told.empty()) << "no gesture of the reader";

  const double from = list_->scrollMetrics().offset;
  list_->animateTo(1000, 0, 0, 300, [&] { told.push_back("done"); });
  advance(milliseconds(100));
  ASSERT_TRUE(pumpUntil([&] { return list_->scrollMetrics().offset > from; }));
  list_->scrollBy(-5);
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.front(), "done");
  EXPECT_EQ(told.at(1), "start");
  advance(milliseconds(400));
  pumpUntil([] { return false; }, milliseconds(50));
  EXPECT_FALSE(list_->isDisplayed(1000)) << "stopped where the reader took over";
}

// A row that paints red 30 beyond each of its sides, as a shadow would.
class SpillingRow : public Gtk::DrawingArea {
 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override {
    Gtk::DrawingArea::on_size_allocate(allocation);
    set_clip(Gtk::Allocation(allocation.get_x() - 30, allocation.get_y() - 30, allocation.get_width() + 60,
                             allocation.get_height() + 60));
  }
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    cr->set_source_rgb(1, 0, 0);
    cr->rectangle(-30, -30, get_allocated_width() + 60, get_allocated_height() + 60);
    cr->fill();
    return true;
  }
};

TEST_F(VirtualListTest, what_rows_draw_beyond_their_sides_shows_16_past_the_list_but_not_past_its_ends) {
  ui::VirtualList::Rows rows;
  rows.build = [](int) -> Gtk::Widget* {
    auto* row = Gtk::make_managed<SpillingRow>();
    row->set_size_request(-1, 50);
    return row;
  };
  ui::VirtualList list(rows, {});
  Gtk::Window window;
  window.set_default_size(300, 300);
  Gtk::Box column(Gtk::ORIENTATION_VERTICAL);
  Gtk::Box line(Gtk::ORIENTATION_HORIZONTAL);
  Gtk::Box above, left;
  above.set_size_request(-1, 40);
  left.set_size_request(40, -1);
  line.pack_start(left, Gtk::PACK_SHRINK);
  line.pack_start(list, Gtk::PACK_EXPAND_WIDGET);
  column.pack_start(above, Gtk::PACK_SHRINK);
  column.pack_start(line, Gtk::PACK_EXPAND_WIDGET);
  window.add(column);
  window.show_all();
  list.setItemCount(20);
  // Until the cache extent past the 260 in view is built and laid out.
  ASSERT_TRUE(pumpUntil([&] {
    if (list.builtRowCount() < 11) return false;
    for (int index = 0; index < list.builtRowCount(); ++index) {
      auto* row = list.builtRow(index);
      if (row == nullptr || !row->get_mapped() || row->get_allocated_width() <= 1) return false;
    }
    return true;
  }));

  // Drawn offscreen: on the shared display another window may cover this one.
  const int width = window.get_allocated_width(), height = window.get_allocated_height();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(GTK_WIDGET(window.gobj()), cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  auto red = [&](int x, int y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface) +
                                                             y * cairo_image_surface_get_stride(surface));
    return (row[x] & 0xFFFFFF) == 0xFF0000;
  };
  int listX = 0, listY = 0;
  list.translate_coordinates(window, 0, 0, listX, listY);
  ASSERT_EQ(listX, 40);
  ASSERT_EQ(listY, 40);
  struct Case {
    int x, y;
    bool spilled;
    const char* where;
  };
  for (auto c : {Case{listX + 5, listY + 20, true, "inside the list"},
                 Case{listX - 8, listY + 20, true, "8 to the left"},
                 Case{listX - 16, listY + 20, true, "16 to the left"},
                 Case{listX - 17, listY + 20, false, "17 to the left"},
                 Case{listX + 5, listY - 1, false, "above the top"},
                 Case{listX - 8, listY - 1, false, "above the top, to the left"}}) {
    EXPECT_EQ(red(c.x, c.y), c.spilled) << c.where;
  }
  cairo_surface_destroy(surface);
}

// A row painted in stripes of its own colour, so a band shown at the wrong
// place, or left as it was, differs from a fresh paint.
class StripedRow : public Gtk::DrawingArea {
 public:
  StripedRow(int index, int height) : index_(index) { set_size_request(-1, height); }
  // Shows another row, as a list that keeps rows points it.
  void rebind(int index, int height) {
    index_ = index;
    set_size_request(-1, height);
    queue_draw();
  }
  int index() const { return index_; }
  void recolour(bool tell = true) {
    shade_ += 90;
    if (tell) queue_draw();
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    cr->set_source_rgb(((index_ * 53 + shade_) % 256) / 255.0, ((index_ * 97) % 256) / 255.0,
                       ((index_ * 31) % 256) / 255.0);
    cr->paint();
    cr->set_source_rgb(0, 0, 0);
    for (int y = index_ % 7; y < get_allocated_height(); y += 7) cr->rectangle(0, y, 40 + (y * 13) % 300, 1);
    cr->fill();
    return true;
  }

 private:
  int index_;
  int shade_ = 0;
};

// The window drawn as the screen gets it (onto a surface of the window's
// own kind, through what the list keeps) against a fresh paint of every
// row; the number of pixels that differ by more than rounding.
int staleOrMisplacedPixels(Gtk::Window& window) {
  const int width = window.get_allocated_width(), height = window.get_allocated_height();
  // Drawn offscreen: on the shared display another window may cover this one.
  cairo_surface_t* shown = gdk_window_create_similar_surface(window.get_window()->gobj(), CAIRO_CONTENT_COLOR, width, height);
  cairo_t* cr = cairo_create(shown);
  gtk_widget_draw(GTK_WIDGET(window.gobj()), cr);
  cairo_destroy(cr);
  cairo_surface_t* read = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cr = cairo_create(read);
  cairo_set_source_surface(cr, shown, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_t* fresh = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cr = cairo_create(fresh);
  gtk_widget_draw(GTK_WIDGET(window.gobj()), cr);
  cairo_destroy(cr);
  cairo_surface_flush(read);
  cairo_surface_flush(fresh);
  int differing = 0;
  for (int y = 0; y < height; ++y) {
    const auto* a = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(read) +
                                                           y * cairo_image_surface_get_stride(read));
    const auto* b = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(fresh) +
                                                           y * cairo_image_surface_get_stride(fresh));
    for (int x = 0; x < width; ++x) {
      // The server and Cairo round antialiased edges apart by a level.
      bool near = true;
      for (int channel = 0; channel < 24; channel += 8) {
        near = near && std::abs(static_cast<int>((a[x] >> channel) & 0xFF) - static_cast<int>((b[x] >> channel) & 0xFF)) <= 2;
      }
      differing += near ? 0 : 1;
    }
  }
  cairo_surface_destroy(shown);
  cairo_surface_destroy(read);
  cairo_surface_destroy(fresh);
  return differing;
}

TEST_F(VirtualListTest, after_every_scroll_and_change_the_list_shows_what_a_fresh_paint_of_its_rows_shows) {
  std::map<int, StripedRow*> rowsBuilt;
  ui::VirtualList::Rows rows;
  rows.build = [&](int index) -> Gtk::Widget* {
    auto* row = Gtk::make_managed<StripedRow>(index, 20 + (index * 37) % 140);
    rowsBuilt[index] = row;
    row->signal_unrealize().connect([&rowsBuilt, index] { rowsBuilt.erase(index); });
    return row;
  };
  rows.keyForIndex = [](int index) -> std::optional<std::string> { return std::to_string(index); };
  rows.indexForKey = [](const std::string& key) -> std::optional<int> { return std::stoi(key); };
  ui::VirtualList list(rows, {.reversed = true});
  Gtk::Window window;
  window.set_default_size(400, 600);
  window.add(list);
  window.show_all();
  list.setItemCount(5000);
  ASSERT_TRUE(pumpUntil([&] { return list.builtRow(0) != nullptr && list.builtRow(0)->get_mapped(); }));
  // Each step waits for the frame it causes, so the screen has drawn it.
  auto painted = [&] {
    int frames = 0;
    auto* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
    const gulong handler = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, int* count) { ++*count; }), &frames);
    pumpUntil([&] { return frames > 0; }, std::chrono::milliseconds(500));
    // And for any frame the one before laid out.
    for (int seen = -1; seen != frames;) {
      seen = frames;
      pumpUntil([] { return false; }, std::chrono::milliseconds(40));
    }
    g_signal_handler_disconnect(clock, handler);
  };
  painted();
  EXPECT_EQ(staleOrMisplacedPixels(window), 0) << "opened";
  struct Step {
    double by;
    const char* what;
  };
  // Up by less than the view, on by more, back down, and far enough that
  // the rows' canvas is placed anew.
  // Each in two moves a frame apart: a scroll's first frame paints whole,
  // the next reuse what it painted.
  for (auto step : {Step{137, "up 137"}, Step{137, "up 137 more"}, Step{0.5, "half a pixel"}, Step{-45, "down 45"},
                    Step{900, "up more than the view"}, Step{-1300, "down more than the view"},
                    Step{160'000, "far up"}, Step{-20, "down 20 after it"}}) {
    list.scrollBy(step.by / 2);
    painted();
    list.scrollBy(step.by / 2);
    painted();
    EXPECT_EQ(staleOrMisplacedPixels(window), 0) << step.what;
  }
  // A row on screen paints anew while the list rests.
  StripedRow* shownRow = nullptr;
  for (auto [index, row] : rowsBuilt) {
    if (list.isDisplayed(index)) shownRow = row;
  }
  ASSERT_NE(shownRow, nullptr);
  shownRow->recolour();
  painted();
  EXPECT_EQ(staleOrMisplacedPixels(window), 0) << "a row painted anew";
  // A row whose look changed untold (a colour it reads when painting) shows
  // anew from the first frame of the next scroll.
  shownRow->recolour(false);
  list.scrollBy(10);
  painted();
  EXPECT_EQ(staleOrMisplacedPixels(window), 0) << "a change no row told, then a scroll";
  // A row that grows moves the rows past it.
  list.rowChanged(list.placeOf(0).displayed ? 0 : [&] { int i = 0; while (!list.isDisplayed(i)) ++i; return i; }());
  list.scrollBy(30);
  painted();
  EXPECT_EQ(staleOrMisplacedPixels(window), 0) << "a row built again, then a scroll";
}

// A list that points rows which left at other indexes: every row shown is
// the one its index asks for, in its place, painted as a fresh row paints,
// and a scroll builds few new ones; a row that cannot take an index makes
// the list build one.
TEST_F(VirtualListTest, rows_pointed_at_other_indexes_show_and_lie_as_new_rows_would) {
  const auto heightOf = [](int index) { return 20 + (index * 37) % 140; };
  int constructed = 0;
  ui::VirtualList::Rows rows;
  rows.build = [&](int index) -> Gtk::Widget* {
    ++constructed;
    return Gtk::make_managed<StripedRow>(index, heightOf(index));
  };
  rows.keyForIndex = [](int index) -> std::optional<std::string> { return std::to_string(index); };
  rows.indexForKey = [](const std::string& key) -> std::optional<int> { return std::stoi(key); };
  rows.rebind = [&](Gtk::Widget& widget, int index) {
    auto* row = dynamic_cast<StripedRow*>(&widget);
    // Every tenth row is of a kind a kept row cannot show.
    if (row == nullptr || index % 10 == 9) return false;
    row->rebind(index, heightOf(index));
    return true;
  };
  ListInWindow shown(rows, {}, 5000, 400, 600);
  auto& list = shown.list;
  auto& window = shown.window;
  ASSERT_TRUE(pumpUntil([&] { return list.builtRow(0) != nullptr && list.builtRow(0)->get_mapped(); }));
  const auto settled = [&] {
    for (int seen = -1; seen != constructed;) {
      seen = constructed;
      pumpUntil([] { return false; }, std::chrono::milliseconds(60));
    }
  };
  settled();
  const int firstScreen = constructed;
  int shownOverTheScroll = 0;
  for (int step = 0; step < 24; ++step) {
    list.scrollBy(step % 6 == 5 ? -700 : 1300);
    settled();
    std::vector<std::pair<int, StripedRow*>> displayed;
    for (int index = 0; index < list.itemCount(); ++index) {
      if (!list.isDisplayed(index)) continue;
      auto* row = dynamic_cast<StripedRow*>(list.builtRow(index));
      ASSERT_NE(row, nullptr) << "row " << index;
      EXPECT_EQ(row->index(), index) << "step " << step;
      displayed.emplace_back(index, row);
    }
    ASSERT_FALSE(displayed.empty());
    shownOverTheScroll += static_cast<int>(displayed.size());
    // Each shown row starts where the one before it ends.
    for (std::size_t i = 1; i < displayed.size(); ++i) {
      EXPECT_EQ(displayed[i].second->get_allocation().get_y(),
                displayed[i - 1].second->get_allocation().get_y() + heightOf(displayed[i - 1].first))
          << "row " << displayed[i].first << " at step " << step;
    }
    EXPECT_EQ(staleOrMisplacedPixels(window), 0) << "step " << step;
  }
  EXPECT_LT(constructed - firstScreen, shownOverTheScroll / 3)
      << constructed - firstScreen << " rows built for " << shownOverTheScroll << " shown";
  EXPECT_GT(constructed - firstScreen, 0) << "the rows no kept row could show were built";
}

// A row that changes the list from its own handler is not pointed at
// another index under it; kept, it is offered from the next turn on.
TEST_F(VirtualListTest, a_row_is_not_pointed_elsewhere_inside_its_own_handler) {
  int constructed = 0, generation = 0;
  ui::VirtualList::Rows rows;
  rows.build = [&](int index) -> Gtk::Widget* {
    ++constructed;
    return Gtk::make_managed<Gtk::Button>(std::to_string(generation) + ":" + std::to_string(index));
  };
  rows.keyForIndex = [&](int index) -> std::optional<std::string> {
    return std::to_string(generation) + ":" + std::to_string(index);
  };
  rows.indexForKey = [&](const std::string& key) -> std::optional<int> {
    const auto colon = key.find(':');
    if (std::stoi(key.substr(0, colon)) != generation) return std::nullopt;
    return std::stoi(key.substr(colon + 1));
  };
  rows.rebind = [&](Gtk::Widget& widget, int index) {
    static_cast<Gtk::Button&>(widget).set_label(std::to_string(generation) + ":" + std::to_string(index));
    return true;
  };
  ListInWindow shown(rows, {}, 10, 400, 600);
  auto& list = shown.list;
  ASSERT_TRUE(pumpUntil([&] { return list.builtRow(0) != nullptr && list.builtRow(0)->get_mapped(); }));
  auto* button = dynamic_cast<Gtk::Button*>(list.builtRow(0));
  ASSERT_NE(button, nullptr);
  std::optional<std::string> labelAfter;
  button->signal_clicked().connect([&] {
    if (labelAfter) return;
    ++generation;
    list.setItemCount(10);
    labelAfter = button->get_label();
  });
  const int before = constructed;
  button->clicked();
  EXPECT_EQ(labelAfter, "0:0") << "the row kept what it showed while its handler ran";
  EXPECT_EQ(constructed - before, 10) << "the new rows were built";
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  const int afterFirst = constructed;
  ++generation;
  list.setItemCount(10);
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(constructed, afterFirst) << "the kept rows showed the next change";
  EXPECT_EQ(dynamic_cast<Gtk::Button*>(list.builtRow(3))->get_label(), "2:3");
}

// Rows lie on a canvas that the scroll moves; what assistive tools read of
// a row's place must still be where it shows, however far the list went.
TEST_F(VirtualListTest, a_rows_accessible_extents_are_where_it_shows_after_any_scroll) {
  open(3000, {.reversed = true});
  for (double by : {0.0, 900.0, 20'000.0, 70'000.0}) {
    list_->scrollBy(by);
    ASSERT_TRUE(pumpUntil([&] {
      for (int index = 0; index < list_->itemCount(); ++index) {
        if (list_->isDisplayed(index)) return list_->builtRow(index)->get_allocated_width() > 1;
      }
      return false;
    }));
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    int checked = 0;
    for (int index = 0; index < list_->itemCount(); ++index) {
      if (!list_->isDisplayed(index)) continue;
      auto* row = list_->builtRow(index);
      int x = 0, y = 0, width = 0, height = 0, shownX = 0, shownY = 0;
      atk_component_get_extents(ATK_COMPONENT(row->get_accessible()->gobj()), &x, &y, &width, &height, ATK_XY_WINDOW);
      ASSERT_TRUE(row->translate_coordinates(*window_, 0, 0, shownX, shownY));
      EXPECT_EQ(y, shownY) << "row " << index << " after " << by;
      ++checked;
    }
    EXPECT_GT(checked, 2) << by;
  }
}

}  // namespace
}  // namespace vessa
