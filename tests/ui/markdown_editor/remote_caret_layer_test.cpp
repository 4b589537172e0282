/*
 * Checks a layer that draws other people's carets over a text field, using real GTK widgets. The
 * fixture stacks content, overlay and layer in a window; a test then hands peers to the layer and
 * reads back its marks, its draw count or its pixels. Layout and drawing happen in the GTK main
 * loop, so events are pumped until they are done before anything is compared. The golden tests run
 * on the same fixture, with a caret case and a theme as parameters.
 */
#include "ui/markdown_editor/remote_caret_layer.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "test_paths.h"
#include "theme/theme_style_sheet.h"
#include "ui/golden_cases.h"
#include "ui/golden_display.h"
#include "ui/gtk_test.h"
#include "ui/sheet_window.h"

namespace vessa {
namespace {

// A field in the tests' pinned face, with no scrollbars to fade in and out
// and no caret of its own to blink.
Gtk::TextView& fieldView(const AppTheme& theme) {
  // Managed, so the container it is added to owns it and the returned reference lasts no longer
  // than that container.
  auto* view = Gtk::make_managed<Gtk::TextView>();
  view->set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  view->set_cursor_visible(false);
  view->set_left_margin(8);
  view->set_right_margin(8);
  view->set_top_margin(4);
  // The colours are written into the sheet once, so a later change of theme does not reach a field
  // already built.
  auto css = Gtk::CssProvider::create();
  css->load_from_data("textview { font-family: \"DejaVu Sans\"; font-size: 14px; } textview text { "
                      "background-color: " +
                      cssColor(theme.colorScheme.surface) + "; color: " + cssColor(theme.colorScheme.onSurface) +
                      "; }");
  // Added to this view's own style context, so the font and colours stay off the other widgets in
  // the window.
  view->get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  return *view;
}

// A text field in a scrolled window with the layer over it in an overlay,
// as the editor stacks them, in a window on a display of the suite's own.
class RemoteCaretLayerTest : public test::OnGoldenDisplay<test::GtkTest> {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    // A skip in the base SetUp returns from that call alone, so this one has to stop by itself.
    if (IsSkipped()) return;
    ASSERT_TRUE(readyForPictures());
  }
  // The managed content, overlay and layer go with the window, so overlay_ and layer_ dangle until
  // the next show().
  void TearDown() override { window_.reset(); }

  // `content` goes under the layer; the layer follows `editorRoot`.
  void show(Gtk::Widget& content, Gtk::Widget& editorRoot, int width, int height) {
    window_ = std::make_unique<Gtk::Window>();
    display_->take(*window_);
    window_->set_default_size(width, height);
    overlay_ = Gtk::make_managed<Gtk::Overlay>();
    overlay_->add(content);
    // The layer asks for the theme through this callback and so reads the fixture's theme_, which
    // has to outlive it.
    layer_ = Gtk::make_managed<ui::RemoteCaretLayer>([this] { return theme_; });
    layer_->addTo(*overlay_);
    layer_->attach(editorRoot);
    window_->add(*overlay_);
    window_->show_all();
  }
  // One field holding `text`, scrolled by its adjustments alone.
  Gtk::TextView& showField(const std::string& text, int width = 320, int height = 112) {
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    // The external policy shows no scrollbars but keeps the adjustments working, and a long text
    // does not stretch the window.
    scroller->set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_EXTERNAL);
    auto& view = fieldView(theme_);
    view.get_buffer()->set_text(text);
    scroller->add(view);
    show(*scroller, *scroller, width, height);
    // Marks are measured from laid-out text, so the layer must have its final width first. This is
    // an EXPECT because an ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(pumpUntil([&] { return view.get_mapped() && layer_->get_allocated_width() == width; }));
    return view;
  }
  // The layer has drawn since `drawsBefore`.
  bool drawnAgain(int drawsBefore) {
    return pumpUntil([&] { return draws_ > drawsBefore; });
  }
  // Needs the layer that show() makes. The handler runs ahead of the default one and returns
  // false, so the draw it counts still goes on to the other handlers.
  void countDraws() {
    layer_->signal_draw().connect(
        [this](const Cairo::RefPtr<Cairo::Context>&) {
          ++draws_;
          return false;
        },
        false);
  }

  AppTheme theme_ = test::goldenAppTheme(false);
  std::unique_ptr<Gtk::Window> window_;
  // Both pointers are borrowed from the widget tree that window_ owns.
  Gtk::Overlay* overlay_ = nullptr;
  ui::RemoteCaretLayer* layer_ = nullptr;
  int draws_ = 0;
};

TEST_F(RemoteCaretLayerTest, only_a_subtree_with_exactly_one_shown_text_view_gets_carets) {
  // `single` is the view the search should find, or null where it should find none.
  struct Tree {
    Gtk::Widget* root = nullptr;
    Gtk::TextView* single = nullptr;
  };
  // Builders rather than finished widgets, so a tree is made on its own turn and handed straight
  // to a window.
  const struct {
    const char* what;
    std::function<Tree()> build;
  } cases[] = {
      {"no text view, an entry beside a label",
       [] {
         auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
         box->pack_start(*Gtk::make_managed<Gtk::Label>("notes"));
         box->pack_start(*Gtk::make_managed<Gtk::Entry>());
         return Tree{box, nullptr};
       }},
      {"one text view deep in a scrolled window",
       [this] {
         auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
         auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
         auto& view = fieldView(theme_);
         scroller->add(view);
         box->pack_start(*Gtk::make_managed<Gtk::Label>("notes"));
         box->pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);
         return Tree{box, &view};
       }},
      {"the root is the text view",
       [this] {
         auto& view = fieldView(theme_);
         return Tree{&view, &view};
       }},
      {"two text views",
       [this] {
         auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
         box->pack_start(fieldView(theme_), Gtk::PACK_EXPAND_WIDGET);
         box->pack_start(fieldView(theme_), Gtk::PACK_EXPAND_WIDGET);
         return Tree{box, nullptr};
       }},
      {"a hidden second text view is passed over",
       [this] {
         auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
         auto& shown = fieldView(theme_);
         auto& hidden = fieldView(theme_);
         // show() calls show_all() on the window, which would reveal this view too and turn the
         // case into the one with two text views.
         hidden.set_no_show_all(true);
         box->pack_start(shown, Gtk::PACK_EXPAND_WIDGET);
         box->pack_start(hidden, Gtk::PACK_EXPAND_WIDGET);
         return Tree{box, &shown};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Tree tree = c.build();
    show(*tree.root, *tree.root, 320, 160);
    ASSERT_TRUE(pumpUntil([&] { return tree.root->get_mapped() && layer_->get_realized(); }));
    EXPECT_EQ(ui::findSingleRenderEditable(*tree.root), tree.single);
    // Offset 0 exists even in an empty field, so a missing mark can be put down to the search and
    // not to the position.
    layer_->setPeers({RemotePeer{1, "Ada", "#f80", 0}});
    EXPECT_EQ(layer_->marks().size(), tree.single != nullptr ? 1u : 0u);
    window_.reset();
  }
}

// The left edge of the character at `offset`, in the layer's coordinates:
// where a caret before it stands.
int leftEdgeOf(Gtk::TextView& view, Gtk::Widget& layer, int offset) {
  // The place goes through three systems: buffer coordinates, then the view's own window, which
  // takes account of scrolling, then the layer. The y is worked out along the way and dropped.
  Gdk::Rectangle place;
  view.get_iter_location(view.get_buffer()->get_iter_at_offset(offset), place);
  int windowX = 0, windowY = 0, x = 0, y = 0;
  view.buffer_to_window_coords(Gtk::TEXT_WINDOW_WIDGET, place.get_x(), place.get_y(), windowX, windowY);
  view.translate_coordinates(layer, windowX, windowY, x, y);
  return x;
}

TEST_F(RemoteCaretLayerTest, a_utf16_caret_stands_at_its_character_and_one_past_the_end_at_the_end) {
  // The face is two UTF-16 units but one character of the buffer.
  auto& view = showField("\U0001F600ab\ncd");
  // The face takes units 0 and 1, a is 2 and b is 3, so unit 3 is character 2. The text has 7
  // units and 6 characters, so 99 is held to the end, character 6.
  layer_->setPeers({RemotePeer{1, "Ada", "#f80", 3}, RemotePeer{2, "Bo", "#08f", 99}});
  const auto marks = layer_->marks();
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].bar.x, leftEdgeOf(view, *layer_, 2)) << "before b";
  EXPECT_EQ(marks[1].bar.x, leftEdgeOf(view, *layer_, 6)) << "after d";
  EXPECT_GT(marks[1].bar.y, marks[0].bar.y) << "on the second line";

  // Read anew after an edit: unit 5 is now after the a.
  auto buffer = view.get_buffer();
  buffer->insert(buffer->begin(), "\U0001F600");
  // With two faces in front, units 0 to 3 are theirs, a is 4 and b is 5, which is character 3.
  layer_->setPeers({RemotePeer{1, "Ada", "#f80", 5}});
  const auto edited = layer_->marks();
  ASSERT_EQ(edited.size(), 1u);
  EXPECT_EQ(edited[0].bar.x, leftEdgeOf(view, *layer_, 3)) << "before b";
}

TEST_F(RemoteCaretLayerTest, the_marks_follow_the_text_as_it_scrolls_and_leave_with_it) {
  std::string text;
  for (int line = 1; line <= 40; ++line) text += "line " + std::to_string(line) + "\n";
  auto& view = showField(text);
  countDraws();
  // Four lines of 7 characters come before it, so the offset is 28. The text is ASCII, so the byte
  // position equals the UTF-16 one.
  layer_->setPeers({RemotePeer{1, "Ada", "#f80", static_cast<int>(text.find("line 5"))}});
  ASSERT_TRUE(drawnAgain(0));
  const auto before = layer_->marks();
  ASSERT_EQ(before.size(), 1u);

  auto scroll = view.get_vadjustment();
  // Taken before scrolling, so the awaited draw is a later one. The peers are not set again: the
  // scroll alone has to bring the redraw.
  int draws = draws_;
  scroll->set_value(scroll->get_value() + 30);
  ASSERT_TRUE(drawnAgain(draws));
  const auto after = layer_->marks();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].bar.y, before[0].bar.y - 30);

  draws = draws_;
  scroll->set_value(scroll->get_value() + 200);
  ASSERT_TRUE(drawnAgain(draws));
  // The text has moved 30 + 200 = 230 pixels in all, and a caret above the view yields no mark
  // rather than one with a negative y.
  EXPECT_TRUE(layer_->marks().empty()) << "scrolled out above";
}

TEST_F(RemoteCaretLayerTest, the_pointer_over_the_layer_and_a_tag_is_over_the_text_below) {
  auto& view = showField("Agenda: review the draft\nand plan the next release.\n");
  // Offset 8 is just before "review" on the first line, so the tag hangs over the text of the
  // second.
  layer_->setPeers({RemotePeer{1, "Ada Lovelace", "#f80", 8}});
  const auto marks = layer_->marks();
  ASSERT_EQ(marks.size(), 1u);
  ASSERT_TRUE(marks[0].tag.has_value());
  // In the tag hanging below the first line's caret.
  const auto& tag = marks[0].tag->box;
  int x = 0, y = 0;
  // The middle of the tag, taken from the layer to the window and then to the root, since warping
  // the pointer needs root coordinates.
  layer_->translate_coordinates(*window_, static_cast<int>(tag.x + tag.width / 2),
                                static_cast<int>(tag.y + tag.height / 2), x, y);
  int rootX = 0, rootY = 0;
  window_->get_window()->get_root_coords(x, y, rootX, rootY);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display_->display()));
  gdk_device_warp(pointer, gdk_display_get_default_screen(display_->display()), rootX, rootY);
  // Where the window system sends a press there: the window under the
  // pointer as GDK picks it, input shapes and pass-through included.
  GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
  ASSERT_NE(under, nullptr);
  // GTK keeps the widget that owns a GDK window in its user data, so this tells whether the press
  // would reach the text view.
  gpointer owner = nullptr;
  gdk_window_get_user_data(under, &owner);
  EXPECT_EQ(owner, static_cast<gpointer>(view.gobj()));
}

struct CaretCase {
  const char* name;
  RemotePeer peer;
};

// Found by GoogleTest through the namespace of CaretCase, so a failure prints the case's name.
void PrintTo(const CaretCase& caret, std::ostream* out) { *out << caret.name; }

// Has to stay above kCaretCases: the offsets there are computed from it during static
// initialization, which follows the order in this file.
const std::string kNotes = "# Meeting notes\nAgenda: review the draft\nand plan the whole of the next release.\n- ship it\n";

// The offset just past the first occurrence of `marker`, which must be in the notes: "Agenda"
// starts at 16 and is 6 long, giving 22. The notes are ASCII, so bytes count as UTF-16 units.
int after(const std::string& marker) { return static_cast<int>(kNotes.find(marker) + marker.size()); }

// Nineteen rounds of 11 characters make 209, which is then cut to exactly 200.
std::string longName() {
  std::string name;
  while (name.size() < 200) name += "Alexandria ";
  return name.substr(0, 200);
}

const CaretCase kCaretCases[] = {
    {"remote_caret_tag_above", {1, "Ada Lovelace", "hsl(200, 70%, 50%)", after("Agenda")}},
    {"remote_caret_tag_below_on_the_first_line", {2, "Grace", "hsl(20, 70%, 50%)", after("# Meeting")}},
    {"remote_caret_tag_shifted_left_at_the_right_edge", {3, "Bartholomew", "hsl(280, 70%, 50%)", after("release.")}},
    {"remote_caret_long_name_cut", {4, longName(), "hsl(120, 70%, 40%)", after("and plan")}},
    {"remote_caret_empty_name", {5, "", "#e91e63", after("review")}},
};

class RemoteCaretLayerGoldensTest
    : public RemoteCaretLayerTest,
      public ::testing::WithParamInterface<std::tuple<CaretCase, test::GoldenTheme>> {};

TEST_P(RemoteCaretLayerGoldensTest, the_carets_paint_as_their_golden) {
  const auto& [caret, golden] = GetParam();
  // Set before showField(), which copies the theme's colours into the field's style sheet.
  theme_ = test::goldenAppTheme(golden.dark);
  showField(kNotes);
  countDraws();
  layer_->setPeers({caret.peer});
  ASSERT_TRUE(drawnAgain(0));
  // One draw of the layer does not settle the whole window, so frames are painted before the
  // overlay is compared.
  ASSERT_TRUE(test::paintFrames(*window_, [&](auto done) { return pumpUntil(done); }));
  // The overlay is compared rather than the layer, so the picture holds the text beneath the
  // carets too.
  EXPECT_TRUE(test::widgetMatchesGolden(*overlay_, VESSA_TESTS_DIR + "/ui/markdown_editor/goldens/" + caret.name +
                                                       "_" + golden.name + ".png"));
}

// Pairs the caret cases with the golden themes, so a new case needs a picture for each theme.
INSTANTIATE_TEST_SUITE_P(Carets, RemoteCaretLayerGoldensTest,
                         ::testing::Combine(::testing::ValuesIn(kCaretCases), ::testing::ValuesIn(test::kGoldenThemes)),
                         test::goldenCaseName<CaretCase>);

}  // namespace
}  // namespace vessa
