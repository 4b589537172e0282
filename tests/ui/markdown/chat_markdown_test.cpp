/*
 * Checks how a chat's Markdown view builds its bodies and table cards, what a selection copies
 * from them, and how updates, decoded images and anchor jumps change the layout. Each test fills a
 * ChatMarkdownInputs and passes it to open(), which shows the view in a selectable body on a fresh
 * private display. The tests then run the main loop until a condition holds, because units and
 * cards off screen are built in idle time. Hooks that must see the first frame go in through
 * beforeShown.
 */
#include "ui/markdown/chat_markdown.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/text/base64.h"
#include "ui/gtk_test.h"
#include "ui/markdown/region_select_all.h"
#include "ui/markdown/chat_markdown_body.h"
#include "ui/markdown/selectable_body.h"
#include "ui/markdown_tables/chat_table_card.h"
#include "ui/private_gdk_display.h"

namespace vessa {
namespace {

AppTheme theme() { return AppTheme::light(0xFF4682B4); }

// Paragraphs numbered from 0, each on its own line, `count` of them.
std::string longReply(int count) {
  // The blank line after each sentence ends its paragraph, so a test can append a heading, a table
  // or a last sentence directly. A paragraph with a three-digit number takes 78 bytes, and 600
  // paragraphs come to 46,690.
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += "Paragraph " + std::to_string(i) + " says **something** about `code` and more words to fill a line.\n\n";
  }
  return text;
}

class ChatMarkdownTest : public test::RegionSelectAllTest {
 protected:
  void TearDown() override {
    // The window goes first because it is on the display that is dropped next.
    window_.reset();
    display_.reset();
    GtkTest::TearDown();
  }

  // The view in a selectable body, in a scroller `height` tall unless the
  // view scrolls by itself.
  ui::ChatMarkdown& open(ChatMarkdownInputs inputs, int height = 300,
                         const std::function<void(ui::ChatMarkdown&)>& beforeShown = {}) {
    // A view opened before goes before the display it was on.
    window_.reset();
    display_ = std::make_unique<test::PrivateGdkDisplay>();
    window_ = std::make_unique<Gtk::Window>();
    display_->take(*window_);
    window_->set_default_size(480, height);
    markdown_ = Gtk::make_managed<ui::ChatMarkdown>(std::move(inputs), theme);
    // Runs once the view exists but before anything is shown, so a draw handler connected here
    // sees the very first frame.
    if (beforeShown) beforeShown(*markdown_);
    region_ = Gtk::make_managed<ui::SelectableBody>(*markdown_, theme);
    // A scrollable view brings its own scroller; a second one around it would compete for the same
    // scrolling.
    if (markdown_->model().inputs().scrollable) {
      window_->add(*region_);
    } else {
      auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
      // Without sideways scrolling the reply is held to the window's width, so long lines wrap and
      // the content grows downwards.
      scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
      scroller->add(*region_);
      window_->add(*scroller);
    }
    window_->show_all();
    // An ASSERT needs a function that returns void, so this one, which returns the view, uses
    // EXPECT.
    EXPECT_TRUE(pumpUntil([&] { return window_->get_mapped() && markdown_->get_allocated_width() > 100; }));
    return *markdown_;
  }

  // Has the same name as the base's method and so hides it; the qualified call reaches the base
  // with this fixture's region.
  bool selectAll() { return RegionSelectAllTest::selectAll(region_); }

  std::unique_ptr<test::PrivateGdkDisplay> display_;
  std::unique_ptr<Gtk::Window> window_;
  // These two point into window_ and are replaced by the next open(), so a test that opens twice
  // must not keep the earlier view.
  ui::ChatMarkdown* markdown_ = nullptr;
  ui::SelectableBody* region_ = nullptr;
};

TEST_F(ChatMarkdownTest, a_short_reply_is_one_body_built_at_once_and_copies_as_its_text) {
  ChatMarkdownInputs inputs;
  inputs.text = "First **bold** line.\n\nSecond paragraph with `code`.";
  auto& view = open(std::move(inputs));
  ASSERT_EQ(view.bodies().size(), 1u);
  auto* body = view.bodies().front();
  EXPECT_EQ(body->unitCount(), 1);
  EXPECT_EQ(body->builtUnitCount(), 1);
  ASSERT_TRUE(selectAll());
  // The copy drops the Markdown marks, and the blank line between paragraphs becomes a single
  // newline.
  EXPECT_EQ(region_->selectedText(), std::optional<std::string>("First bold line.\nSecond paragraph with code."));
}

TEST_F(ChatMarkdownTest, a_long_reply_builds_what_is_on_screen_first_and_the_rest_when_idle) {
  ChatMarkdownInputs inputs;
  inputs.text = longReply(600);
  // Guards the premise: the text has to exceed the size at which a body is built lazily, or the
  // checks below would say nothing about idle building.
  ASSERT_GT(inputs.text.size(), markdownLazyBodyBytes);
  auto& view = open(std::move(inputs));
  auto* body = view.bodies().front();
  ASSERT_GT(body->unitCount(), 4);
  // The first drawn frame built the units on screen; idle turns build the
  // rest, so the whole reply is there without the user scrolling.
  ASSERT_TRUE(pumpUntil([&] { return body->builtUnitCount() >= 1; }));
  EXPECT_TRUE(pumpUntil([&] { return body->builtUnitCount() == body->unitCount(); }, std::chrono::seconds(20)));
}

TEST_F(ChatMarkdownTest, the_units_on_screen_are_built_before_the_first_frame_paints_them) {
  ChatMarkdownInputs inputs;
  inputs.text = longReply(600);
  std::optional<int> builtAtFirstDraw;
  open(std::move(inputs), 300, [&](ui::ChatMarkdown& view) {
    view.bodies().front()->signal_draw().connect(
        [&, body = view.bodies().front()](const Cairo::RefPtr<Cairo::Context>&) {
          // Later frames are ignored, as by then idle turns may have built more units.
          if (!builtAtFirstDraw) builtAtFirstDraw = body->builtUnitCount();
          return false;
        },
        false);
  });
  ASSERT_TRUE(pumpUntil([&] { return builtAtFirstDraw.has_value(); }));
  EXPECT_GE(*builtAtFirstDraw, 1);
  // Both bounds matter: 0 would mean a frame painted without its units, and the full count would
  // mean that the whole reply was built up front.
  EXPECT_LT(*builtAtFirstDraw, markdown_->bodies().front()->unitCount());
}

TEST_F(ChatMarkdownTest, select_all_in_a_long_reply_builds_every_unit_and_copies_to_its_last_word) {
  ChatMarkdownInputs inputs;
  inputs.text = longReply(600) + "The very last word.";
  auto& view = open(std::move(inputs));
  auto* body = view.bodies().front();
  // Called without first waiting for the idle building, so selecting has to build the units that
  // are still absent.
  ASSERT_TRUE(selectAll());
  EXPECT_EQ(body->builtUnitCount(), body->unitCount());
  const auto copied = region_->selectedText();
  ASSERT_TRUE(copied);
  // Searching backwards from position 0 can match only at the start, so this checks what the copy
  // begins with.
  EXPECT_EQ(copied->rfind("Paragraph 0 says something", 0), 0u);
  EXPECT_NE(copied->find("Paragraph 599 says something"), std::string::npos);
  // 19 is the length of the closing sentence, so the copy has to end exactly there.
  EXPECT_EQ(copied->substr(copied->size() - 19), "The very last word.");
}

TEST_F(ChatMarkdownTest, select_all_copies_a_table_cards_cells_with_the_text_around_it) {
  ChatMarkdownInputs inputs;
  inputs.text = "Before.\n\n| Name | Size |\n| --- | --- |\n| a.txt | $x^2$ |\n\nAfter.";
  inputs.tableCards = true;
  open(std::move(inputs));
  ASSERT_NE(findWidget<ui::ChatTableCard>(*markdown_), nullptr);
  ASSERT_TRUE(selectAll());
  // Cells are joined by tabs and rows by newlines. The dashed row is not copied, and the formula
  // comes out as x^2 without its dollar signs.
  EXPECT_EQ(region_->selectedText(), std::optional<std::string>("Before.\nName\tSize\na.txt\tx^2\nAfter."));
}

TEST_F(ChatMarkdownTest, an_image_that_decodes_lays_out_again_in_a_paragraph_and_in_a_table_cell) {
  // Drawn 180 high once decoded; nothing before.
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='100'><rect width='10' "
                          "height='100'/></svg>";
  const std::string image = "![tall](data:image/svg+xml;base64," + base64Encode(svg) + ")";
  ChatMarkdownInputs inputs;
  inputs.text = "Above.\n\n" + image + "\n\n| Picture | Name |\n| --- | --- |\n| " + image + " | tall |\n";
  inputs.tableCards = true;
  // A window 800 high has room for both pictures, 180 each, so neither waits below the visible
  // part.
  auto& view = open(std::move(inputs), 800);
  auto* card = findWidget<ui::ChatTableCard>(view);
  ASSERT_NE(card, nullptr);
  ASSERT_FALSE(view.bodies().empty());
  ASSERT_TRUE(pumpUntil([&] { return !view.bodies().front()->paintedViews().empty(); }));
  auto* body = view.bodies().front()->paintedViews().front();
  // The body must be taller than the picture alone, so a layout kept from before the decoding
  // cannot pass.
  EXPECT_TRUE(pumpUntil([&] { return body->get_allocated_height() > 180; })) << "the paragraph's body grew";
  EXPECT_TRUE(pumpUntil([&] { return card->gridArea().get_allocated_height() > 180; })) << "the cell's row grew";
}

TEST_F(ChatMarkdownTest, a_new_text_rebuilds_the_body_and_an_equal_one_keeps_it) {
  ChatMarkdownInputs inputs;
  inputs.text = "one";
  // Passed as a copy, so the test can edit its own inputs and send them again.
  auto& view = open(inputs);
  auto* first = view.bodies().front();
  view.update(inputs);
  // The same pointer means that the body was kept, not rebuilt with equal content.
  EXPECT_EQ(view.bodies().front(), first);
  inputs.text = "two";
  view.update(inputs);
  ASSERT_EQ(view.bodies().size(), 1u);
  pumpUntil([] { return false; }, std::chrono::milliseconds(50));
  ASSERT_TRUE(selectAll());
  EXPECT_EQ(region_->selectedText(), std::optional<std::string>("two"));
}

TEST_F(ChatMarkdownTest, bodies_a_rebuild_replaces_and_those_of_a_view_that_goes_are_freed) {
  int freed = 0;
  ChatMarkdownInputs inputs;
  inputs.text = "one";
  auto& view = open(inputs);
  test::countWhenFreed(*view.bodies().front(), freed);
  inputs.text = "two";
  view.update(inputs);
  // Read without running the main loop in between, so the old body must be gone by the time
  // update() returns.
  EXPECT_EQ(freed, 1) << "the replaced body";
  // The new body adds to the same counter, which makes 2 once both have been freed.
  test::countWhenFreed(*view.bodies().front(), freed);
  window_.reset();
  EXPECT_EQ(freed, 2) << "the body of the view that went with its window";
}

TEST_F(ChatMarkdownTest, a_table_cell_changed_at_the_same_length_rebuilds_the_card) {
  ChatMarkdownInputs inputs;
  inputs.tableCards = true;
  inputs.text = "Intro\n\n| a | b |\n|---|---|\n| 1 | 2 |\n";
  auto& view = open(inputs);
  auto* before = findWidget<ui::ChatTableCard>(view);
  ASSERT_NE(before, nullptr);
  // Only one digit differs, so comparing lengths would take this for the old text.
  inputs.text = "Intro\n\n| a | b |\n|---|---|\n| 1 | 3 |\n";
  view.update(inputs);
  ui::ChatTableCard* after = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (after = findWidget<ui::ChatTableCard>(view)) != nullptr; }));
  // Compares the rows and not the pointers, since a new card may be given the address of the one
  // it replaced.
  EXPECT_EQ(after->model().table().rows, (std::vector<std::vector<std::string>>{{"1", "3"}}));
}

TEST_F(ChatMarkdownTest, a_table_card_on_screen_is_made_before_the_first_paint_and_one_far_below_after_it) {
  struct Case {
    const char* name;
    int paragraphsAbove;
    bool madeAtFirstPaint;
  };
  // One paragraph leaves the table inside the 300 pixel window, while 300 paragraphs push it far
  // below. The second case must not have its card at the first paint, yet gets it later without
  // any scrolling.
  for (const Case& c : {Case{"on screen", 1, true}, Case{"far below", 300, false}}) {
    ChatMarkdownInputs inputs;
    inputs.tableCards = true;
    inputs.text = longReply(c.paragraphsAbove) + "| a | b |\n|---|---|\n| 1 | 2 |\n";
    std::optional<bool> madeAtFirstPaint;
    open(std::move(inputs), 300, [&](ui::ChatMarkdown& view) {
      view.signal_draw().connect([&](const Cairo::RefPtr<Cairo::Context>&) {
        if (!madeAtFirstPaint) madeAtFirstPaint = findWidget<ui::ChatTableCard>(view) != nullptr;
        return false;
      }, false);
    });
    ASSERT_TRUE(pumpUntil([&] { return madeAtFirstPaint.has_value(); })) << c.name;
    EXPECT_EQ(*madeAtFirstPaint, c.madeAtFirstPaint) << c.name;
    EXPECT_TRUE(pumpUntil([&] { return findWidget<ui::ChatTableCard>(*markdown_) != nullptr; })) << c.name;
  }
}

TEST_F(ChatMarkdownTest, an_anchor_jump_in_a_scrolling_document_brings_its_heading_near_the_top) {
  ChatMarkdownInputs inputs;
  inputs.scrollable = true;
  inputs.text = "[Go to the end](#far-away)\n\n" + longReply(80) + "# Far away\n\n" + longReply(20);
  auto& view = open(std::move(inputs));
  // The view's own scroller; a new layout brings a new one.
  auto scroller = [&] { return findWidget<Gtk::ScrolledWindow>(view); };
  ASSERT_NE(scroller(), nullptr);
  // Waits until the content is much taller than the window; before that there would be nothing to
  // scroll.
  ASSERT_TRUE(pumpUntil([&] { return scroller()->get_vadjustment()->get_upper() > 1000; }));
  EXPECT_EQ(scroller()->get_vadjustment()->get_value(), 0);

  auto jump = view.model().openAnchor("far-away");
  // The document becomes one body, then the scroll eases there.
  ASSERT_TRUE(pumpUntil([&] {
    const auto adjustment = scroller()->get_vadjustment();
    // There may be no body, or none that knows the anchor, while the document is laid out again;
    // both cases just mean waiting on.
    auto* body = view.bodies().empty() ? nullptr : view.bodies().front();
    const auto y = body ? body->anchorY("far-away") : std::nullopt;
    // The heading comes to rest 8% of the page below the top. With a page of 300 and a heading at
    // 1500 the scroll must end within 2 of 1476.
    return y && *y > 1000 && std::abs(adjustment->get_value() - (*y - 0.08 * adjustment->get_page_size())) < 2;
  }));

  // An anchor the text does not have leaves the scroll where the jump's
  // easing ended.
  pumpUntil([] { return false; }, std::chrono::milliseconds(400));
  // Compared exactly below, which works because the easing has had 400 ms to finish.
  const double before = scroller()->get_vadjustment()->get_value();
  auto nowhere = view.model().openAnchor("nowhere");
  pumpUntil([] { return false; }, std::chrono::milliseconds(400));
  EXPECT_EQ(scroller()->get_vadjustment()->get_value(), before);
}

}  // namespace
}  // namespace vessa
