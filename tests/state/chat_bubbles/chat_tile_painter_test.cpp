/*
 * Paints the thinking, notice, divider and compaction tiles into one picture and compares it with
 * a stored golden image, then checks the notice colours on their own. Each tile is painted at the
 * current height, and the matching measure function says how far down the next one goes. The
 * picture therefore covers the measured heights as well as the drawing.
 */
#include "state/chat_bubbles/chat_tile_painter.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"
#include "support/golden_image.h"
#include "support/pinned_fonts.h"
#include "test_paths.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

const std::filesystem::path goldens = VESSA_TESTS_DIR + "/state/chat_bubbles/goldens";

class ChatTilePainterTest : public ::testing::Test {
 protected:
  // Glyph shapes and text heights depend on the font, so the fonts are pinned before anything is
  // measured or painted. A failed assertion in SetUp() also keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(test::pinTestFonts()); }
  static AppTheme theme() { return AppTheme::light(0xFF4682B4); }

  // Paints `paint` at (x, y), leaving the context as it was.
  static void at(cairo_t* cr, double x, double y, const std::function<void()>& paint) {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    paint();
    cairo_restore(cr);
  }
};

TEST_F(ChatTilePainterTest, tiles_in_their_collapsed_and_open_faces) {
  const auto look = theme();
  ThinkingBlock thinking("t", std::nullopt, "Let me check the config first.");
  ThinkingBlock summary("s", std::nullopt, "Plan: read, then edit.");
  summary.isPartial = true;
  DividerBlock compact("d", std::nullopt, DividerKind::compact);
  DividerBlock rollback("r", std::nullopt, DividerKind::rollback);
  rollback.rollbackTurns = 2;
  rollback.detail = "why";
  const std::pair<NoticeKind, const char*> notices[] = {{NoticeKind::interrupt, "Interrupted by user"},
                                                        {NoticeKind::apiError, "API error 529: overloaded"},
                                                        {NoticeKind::error, "Tool failed"},
                                                        {NoticeKind::warning, "Context almost full"},
                                                        {NoticeKind::recap, "Fixed the parser."},
                                                        {NoticeKind::info, "Worked for 3m 12s"}};
  // Start and current time are fixed at 0 and 90 seconds, so the progress is 63 percent in every
  // run and the picture does not depend on the real clock.
  CompactionInProgress run{Instant::fromSecondsSinceEpoch(0), CompactionTrigger::automatic};
  auto face = *compactingIndicatorFace(run, true, Instant::fromSecondsSinceEpoch(90),
                                       Instant::fromSecondsSinceEpoch(90), *test::english);
  EXPECT_EQ(face.percent, 63);

  EXPECT_TRUE(test::matchesGolden(goldens / "chat_tiles.png", 360, 380, [&](cairo_t* cr) {
    // `y` is shared by all the loops below, so a wrong height in one tile moves everything under
    // it in the picture.
    double y = 4;
    // The pairs hold pointers, so the blocks are not copied and one block can appear in several
    // states, as `rollback` does further down.
    for (auto [block, expanded] : {std::pair{&thinking, false}, std::pair{&summary, true}}) {
      auto model = thinkingTileModel(*block);
      at(cr, 8, y, [&] { paintThinkingHeader(cr, model, expanded, look); });
      y += measureThinkingHeader(model, look) + 4;
    }
    for (const auto& [kind, text] : notices) {
      auto model = chatNoticeModel(NoticeBlock("n", std::nullopt, kind, text), false, false, std::nullopt,
          *test::english);
      // The width of 344 is the picture's 360 less a margin of 8 on both sides. Measuring uses the
      // same width, since a different one could wrap the text differently.
      at(cr, 8, y, [&] { paintNoticeLine(cr, model, kind, 344, kind != NoticeKind::info, look); });
      y += measureNoticeLine(model, 344, look) + 4;
    }
    for (auto [block, expanded] : {std::pair{&compact, false}, std::pair{&rollback, false}, std::pair{&rollback, true}}) {
      auto model = chatDividerModel(*block, *test::english);
      at(cr, 8, y, [&] { paintDividerHeader(cr, model, expanded, 344, look); });
      y += measureDividerHeader(model, 344, look) + 4;
    }
    // The indicator is drawn at breath 0 and 1. The measure function takes no breath, so both
    // drawings get the same height and the tile cannot jump while it animates.
    for (double breath : {0.0, 1.0}) {
      at(cr, 8, y, [&] { paintCompactingIndicator(cr, face, 344, breath, look); });
      y += measureCompactingIndicator(face, look) + 6;
    }
  }));
}

TEST_F(ChatTilePainterTest, notice_kinds_stay_told_apart_by_colour) {
  const auto look = theme();
  EXPECT_EQ(noticeToneColor(NoticeTone::error, look), look.colorScheme.error);
  EXPECT_EQ(noticeToneColor(NoticeTone::accent, look), look.colorScheme.primary);
  EXPECT_EQ(noticeToneColor(NoticeTone::warning, look), look.statusColors.warning);
  // Recap and info have no fixed colour here; they only have to differ from each other.
  EXPECT_NE(noticeToneColor(NoticeTone::recap, look), noticeToneColor(NoticeTone::info, look));
  auto noWarning = look;
  // A warning colour of 0 counts as not set, and the tone falls back to the primary colour. The
  // change is made on a copy, so `look` still holds the colours to compare with.
  noWarning.statusColors.warning = 0;
  EXPECT_EQ(noticeToneColor(NoticeTone::warning, noWarning), look.colorScheme.primary);
}

}  // namespace
}  // namespace vessa
