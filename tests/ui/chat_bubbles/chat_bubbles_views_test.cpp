/*
 * Checks the chat's smaller views: thinking tiles, notices, dividers, raw block cards, conclusion
 * bars, prompt meta rows and the compacting indicator. A test builds a view from a plain block,
 * then either reads its state directly or puts it in the stage's window to check mapping, layout
 * and input. Folding and revealing are driven by pointer events on GDK windows or by the views'
 * own tap and toggle methods, and layout is awaited before mapped state is read. Tests that
 * compare clock times pin the time zone first, and those that copy share the display's clipboard
 * with other running tests.
 */
#include <functional>
#include <memory>

#include <gtkmm/adjustment.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include "l10n/gen/app_localizations.h"
#include "state/markdown/markdown_render_document.h"
#include "support/clipboard_lock.h"
#include "support/golden_image.h"
#include "support/pinned_fonts.h"
#include "support/zone_guard.h"
#include "test_paths.h"
#include "ui/chat_bubbles/chat_bars.h"
#include "ui/chat_bubbles/chat_tiles.h"
#include "ui/markdown/raw_block_card.h"
#include "ui/chat_bubbles/column_stage_test.h"
#include "ui/gtk_test.h"
#include "ui/markdown/raw_block_builders.h"
#include "ui/selection/selection_chip_region.h"

namespace vessa {
namespace {

// The golden image below is painted with this theme, so a new seed can call for a new golden.
const AppTheme theme = AppTheme::light(0xFF4682B4);

class ChatBubblesViewsTest : public test::ColumnStageTest {
 protected:
  // Held as a member, so it lasts from the fixture's construction to its destruction.
  const test::ClipboardLock clipboardLock_;
  // In a column, at the height it asks for.
  void show(Gtk::Widget& widget, int width = 400) {
    stage_->window.set_default_size(width, 200);
    stage_->column.pack_start(widget, Gtk::PACK_SHRINK);
    stage_->window.add(stage_->column);
    stage_->window.show_all();
    ASSERT_TRUE(pumpUntil([&] { return widget.get_allocated_width() > 1; }));
  }
  // Waits until the frame counter has moved, so that changes made before the call have been
  // through a frame. The redraw request matters because an idle window may produce no frame at
  // all. The window must already be shown, as an unrealized widget has no frame clock.
  void settle() {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(stage_->window.gobj()));
    const gint64 before = gdk_frame_clock_get_frame_counter(clock);
    stage_->window.queue_draw();
    ASSERT_TRUE(pumpUntil([&] { return gdk_frame_clock_get_frame_counter(clock) > before; }));
  }
  static std::string clipboardText() { return Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD)->wait_for_text(); }
  // The display's clipboard is shared with the tests running beside this
  // one, which may take it between the copy and the read: the copy is
  // repeated until its text is read back, and wrong text never is.
  bool copies(const std::function<void()>& copy, const std::string& expected) {
    return pumpUntil([&] {
      copy();
      return clipboardText() == expected;
    });
  }

};

TEST_F(ChatBubblesViewsTest, a_thought_past_the_limit_offers_view_more_once_open) {
  struct Case {
    std::size_t length;
    bool viewMore;
  };
  // The limit itself still fits: 15360 characters show no button, and one more brings it up.
  for (const auto& row : {Case{15360, false}, Case{15361, true}}) {
    SCOPED_TRACE(row.length);
    // Each row gets its own window, because the stage's window could hold only one of the tiles.
    Gtk::Window window;
    ThinkingBlock block("t", std::nullopt, std::string(row.length, 'y'));
    auto* tile = Gtk::make_managed<ui::ThinkingTile>(block, theme, L10nContext());
    window.add(*tile);
    window.show_all();
    ASSERT_TRUE(pumpUntil([&] { return tile->header().get_mapped(); }));
    EXPECT_FALSE(tile->body().get_mapped()) << "tiles start collapsed";
    tile->tapHeader();
    ASSERT_TRUE(pumpUntil([&] { return tile->body().get_mapped(); }));
    EXPECT_TRUE(tile->wantKeepAlive());
    EXPECT_EQ(tile->viewMore().get_mapped(), row.viewMore);
    // Selected and copied with the chat's text around it, as a body is.
    auto& body = const_cast<Gtk::Label&>(tile->body());
    ui::SelectionChipRegion* region = nullptr;
    // Climbs from the label to the nearest enclosing selection region, which shows that the body
    // takes part in the chat's selection and not only in its own.
    for (auto* at = body.get_parent(); at && !region; at = at->get_parent()) {
      region = dynamic_cast<ui::SelectionChipRegion*>(at);
    }
    ASSERT_NE(region, nullptr);
    // An end of -1 selects up to the last character.
    body.select_region(0, -1);
    EXPECT_EQ(region->selectedText(), tile->model().shownText);
    // The header counts the full thought, including for the row that is past the limit.
    EXPECT_EQ(tile->model().header, "Thought · " + std::to_string(row.length) + " chars");
  }
}

TEST_F(ChatBubblesViewsTest, a_partial_thought_carries_its_note_and_a_blank_one_takes_no_room) {
  ThinkingBlock partial("p", std::nullopt, "short plan");
  partial.isPartial = true;
  // This tile is never put in a window; its texts can be read without layout.
  ui::ThinkingTile tile(partial, theme, L10nContext());
  EXPECT_EQ(tile.note().get_text(), std::string(lookupAppLocalizations(AppLocale{"en"})->chatShortSummaryAgentSaved()));
  EXPECT_EQ(tile.body().get_text(), "short plan");

  auto* blank = Gtk::make_managed<ui::ThinkingTile>(ThinkingBlock("b", std::nullopt, " \n "), theme, L10nContext());
  show(*blank);
  // GTK gives an unallocated or empty widget a height of 1, so "no room" is tested as at most 1.
  EXPECT_LE(blank->get_allocated_height(), 1);
  // A thought of only whitespace has nothing to open, so the tap must leave it closed.
  blank->tapHeader();
  EXPECT_FALSE(blank->expanded());
}

TEST_F(ChatBubblesViewsTest, an_info_notice_with_a_time_toggles_on_a_tap_and_one_without_does_not) {
  // The notice prints local time, so the zone is fixed to make 14:07Z read as 2:07 PM on any
  // machine.
  test::ZoneGuard zone("UTC");
  NoticeBlock timed("n", *Instant::parseIso8601("2026-12-20T14:07:00Z"), NoticeKind::info, "Worked for 3m");
  auto* notice = Gtk::make_managed<ui::ChatNotice>(timed, true, std::string("1h"), false, theme, L10nContext());
  show(*notice);
  // The character before PM is a narrow no-break space (U+202F); an ordinary space would not
  // match.
  EXPECT_EQ(notice->model().text, "2:07\u202fPM · Worked for 3m");
  EXPECT_EQ(notice->line().get_tooltip_text(), "Compact timestamp. Select to show the full date and time");
  EXPECT_FALSE(notice->timeInfo().get_mapped());
  auto* window = notice->line().get_window()->gobj();
  sendPointer(window, GDK_BUTTON_PRESS, 5, 5);
  sendPointer(window, GDK_BUTTON_RELEASE, 5, 5);
  EXPECT_TRUE(notice->expanded());
  // Opening swaps the short time for the full date and adds the session's total, which the closed
  // line leaves out.
  EXPECT_EQ(notice->model().text, "Sunday, December 20, 2026 2:07\u202fPM · Worked for 3m · 1h total");
  ASSERT_TRUE(pumpUntil([&] { return notice->timeInfo().get_mapped(); })) << "the session timing button shows";
  // Read out by its purpose, not by its icon's code point.
  EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(GTK_WIDGET(notice->timeInfo().gobj()))),
               "Show session timing details");

  // Without an instant there is no longer form to show, so toggling does nothing and no tooltip is
  // set.
  ui::ChatNotice untimed(NoticeBlock("u", std::nullopt, NoticeKind::info, "Worked"), true, std::nullopt, false, theme,
                         L10nContext());
  untimed.toggleExpanded();
  EXPECT_FALSE(untimed.expanded());
  EXPECT_FALSE(untimed.line().get_has_tooltip());
}

TEST_F(ChatBubblesViewsTest, a_divider_opens_only_onto_a_detail_with_text) {
  DividerBlock blank("d", std::nullopt, DividerKind::hook);
  // Spaces alone count as no detail, so the divider has nothing to open.
  blank.detail = "  ";
  ui::ChatDivider ignored(blank, theme, L10nContext());
  ignored.tapHeader();
  EXPECT_FALSE(ignored.expanded());

  DividerBlock withDetail("d", std::nullopt, DividerKind::compact);
  // The newlines at both ends check trimming: the label below shows only the sentence between
  // them.
  withDetail.detail = "\nSummary of the earlier turns\n";
  auto* divider = Gtk::make_managed<ui::ChatDivider>(withDetail, theme, L10nContext());
  show(*divider);
  EXPECT_FALSE(divider->detail().get_mapped());
  divider->tapHeader();
  ASSERT_TRUE(pumpUntil([&] { return divider->detail().get_mapped(); }));
  EXPECT_EQ(divider->detail().get_text(), "Summary of the earlier turns");
  int x = 0, detailY = 0, headerY = 0;
  // Both positions are converted to the divider's own coordinates so that they can be compared; x
  // is needed by the call but not used.
  divider->detail().translate_coordinates(*divider, 0, 0, x, detailY);
  divider->header().translate_coordinates(*divider, 0, 0, x, headerY);
  EXPECT_LT(detailY, headerY) << "the detail opens above the header";
}

// Fills in only the role and the source text, which is what the raw block builders are given here;
// other fields keep their defaults.
MarkdownRenderBlock sourceBlock(MarkdownBlockRole role, std::string text) {
  MarkdownRenderBlock block;
  block.role = role;
  block.text.text = std::move(text);
  return block;
}

TEST_F(ChatBubblesViewsTest, front_matter_folds_closed_and_html_stays_open_without_a_chevron) {
  ui::MarkdownBlockViewContext context{theme, L10nContext(), {}, MarkdownDensity::chat, std::nullopt, nullptr};
  // The builders hand back a general widget, and the cast gives access to the card's own methods;
  // a different widget type gives null and stops the test below.
  auto* front = dynamic_cast<ui::RawBlockCard*>(
      ui::buildFrontMatterView(sourceBlock(MarkdownBlockRole::frontMatter, "title: x\ntags: [a]"), context));
  auto* html = dynamic_cast<ui::RawBlockCard*>(
      ui::buildHtmlBlockView(sourceBlock(MarkdownBlockRole::htmlBlock, "<div>\n<b>x</b>\n</div>\n\n"), context));
  ASSERT_TRUE(front && html);
  Gtk::Box column(Gtk::ORIENTATION_VERTICAL);
  column.pack_start(*front, Gtk::PACK_SHRINK);
  column.pack_start(*html, Gtk::PACK_SHRINK);
  show(column);

  EXPECT_EQ(front->titleLabel().get_text(), "Front matter");
  EXPECT_FALSE(front->expanded());
  EXPECT_FALSE(front->bodyArea().get_mapped());
  EXPECT_EQ(front->chevronText(), kitIconText(KitIcon::keyboardArrowRight));
  front->toggleExpanded();
  ASSERT_TRUE(pumpUntil([&] { return front->bodyArea().get_mapped(); }));
  EXPECT_EQ(front->chevronText(), kitIconText(KitIcon::keyboardArrowDown));
  // The card was opened by the user and asks to be kept, whereas the HTML card below is open by
  // default and has no such state to preserve.
  EXPECT_TRUE(front->wantKeepAlive());

  EXPECT_EQ(html->titleLabel().get_text(), "HTML");
  EXPECT_TRUE(html->expanded());
  EXPECT_TRUE(html->bodyArea().get_mapped());
  EXPECT_FALSE(html->wantKeepAlive());
  // An HTML card cannot fold, so the toggle must leave it open.
  html->toggleExpanded();
  EXPECT_TRUE(html->expanded());
  EXPECT_EQ(html->body().lines().body(), "<div>\n<b>x</b>\n</div>") << "trailing blank lines are dropped";

  // The copied text is the trimmed source, without the blank lines that ended the block.
  EXPECT_TRUE(copies([&] { html->copyButton().clicked(); }, "<div>\n<b>x</b>\n</div>"));
}

TEST_F(ChatBubblesViewsTest, a_huge_raw_block_lays_out_only_the_lines_on_screen) {
  std::string body;
  // Each line ends in a newline, and the last one adds no empty line, so the count below is
  // exactly 50000.
  for (int i = 0; i < 50000; ++i) body += "key" + std::to_string(i) + ": value\n";
  ui::MarkdownBlockViewContext context{theme, L10nContext(), {}, MarkdownDensity::chat, std::nullopt, nullptr};
  auto* card = dynamic_cast<ui::RawBlockCard*>(
      ui::buildHtmlBlockView(sourceBlock(MarkdownBlockRole::htmlBlock, body), context));
  ASSERT_NE(card, nullptr);
  Gtk::ScrolledWindow timeline;
  timeline.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  timeline.add(*card);
  stage_->window.set_default_size(400, 300);
  stage_->window.add(timeline);
  stage_->window.show_all();
  // The first paint must have happened before scrolling, so that the line height is known and the
  // scroll range covers the laid-out card.
  ASSERT_TRUE(pumpUntil([&] { return card->body().lastPainted().last > 0; }));
  timeline.get_vadjustment()->set_value(card->body().lineHeight() * 30000);
  settle();
  auto painted = card->body().lastPainted();
  // The bound is loose because the card's title lies above the body and shifts the first line a
  // little under 30000. What matters is that fewer than 60 lines are painted in a window 300 high,
  // not all 50000.
  EXPECT_GT(painted.first, 29000u);
  EXPECT_LT(painted.last - painted.first, 60u);
  EXPECT_EQ(card->body().lines().count(), 50000u);
}

TEST_F(ChatBubblesViewsTest, a_conclusion_bar_shows_its_copy_button_on_hover_or_after_a_tap) {
  test::ZoneGuard zone("UTC");
  auto at = *Instant::parseIso8601("2026-12-20T14:07:00Z");
  // With no time and no notice the bar has no meta part, which leaves only the copy action to
  // test.
  ui::ConclusionActionBar bare("the reply", std::nullopt, std::nullopt, std::nullopt, false, theme, L10nContext());
  EXPECT_EQ(bare.face().meta, ConclusionBarFace::Meta::none);
  EXPECT_FALSE(bare.face().actionsVisible);
  bare.setHovered(true);
  EXPECT_TRUE(bare.face().actionsVisible);
  // Hovering is ended first, so that the reveal alone accounts for the visible button.
  bare.setHovered(false);
  bare.toggleReveal();
  EXPECT_TRUE(bare.face().actionsVisible);

  auto* merged = Gtk::make_managed<ui::ConclusionActionBar>("the reply", at, std::string("b7"), std::nullopt, true,
                                                            theme, L10nContext());
  show(*merged);
  EXPECT_EQ(merged->get_allocated_height(), 28);
  ASSERT_NE(merged->timeMeta(), nullptr);
  // The bar's id "b7" becomes part of the time widget's name.
  EXPECT_EQ(merged->timeMeta()->get_name(), "time-b7");
  EXPECT_EQ(merged->reserve(), 34) << "a hidden button keeps its room on the last line";
  EXPECT_EQ(merged->timeMeta()->text(), "2:07\u202fPM");
  EXPECT_FALSE(merged->copyButton().get_mapped());
  // A tap on the time shows the full timestamp and reveals the button.
  ASSERT_TRUE(pumpUntil([&] { return static_cast<bool>(merged->timeMeta()->get_window()); }));
  sendPointer(merged->timeMeta()->get_window()->gobj(), GDK_BUTTON_PRESS, 3, 5);
  sendPointer(merged->timeMeta()->get_window()->gobj(), GDK_BUTTON_RELEASE, 3, 5);
  EXPECT_TRUE(merged->timeMeta()->expanded());
  EXPECT_TRUE(merged->face().actionsVisible);
  // Once the button is shown it takes up its own space, so the reserve drops from 34 to 0.
  EXPECT_EQ(merged->reserve(), 0);
  EXPECT_EQ(merged->timeMeta()->text(), "Sunday, December 20, 2026 2:07\u202fPM");
  ASSERT_TRUE(pumpUntil([&] { return merged->copyButton().get_mapped(); }));
  auto* copyWindow = merged->copyButton().get_window()->gobj();
  // The click may be sent several times before the clipboard holds the text, so copying must not
  // toggle the button away.
  EXPECT_TRUE(copies(
      [&] {
        sendPointer(copyWindow, GDK_BUTTON_PRESS, 5, 5);
        sendPointer(copyWindow, GDK_BUTTON_RELEASE, 5, 5);
      },
      "the reply"));
  EXPECT_TRUE(merged->face().actionsVisible) << "copying leaves the actions shown";
}

// The reply's timed notice is the notice tile itself: a tap on a timed one
// opens it (and the timing button), a tap on an untimed one reveals the copy
// button as a tap anywhere on the bar does.
TEST_F(ChatBubblesViewsTest, a_conclusion_bar_embeds_the_replys_notice_tile) {
  test::ZoneGuard zone("UTC");
  auto at = *Instant::parseIso8601("2026-12-20T14:07:00Z");
  Gtk::Box column(Gtk::ORIENTATION_VERTICAL);
  // The bar itself gets no time, because the embedded notice carries its own.
  auto* timed = Gtk::make_managed<ui::ConclusionActionBar>(
      "reply", std::nullopt, std::nullopt,
      ui::ConclusionActionBar::EmbeddedNotice{NoticeBlock("n", at, NoticeKind::info, "Worked for 3m"), true,
                                              std::string("1h")},
      false, theme, L10nContext());
  auto* untimed = Gtk::make_managed<ui::ConclusionActionBar>(
      "reply", std::nullopt, std::nullopt,
      ui::ConclusionActionBar::EmbeddedNotice{NoticeBlock("u", std::nullopt, NoticeKind::info, "Worked"), false,
                                              std::nullopt},
      false, theme, L10nContext());
  column.pack_start(*timed, Gtk::PACK_SHRINK);
  column.pack_start(*untimed, Gtk::PACK_SHRINK);
  show(column);
  ASSERT_TRUE(timed->notice() && untimed->notice());
  EXPECT_EQ(timed->face().meta, ConclusionBarFace::Meta::notice);
  EXPECT_EQ(timed->notice()->model().text, "2:07\u202fPM · Worked for 3m");
  ASSERT_TRUE(pumpUntil([&] {
    return static_cast<bool>(timed->notice()->line().get_window()) &&
           static_cast<bool>(untimed->notice()->line().get_window());
  }));
  int x = 0, y = 0;
  timed->notice()->line().translate_coordinates(*timed, 0, 0, x, y);
  // The line's left edge in the bar's coordinates plus its width must equal the bar's width, which
  // leaves no gap at the right.
  EXPECT_EQ(x + timed->notice()->line().get_allocated_width(), timed->get_allocated_width())
      << "the notice sits at the bar's right end";

  auto* line = timed->notice()->line().get_window()->gobj();
  sendPointer(line, GDK_BUTTON_PRESS, 5, 5);
  sendPointer(line, GDK_BUTTON_RELEASE, 5, 5);
  EXPECT_TRUE(timed->notice()->expanded());
  // If the tap also reached the bar, the copy button would appear together with the opened notice.
  EXPECT_FALSE(timed->face().actionsVisible) << "the notice took the tap";
  EXPECT_EQ(timed->notice()->model().text, "Sunday, December 20, 2026 2:07\u202fPM · Worked for 3m · 1h total");
  ASSERT_TRUE(pumpUntil([&] { return timed->notice()->timeInfo().get_mapped(); }));

  // With no time to expand, the notice lets the tap through, and the bar reveals its button.
  line = untimed->notice()->line().get_window()->gobj();
  sendPointer(line, GDK_BUTTON_PRESS, 5, 5);
  sendPointer(line, GDK_BUTTON_RELEASE, 5, 5);
  EXPECT_FALSE(untimed->notice()->expanded());
  EXPECT_TRUE(untimed->face().actionsVisible);
}

TEST_F(ChatBubblesViewsTest, conclusion_bars_paint_as_their_golden) {
  // Fonts are pinned before any bar is made, since glyph shapes and widths would otherwise vary
  // with the machine.
  ASSERT_TRUE(test::pinTestFonts());
  test::ZoneGuard zone("UTC");
  auto at = *Instant::parseIso8601("2026-12-20T14:07:00Z");
  Gtk::Box column(Gtk::ORIENTATION_VERTICAL, 4);
  // Adds one bar to the column; revealing happens before it is shown, so no pointer events are
  // needed.
  auto bar = [&](std::optional<Instant> time, std::optional<ui::ConclusionActionBar::EmbeddedNotice> notice,
                 bool revealed) {
    auto* made = Gtk::make_managed<ui::ConclusionActionBar>("reply", time, std::string("b"), std::move(notice), false,
                                                            theme, L10nContext());
    if (revealed) made->toggleReveal();
    column.pack_start(*made, Gtk::PACK_SHRINK);
  };
  // The rows cover a time with the button hidden, a time with it revealed, the button alone, an
  // info notice with the button revealed, and an error notice with it hidden.
  bar(at, std::nullopt, false);
  bar(at, std::nullopt, true);
  bar(std::nullopt, std::nullopt, true);
  bar(std::nullopt, ui::ConclusionActionBar::EmbeddedNotice{NoticeBlock("n", at, NoticeKind::info, "Worked for 3m")},
      true);
  bar(std::nullopt, ui::ConclusionActionBar::EmbeddedNotice{NoticeBlock("e", at, NoticeKind::apiError, "Overloaded")},
      false);
  show(column, 320);
  settle();
  // The column is drawn into an image instead of being read from the screen. The width matches the
  // 320 given to show(), and the height is whatever the column was allocated.
  EXPECT_TRUE(test::matchesGolden(VESSA_TESTS_DIR + "/ui/chat_bubbles/goldens/conclusion_bars.png", 320,
                                  column.get_allocated_height(),
                                  [&](cairo_t* cr) { gtk_widget_draw(GTK_WIDGET(column.gobj()), cr); }));
}

TEST_F(ChatBubblesViewsTest, a_prompt_meta_row_reserves_its_hidden_copy_button_and_a_time_tap_reveals_it) {
  test::ZoneGuard zone("UTC");
  auto* row = Gtk::make_managed<ui::BubbleMetaRow>(*Instant::parseIso8601("2026-12-20T09:05:00Z"), "p1", "prompt",
                                                   std::nullopt, theme, L10nContext());
  show(*row);
  ASSERT_NE(row->timeMeta(), nullptr);
  EXPECT_EQ(row->timeMeta()->get_name(), "time-p1");
  EXPECT_EQ(row->timeMeta()->text(), "9:05\u202fAM");
  // The hidden copy button keeps 32 pixels free, which fall to 0 once the tap on the time has
  // revealed it.
  EXPECT_EQ(row->reserve(), 32);
  EXPECT_FALSE(row->copyButton().get_mapped());
  row->timeMeta()->tap();
  EXPECT_EQ(row->timeMeta()->text(), "Sunday, December 20, 2026 9:05\u202fAM");
  EXPECT_TRUE(row->copyShown());
  EXPECT_EQ(row->reserve(), 0);
  ASSERT_TRUE(pumpUntil([&] { return row->copyButton().get_mapped(); }));
  EXPECT_TRUE(copies([&] { row->copy(); }, "prompt"));

  // An instant at the start of year 1 is treated as an unknown time, so it gives neither text nor
  // tooltip.
  ui::BubbleTimeMeta unknown(*Instant::parseIso8601("0001-01-01T00:00:00Z"), std::nullopt, {}, theme, L10nContext());
  EXPECT_EQ(unknown.text(), "");
  EXPECT_FALSE(unknown.get_has_tooltip());
}

TEST_F(ChatBubblesViewsTest, the_compacting_indicator_clears_itself_once_no_longer_confirmed) {
  Instant start = clock().now();
  std::optional<Instant> lastSeen = start;
  // The callback reads lastSeen by reference, so assigning the variable later acts as a new
  // confirmation.
  auto* indicator = Gtk::make_managed<ui::CompactingIndicator>(
      CompactionInProgress{start, CompactionTrigger::automatic}, true, [&] { return lastSeen; }, theme,
      L10nContext());
  show(*indicator);
  ASSERT_TRUE(indicator->face());
  EXPECT_EQ(indicator->face()->percent, 0);
  advance(seconds(90));
  // The confirmation is renewed at 90 seconds and the clock then moves one more, so the text is
  // worked out with a fresh confirmation: 91 seconds reads as 1m 31s.
  lastSeen = clock().now();
  advance(seconds(1));
  ASSERT_TRUE(indicator->face());
  EXPECT_EQ(indicator->face()->text, "Auto-compacting conversation (1m 31s)…");
  // The clock is now at 101 seconds and the last confirmation at 90, which is 11 seconds old and
  // past the limit.
  advance(seconds(10));
  EXPECT_FALSE(indicator->face()) << "ten seconds without confirmation";
  // The face goes at once, but the height follows only after the next layout, so it is waited for.
  ASSERT_TRUE(pumpUntil([&] { return indicator->get_allocated_height() <= 1; }));
}

}  // namespace
}  // namespace vessa
