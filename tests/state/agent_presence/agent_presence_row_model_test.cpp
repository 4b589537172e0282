/*
 * Checks how a presence, a brand, a width and a time become the face of a row, and how such faces
 * are painted. The first tests compare the face's text, tone, breathing and mascot stage at the
 * limits where they change. The last one lays out several faces below each other and compares the
 * drawing with a stored image. Time is passed in as a fixed instant, so elapsed texts come out the
 * same on each run.
 */
#include "state/agent_presence/agent_presence_row_model.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"
#include "state/chat_bubbles/vessa_reaction.h"
#include "support/golden_image.h"
#include "support/pinned_fonts.h"
#include "test_paths.h"
#include "theme/app_theme.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

const std::filesystem::path goldens = VESSA_TESTS_DIR + "/state/agent_presence/goldens";
const Instant now = Instant::fromSecondsSinceEpoch(1'800'000'000);

// A negative duration gives an instant after now, which one row uses for a start in the future.
Instant ago(Duration elapsed) { return Instant::fromMicrosecondsSinceEpoch(now.microsecondsSinceEpoch() - elapsed.count()); }

// The last argument marks the label as a status read from a live turn rather than a stored reason.
AgentPresence presenceOf(AgentPresenceKind kind, std::optional<std::string> label = std::nullopt,
                         std::optional<Instant> since = std::nullopt, bool live = false) {
  AgentPresence presence;
  presence.presenceKind = kind;
  presence.activityLabel = std::move(label);
  presence.activeSince = since;
  presence.fromLiveTurn = live;
  return presence;
}

// A working text is the reason, the elapsed time in brackets if a start is known, and one
// ellipsis. The mascot appears at 60 s, not at 59 s, and its caption also needs 340 px. The short
// form is used at 279 px but no longer at 300 px. A label's own trailing dots go first, so
// "Running tests..." after 3 s becomes "Running tests (3s)…" and not a text with two ellipses.
TEST(AgentPresenceRowFaceTest, working_texts_by_reason_width_and_time) {
  struct Case {
    const char* what;
    AgentPresence presence;
    AgentBrand brand;
    double width;
    const char* text;
    std::optional<int> stage;
    bool quip;
  } cases[] = {
      {"no start time", presenceOf(AgentPresenceKind::working), AgentBrand::claude, 400, "Claude is thinking…",
       std::nullopt, false},
      {"59 s, no mascot yet", presenceOf(AgentPresenceKind::working, std::nullopt, ago(seconds(59))),
       AgentBrand::claude, 400, "Claude is thinking (59s)…", std::nullopt, false},
      {"60 s, mascot and caption", presenceOf(AgentPresenceKind::working, std::nullopt, ago(seconds(60))),
       AgentBrand::claude, 400, "Claude is thinking (1m 00s)…", 1, true},
      {"60 s below 340 px: mascot, no caption",
       presenceOf(AgentPresenceKind::working, std::nullopt, ago(seconds(60))), AgentBrand::claude, 300,
       "Claude is thinking (1m 00s)…", 1, false},
      {"narrow Z.ai row", presenceOf(AgentPresenceKind::working), AgentBrand::zai, 279, "Z.ai…", std::nullopt, false},
      {"narrow Codex row", presenceOf(AgentPresenceKind::working, std::nullopt, ago(seconds(5))), AgentBrand::codex,
       200, "Codexing (5s)…", std::nullopt, false},
      {"canonical reason translated", presenceOf(AgentPresenceKind::working, "Running tests", ago(seconds(45))),
       AgentBrand::claude, 400, "Running tests (45s)…", std::nullopt, false},
      {"live status as written, minus its ellipsis",
       presenceOf(AgentPresenceKind::working, "Running tests...", ago(seconds(3)), true), AgentBrand::claude, 400,
       "Running tests (3s)…", std::nullopt, false},
      {"start in the future counts as 0 s", presenceOf(AgentPresenceKind::working, std::nullopt, ago(seconds(-30))),
       AgentBrand::grok, 400, "Grok is thinking (0s)…", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto face = agentPresenceRowFace(c.presence, c.brand, now, c.width, *test::english);
    EXPECT_EQ(face.text, c.text);
    EXPECT_EQ(face.stage, c.stage);
    // Just the presence of a caption is compared, so its wording can change without touching the
    // table.
    EXPECT_EQ(face.quip.has_value(), c.quip);
    // Breathing and the primary icon tone hold for working rows at any of these widths and times.
    EXPECT_TRUE(face.breathing);
    EXPECT_EQ(face.iconTone, PresenceRowTone::primary);
  }
}

TEST(AgentPresenceRowFaceTest, resting_kinds) {
  AgentPresence disconnected = presenceOf(AgentPresenceKind::disconnected);
  // Both variants start as copies of the never-seen presence, so paneObservedAt is the one field
  // that differs. At 20 s the text says "just now", and at 5 min it gives the minutes.
  AgentPresence seenJustNow = disconnected;
  seenJustNow.paneObservedAt = ago(seconds(20));
  AgentPresence seenLongAgo = disconnected;
  seenLongAgo.paneObservedAt = ago(minutes(5));
  struct Case {
    const char* what;
    AgentPresence presence;
    const char* text;
    PresenceRowTone tone;
    bool breathing;
  } cases[] = {
      {"stopped", presenceOf(AgentPresenceKind::stopped), "Stopped", PresenceRowTone::muted, false},
      {"needs input", presenceOf(AgentPresenceKind::needsInput), "Waiting for your answer", PresenceRowTone::muted,
       true},
      {"disconnected, never seen", disconnected, "Disconnected", PresenceRowTone::muted, false},
      {"disconnected, seen 20 s ago", seenJustNow, "Disconnected · last update just now", PresenceRowTone::muted,
       false},
      {"disconnected, seen 5 min ago", seenLongAgo, "Disconnected · last update 5m ago", PresenceRowTone::muted, false},
      {"idle", presenceOf(AgentPresenceKind::idle), "Claude replied, ready for more", PresenceRowTone::muted, false},
      {"idle after an error", presenceOf(AgentPresenceKind::idle, "API error 529"), "API error 529",
       PresenceRowTone::error, false},
  };
  // Among these kinds needsInput alone breathes, since the agent is still waiting for someone. An
  // idle presence with a label shows that label in the error tone instead of the usual reply text.
  // None of them has a mascot stage, which belongs to working rows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto face = agentPresenceRowFace(c.presence, AgentBrand::claude, now, 400, *test::english);
    EXPECT_EQ(face.text, c.text);
    EXPECT_EQ(face.textTone, c.tone);
    EXPECT_EQ(face.breathing, c.breathing);
    EXPECT_EQ(face.stage, std::nullopt);
  }
}

TEST(AgentPresenceRowFaceTest, ellipsis_and_verbs) {
  EXPECT_EQ(stripTrailingEllipsis("Thinking…"), "Thinking");
  EXPECT_EQ(stripTrailingEllipsis("Thinking..."), "Thinking");
  // Two dots are not an ellipsis and must survive.
  EXPECT_EQ(stripTrailingEllipsis("Thinking.."), "Thinking..");
  EXPECT_EQ(presenceCompactVerb(AgentBrand::omp, *test::english), "OMP");
  EXPECT_EQ(presenceCompactVerb(AgentBrand::antigravity, *test::english), "Antigravity");
  // With no time to count from, the text is empty rather than "just now".
  EXPECT_EQ(presenceAgo(std::nullopt, now, *test::english), "");
}

TEST(AgentPresenceRowPainterTest, rows_of_each_kind) {
  // Fonts are pinned before anything is measured, because glyph sizes decide both the row heights
  // and the pixels compared.
  ASSERT_TRUE(test::pinTestFonts());
  const auto theme = AppTheme::light(0xFF4682B4);
  const double width = 420;
  // The faces are built for 396 px, 24 less than the width they are painted in. That is above the
  // 340 px limit, so width does not suppress a caption here.
  const std::vector<AgentPresenceRowFace> faces = {
      agentPresenceRowFace(presenceOf(AgentPresenceKind::working, std::nullopt, ago(seconds(59))), AgentBrand::claude,
                           now, width - 24, *test::english),
      agentPresenceRowFace(presenceOf(AgentPresenceKind::working, "Running tests", ago(seconds(75))),
                           AgentBrand::claude, now, width - 24, *test::english),
      agentPresenceRowFace(presenceOf(AgentPresenceKind::needsInput), AgentBrand::claude, now, width - 24,
          *test::english),
      agentPresenceRowFace(presenceOf(AgentPresenceKind::idle), AgentBrand::codex, now, width - 24, *test::english),
      agentPresenceRowFace(presenceOf(AgentPresenceKind::idle, "API error 529"), AgentBrand::claude, now, width - 24,
                           *test::english),
      agentPresenceRowFace(presenceOf(AgentPresenceKind::stopped), AgentBrand::claude, now, width - 24, *test::english),
      agentPresenceRowFace(presenceOf(AgentPresenceKind::disconnected), AgentBrand::claude, now, width - 24,
          *test::english),
  };
  const VessaPainter mascot(1, 0, VessaPalette::of(theme));
  double total = 0;
  // The image height is the sum of the measured rows. The cast below cuts off the fraction, so one
  // pixel is added: a total of 200.4 gives 201 and the last row is not clipped.
  for (const auto& face : faces) total += measureAgentPresenceRow(face, theme);
  EXPECT_TRUE(test::matchesGolden(goldens / "agent_presence_rows.png", static_cast<int>(width),
                                  static_cast<int>(total) + 1, [&](cairo_t* cr) {
                                    double y = 0;
                                    for (const auto& face : faces) {
                                      // Saving and restoring keeps each translation to its own
                                      // row. Without it the offsets would add up, as y already
                                      // counts from the top.
                                      cairo_save(cr);
                                      cairo_translate(cr, 0, y);
                                      paintAgentPresenceRow(cr, face, width, 1, &mascot, theme);
                                      cairo_restore(cr);
                                      // Has to be the same measure that gave the total, or the
                                      // rows would drift away from the image height.
                                      y += measureAgentPresenceRow(face, theme);
                                    }
                                  }));
}

}  // namespace
}  // namespace vessa
