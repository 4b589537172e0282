/*
 * Paints tool cards and agent rows with the real painter and compares them with stored images,
 * then checks the geometry of the header layout. The path runs from a call to its flags, header
 * face and frame, and from there to the cairo calls. Pinned fonts and fixed glow values keep the
 * output repeatable, so a change in spacing, colour or text shows up as an image difference.
 */
#include "state/tool_cards/tool_card_painter.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <functional>

#include "l10n/gen/app_localizations.h"
#include "support/golden_image.h"
#include "support/pinned_fonts.h"
#include "test_paths.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

const std::filesystem::path goldens = VESSA_TESTS_DIR + "/state/tool_cards/goldens";

class ToolCardPainterTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so nothing is compared with fonts other
  // than the pinned ones.
  void SetUp() override { ASSERT_TRUE(test::pinTestFonts()); }
  static AppTheme theme() { return AppTheme::light(0xFF4682B4); }
};

ToolCallBlock call(ToolKind kind, std::string title, const std::function<void(ToolCallBlock&)>& edit = {}) {
  ToolCallBlock block("b", std::nullopt, "tool", kind, std::move(title));
  block.status = ToolStatus::success;
  if (edit) edit(block);
  return block;
}

// One card as the view stacks it: the preview above the header row, both
// padded 10 px inside the frame.
double paintCard(cairo_t* cr, double y, const ToolCallBlock& block, ToolCardGroupPosition position,
                 bool isLastVisible, const AppTheme& look) {
  constexpr double width = 340, x = 10;
  // The flags decide whether there is a preview, which only a last visible card can have, so they
  // come before all measurements.
  const auto flags = toolCardFlags(block, false, isLastVisible, {});
  const auto face = toolCardHeaderFace(block, flags, false, *test::english);
  const auto frame = toolCardFrame(position, isLastVisible, block, flags, look.colorScheme);
  const double inner = width - 20;
  // The 8 is the gap above the preview text. The preview is measured at the full card width, the
  // header at the width less 10 on each side.
  const double preview = flags.previewText ? 8 + measureInactivePreview(*flags.previewText, width, look) : 0;
  const double header = layoutToolCardHeader(face, inner, look).height;
  // A preview replaces the 7 px above the header; the 7 px below it stay in both cases.
  const double height = preview + (flags.previewText ? 0 : 7) + header + 7;
  y += frame.spaceAbove;
  const KitRect rect{x, y, width, height};
  // Drawn before the clip is set, so whatever the frame paints outside the card's shape is not cut
  // off. Tick 1100 is the peak of the breath, which fixes the glow at full strength.
  paintToolCardFrame(cr, rect, frame, look, breathingGlowOpacity(1100));
  cairo_save(cr);
  // The rectangle is in the coordinates of the page, so the clip has to be set before the origin
  // moves to the card.
  clipToolCardShape(cr, rect, frame);
  cairo_translate(cr, x, y);
  if (flags.previewText) {
    cairo_save(cr);
    cairo_translate(cr, 0, 8);
    paintInactivePreview(cr, *flags.previewText, width, look);
    cairo_restore(cr);
  }
  // The inner restore has brought the origin back to the card's corner, so this offset is measured
  // from there, with or without a preview.
  cairo_translate(cr, 10, preview + (flags.previewText ? 0 : 7));
  paintToolCardHeader(cr, face, inner, look, GlyphBreath{});
  cairo_restore(cr);
  // Returns where the next card starts; y already contains the space above this one.
  return y + height + frame.spaceBelow;
}

TEST_F(ToolCardPainterTest, cards_in_each_group_position_and_state) {
  const auto look = theme();
  const auto read = call(ToolKind::fileRead, "src/main.cpp", [](auto& b) { b.filePath = "src/main.cpp"; });
  const auto grep = call(ToolKind::fileSearch, "grep -rn TODO", [](auto& b) { b.subtitle = "12 matches"; });
  const auto edit = call(ToolKind::fileEdit, "src/parser.cpp", [](auto& b) { b.isTruncated = true; });
  const auto failed = call(ToolKind::shell, "make test", [](auto& b) {
    b.status = ToolStatus::error;
    b.exitCode = 127;
  });
  const auto background = call(ToolKind::shell, "npm run dev", [](auto& b) {
    b.isBackground = true;
    b.subtitle = "background";
  });
  // The command takes one of the three preview lines and the blank line is skipped, so the last
  // output line does not fit.
  const auto running = call(ToolKind::shell, "cargo build", [](auto& b) {
    b.status = ToolStatus::running;
    b.command = "cargo build --release";
    b.output = "   Compiling serde v1.0\n\n   Compiling tokio v1.38\n   Compiling app v0.1";
  });
  const auto denied = call(ToolKind::webFetch, "https://example.com", [](auto& b) { b.status = ToolStatus::denied; });
  // The width leaves a 10 px margin on both sides of the 340 px cards.
  EXPECT_TRUE(test::matchesGolden(goldens / "tool_cards.png", 360, 420, [&](cairo_t* cr) {
    double y = 14;
    y = paintCard(cr, y, read, ToolCardGroupPosition::first, false, look);
    y = paintCard(cr, y, grep, ToolCardGroupPosition::middle, false, look);
    y = paintCard(cr, y, edit, ToolCardGroupPosition::last, false, look);
    y = paintCard(cr, y + 6, failed, ToolCardGroupPosition::single, false, look);
    y = paintCard(cr, y + 6, background, ToolCardGroupPosition::single, false, look);
    y = paintCard(cr, y + 6, denied, ToolCardGroupPosition::first, false, look);
    // The one card painted as last visible, hence the only one with a preview and a breathing
    // glow.
    paintCard(cr, y + 14, running, ToolCardGroupPosition::last, true, look);
  }));
}

TEST_F(ToolCardPainterTest, sub_agent_and_spawned_session_rows) {
  const auto look = theme();
  const auto live = call(ToolKind::subagent, "Explore the parser", [](auto& b) {
    b.agentType = "Explore";
    b.toolUseCount = 12;
    b.tokenCount = 45678;
    b.duration = std::chrono::seconds(83);
    b.resultSummary = "Found the tokenizer and two call sites that need the new flag.";
  });
  const auto failed = call(ToolKind::subagent, "Fix the build", [](auto& b) { b.status = ToolStatus::error; });
  AgentSessionRef spawned;
  spawned.id = "s1";
  spawned.title = "Review the change";
  spawned.model = "glm-4.6";
  const auto shell = call(ToolKind::shell, "claude -p review");
  const AgentHeaderFace faces[] = {subagentHeaderFace(live, true, *test::english), subagentHeaderFace(failed, false,
      *test::english),
                                   spawnedSessionHeaderFace(shell, spawned, *test::english)};
  EXPECT_TRUE(test::matchesGolden(goldens / "agent_headers.png", 360, 200, [&](cairo_t* cr) {
    double y = 8;
    for (const auto& face : faces) {
      // The 16 covers 8 px above and 8 px below the row, matching the shift before painting.
      const double height = layoutAgentHeader(face, 320, look).height + 16;
      // All three rows share the frame of the first call with default flags. The failed row
      // therefore gets no error border, and differences between rows come from their faces alone.
      const auto frame = toolCardFrame(ToolCardGroupPosition::single, false, live, {}, look.colorScheme);
      paintToolCardFrame(cr, KitRect{10, y, 340, height}, frame, look, 0.6);
      cairo_save(cr);
      cairo_translate(cr, 20, y + 8);
      paintAgentHeader(cr, face, 320, look, GlyphBreath{});
      cairo_restore(cr);
      y += height + 8;
    }
  }));
}

TEST_F(ToolCardPainterTest, the_title_area_is_where_the_title_is_painted) {
  const auto look = theme();
  auto face = toolCardHeaderFace(call(ToolKind::fileRead, "a.txt"), {}, false, *test::english);
  const auto plain = layoutToolCardHeader(face, 300, look);
  // Status glyph and its gap push the title right.
  face.status = ToolStatusMark::error;
  const auto marked = layoutToolCardHeader(face, 300, look);
  EXPECT_DOUBLE_EQ(plain.title.x, 21);
  EXPECT_DOUBLE_EQ(marked.title.x, 44);
  EXPECT_GT(plain.title.width, 0);
  // The title area ends with the text and does not fill the 300 px available.
  EXPECT_LT(plain.title.width, 100);
  // A long title wraps to at most two lines while closed, three while open.
  face.title = std::string(400, 'w');
  const double closed = layoutToolCardHeader(face, 300, look).title.height;
  face.titleMaxLines = 3;
  // Three lines against two give a factor of 1.5, with 1 px allowed as tolerance. The 400 letters
  // have no spaces, so the title must also wrap inside a word.
  EXPECT_NEAR(layoutToolCardHeader(face, 300, look).title.height, closed * 1.5, 1);
}

}  // namespace
}  // namespace vessa
