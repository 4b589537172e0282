/*
 * Checks which parts an assistant bubble builds for a reply and what survives when the reply
 * changes. Each test puts a bubble in a stage window through show, then reads its markdown,
 * citation tile and time, whose accessors give null when the part is absent. Later tests call
 * update on the same bubble and compare pointers to tell a kept part from a rebuilt one.
 */
#include "ui/chat_bubbles/assistant_bubble.h"

#include <gtkmm/window.h>

#include <string>

#include "state/markdown/chat_markdown_model.h"
#include "state/markdown_images/markdown_image_box.h"
#include "state/markdown_images/web_image_loads.h"
#include "support/zone_guard.h"
#include "ui/chat_bubbles/chat_bars.h"
#include "ui/chat_bubbles/column_stage_test.h"
#include "ui/chat_bubbles/memory_citation_tile.h"
#include "ui/markdown/chat_markdown.h"
#include "ui/markdown/chat_markdown_body.h"
#include "ui/markdown_body/markdown_body_view.h"
#include "ui/markdown/selectable_body.h"

namespace vessa {
namespace {

const AppTheme theme = AppTheme::light(0xFF4682B4);
const Instant sent = *Instant::parseIso8601("2026-12-20T14:07:00Z");

AssistantTextBlock reply(std::string text, std::optional<Instant> at = sent) {
  return AssistantTextBlock("a-1", at, std::move(text));
}

class AssistantBubbleTest : public test::ColumnStageTest {
 protected:
  // Needs a live stage_, whose window and column it fills, and returns a bubble owned by that
  // column. The wait uses EXPECT because ASSERT can't be used in a function that returns a value.
  ui::AssistantBubble& show(const AssistantTextBlock& block, bool showTime = true,
                            std::shared_ptr<WebImageLoads> webImages = nullptr) {
    auto* bubble =
        Gtk::make_managed<ui::AssistantBubble>(block, showTime, [] { return theme; }, L10nContext{}, webImages);
    stage_->window.set_default_size(480, 100);
    stage_->column.pack_start(*bubble, Gtk::PACK_SHRINK);
    stage_->window.add(stage_->column);
    stage_->window.show_all();
    EXPECT_TRUE(pumpUntil([&] { return bubble->get_allocated_width() > 1; }));
    return *bubble;
  }
};

TEST_F(AssistantBubbleTest, shows_the_parts_the_reply_has_and_nothing_for_white_space) {
  // The expected clock text depends on the zone: with UTC in force 14:07Z reads as 2:07 PM, in
  // another zone it would not.
  test::ZoneGuard zone("UTC");
  auto narration = reply("Looked at the build.");
  narration.isNarration = true;
  auto whiteWithCitation = reply("  \n ");
  whiteWithCitation.memoryCitation = MemoryCitation{{}, {"r-1"}};
  struct Case {
    const char* label;
    AssistantTextBlock block;
    bool showTime;
    bool summarized;
    bool markdown;
    bool tile;
    bool time;
  };
  // The flags follow the order summarized, markdown, tile, time after showTime. The last two rows
  // show that white space alone leaves even the time out, while a citation beside it brings the
  // time back.
  const Case cases[] = {
      {"plain reply", reply("Done."), true, false, true, false, true},
      {"narration", narration, true, true, true, false, true},
      {"times suppressed", reply("Done."), false, false, true, false, false},
      {"no creation time", reply("Done.", std::nullopt), true, false, true, false, false},
      {"only a citation", whiteWithCitation, true, false, false, true, true},
      {"only white space", reply(" \n\t "), true, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Every case gets a new stage, since show adds its bubble to the column and the column to the
    // window.
    stage_ = std::make_unique<Stage>();
    auto& bubble = show(c.block, c.showTime);
    EXPECT_EQ(bubble.summarizedLabel().get_mapped(), c.summarized);
    EXPECT_EQ(bubble.markdown() != nullptr && bubble.markdown()->get_mapped(), c.markdown);
    EXPECT_EQ(bubble.citationTile() != nullptr && bubble.citationTile()->get_mapped(), c.tile);
    EXPECT_EQ(bubble.timeMeta() != nullptr && bubble.timeMeta()->get_mapped(), c.time);
    if (c.time) {
      EXPECT_EQ(bubble.timeMeta()->get_name(), "time-a-1");
      // The gap before PM is U+202F, a narrow no-break space, so an ordinary space would not
      // match.
      EXPECT_EQ(bubble.timeMeta()->text(), "2:07\u202fPM");
      int x = 0, y = 0;
      // The time's left edge in bubble coordinates plus its width must equal the bubble's width,
      // which puts it flush right.
      bubble.timeMeta()->translate_coordinates(bubble, 0, 0, x, y);
      EXPECT_EQ(x + bubble.timeMeta()->get_allocated_width(), bubble.get_allocated_width()) << "on the right";
    }
    if (!c.summarized && !c.markdown && !c.tile) {
      EXPECT_LE(bubble.get_allocated_height(), 1);
    }
  }
}

TEST_F(AssistantBubbleTest, a_reply_whose_text_comes_later_shows_its_web_images_as_cards) {
  auto& bubble = show(reply("  "), true, std::make_shared<WebImageLoads>());
  ASSERT_EQ(bubble.markdown(), nullptr);
  // The markdown is first created here, by update, which isn't given the image loads; the card
  // therefore depends on the bubble having kept those passed to its constructor.
  bubble.update(reply("Chart:\n\n![chart](https://127.0.0.1/chart.png)"), true);
  ASSERT_NE(bubble.markdown(), nullptr);
  ASSERT_TRUE(pumpUntil([&] { return bubble.markdown()->get_mapped(); }));
  int cards = 0;
  for (auto* body : bubble.markdown()->bodies()) {
    for (auto* view : body->paintedViews()) {
      for (std::size_t unit = 0; view->bodyLayout() && unit < view->bodyLayout()->unitCount(); ++unit) {
        for (const auto& placed : view->bodyLayout()->boxesOf(unit)) {
          cards += dynamic_cast<MarkdownWebImageBox*>(placed.box) != nullptr ? 1 : 0;
        }
      }
    }
  }
  EXPECT_EQ(cards, 1) << "a card to tap, not only the alt text";
}

TEST_F(AssistantBubbleTest, the_markdown_is_the_same_view_while_the_trimmed_text_is_equal) {
  auto& bubble = show(reply("Totals:\n\n| a | b |\n|---|---|\n| 1 | 2 |\n"));
  ui::ChatMarkdown* first = bubble.markdown();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->model().inputs().tableCards);
  EXPECT_EQ(first->model().inputs().density, MarkdownDensity::chat);
  EXPECT_FALSE(first->model().inputs().bodyStyle.has_value());
  EXPECT_NE(dynamic_cast<ui::SelectableBody*>(first->get_parent()), nullptr) << "selected as one body";

  const auto bodies = first->bodies();
  ASSERT_FALSE(bodies.empty());
  // Only the white space at the two ends differs from the first text, so the trimmed texts are
  // equal, while showTime changes to false.
  bubble.update(reply("\nTotals:\n\n| a | b |\n|---|---|\n| 1 | 2 |  \n\n"), false);
  runUntilIdle();
  EXPECT_EQ(bubble.markdown(), first);
  // Equal body pointers show more than an equal outer view: the parts inside it were not replaced
  // either.
  EXPECT_EQ(first->bodies(), bodies) << "nothing parsed again";
  EXPECT_EQ(bubble.timeMeta(), nullptr) << "the rebuild still takes the new time setting";

  // With different text only the resulting content is checked, so the bubble may either reuse its
  // markdown view or make a new one.
  bubble.update(reply("Second answer"), true);
  ASSERT_NE(bubble.markdown(), nullptr);
  EXPECT_EQ(bubble.markdown()->model().text(), "Second answer");
  ASSERT_TRUE(pumpUntil([&] { return bubble.markdown()->get_mapped(); }));
}

TEST_F(AssistantBubbleTest, a_live_reply_is_dimmed_until_it_lands_and_an_open_citation_stays_open) {
  auto live = reply("Streaming");
  live.isLive = true;
  live.memoryCitation = MemoryCitation{{MemoryCitationEntry{"notes.md", 3, std::nullopt, std::nullopt}}, {}};
  auto& bubble = show(live);
  // GTK keeps opacity in steps of 1/255.
  EXPECT_NEAR(bubble.get_opacity(), 0.72, 0.005);
  ui::MemoryCitationTile* tile = bubble.citationTile();
  ASSERT_NE(tile, nullptr);
  // Opens the tile by hand first, so that a tile rebuilt by the update below would be noticed by
  // its pointer or by having closed.
  tile->tapHeader();
  ASSERT_TRUE(tile->expanded());

  auto landed = live;
  landed.isLive = false;
  landed.text = "Streaming, done";
  bubble.update(landed, true);
  EXPECT_DOUBLE_EQ(bubble.get_opacity(), 1.0);
  EXPECT_EQ(bubble.citationTile(), tile);
  EXPECT_TRUE(tile->expanded());
  ASSERT_NE(bubble.timeMeta(), nullptr);
  // Polled because the new text still has to be laid out; the tile's bottom edge must end at or
  // above the top of the time.
  EXPECT_TRUE(pumpUntil([&] {
    int x = 0, tileY = 0, timeY = 0;
    tile->translate_coordinates(bubble, 0, 0, x, tileY);
    bubble.timeMeta()->translate_coordinates(bubble, 0, 0, x, timeY);
    return tileY + tile->get_allocated_height() <= timeY;
  })) << "the time stays under the tile";
}

}  // namespace
}  // namespace vessa
