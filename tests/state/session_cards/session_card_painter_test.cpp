/*
 * Tests the drawing of session cards on three levels: exact pixels for the icon filters and the
 * pointer layer, the wording and line counts of cards and dividers, and golden pictures of them
 * all together. A card is first described as a SessionCardPaint, which layoutSessionCard measures
 * and paintSessionCard draws. Fonts are pinned before each test, because line counts and pictures
 * depend on them.
 */
#include "state/session_cards/session_card_painter.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"
#include "state/session_cards/session_card_texts.h"
#include "state/session_cards/session_divider_painter.h"
#include "support/golden_image.h"
#include "support/pinned_fonts.h"
#include "test_paths.h"
#include "theme/app_theme.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

const std::filesystem::path goldens = VESSA_TESTS_DIR + "/state/session_cards/goldens";
// A fixed moment, so that the ages on the cards and with them the golden pictures do not depend on
// the clock.
const Instant kNow = Instant::fromSecondsSinceEpoch(1'797'491'420, true);

// Built on the first call and shared by later ones, so the icons are set up once per run.
const BrandPictures& pictures() {
  static const BrandPictures shipped(VESSA_TESTS_DIR + "/../assets/icons");
  return shipped;
}

// The font family is the one the line-count test names as well, and the golden test hands it on to
// the layout, so text is measured in the font it is drawn in.
AppTheme themeOf(Brightness brightness) {
  auto theme = brightness == Brightness::dark ? AppTheme::dark(0xFF4682B4) : AppTheme::light(0xFF4682B4);
  theme.fontFamily = "DejaVu Sans";
  return theme;
}

// Runs one pixel through a matrix. Cairo keeps ARGB32 premultiplied, while the input is written as
// it stands; the two agree only for alpha 255 or an all-zero pixel, so a half-transparent input
// would first have to be multiplied by its alpha.
std::uint32_t filtered(std::uint32_t straightArgb, const ColorMatrix& matrix) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  *reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface)) = straightArgb;
  // The pixel was written behind cairo's back, so cairo has to be told before the surface is used
  // again.
  cairo_surface_mark_dirty(surface);
  applyColorMatrix(surface, matrix);
  const auto pixel = *reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface));
  cairo_surface_destroy(surface);
  return pixel;
}

class SessionCardPainterTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp skips the test body, so no test measures or paints with other fonts.
  void SetUp() override { ASSERT_TRUE(test::pinTestFonts()); }
};

// Opaque pixels keep their alpha; the offsets lift every channel by 45.9.
TEST_F(SessionCardPainterTest, filters_the_activity_icon_through_the_exact_matrices) {
  // The greyscale results follow the luminance weights 0.2126 for red and 0.7152 for green: 255
  // times these rounds to 54 (0x36) and 182 (0xB6). Black through the faded matrix shows the
  // offset alone, 45.9 rounded to 46 (0x2E). The fully transparent pixel has to stay zero, so the
  // offset must not show where there is no alpha.
  const std::tuple<std::uint32_t, const ColorMatrix*, std::uint32_t> cases[] = {
      {0xFFFF0000, &kGreyscaleMatrix, 0xFF363636},
      {0xFF00FF00, &kGreyscaleMatrix, 0xFFB6B6B6},
      {0xFFFFFFFF, &kGreyscaleMatrix, 0xFFFFFFFF},
      {0xFFFF0000, &kFadedMatrix, 0xFFBD4040},
      {0xFF000000, &kFadedMatrix, 0xFF2E2E2E},
      {0xFF0000FF, &kFadedMatrix, 0xFF3434B1},
      {0x00000000, &kFadedMatrix, 0x00000000},
  };
  for (const auto& [input, matrix, expected] : cases) {
    EXPECT_EQ(filtered(input, *matrix), expected) << std::hex << input;
  }
}

// The alpha of each pixel after painting the ink of a 64 x 40 card.
std::vector<int> inkAlphas(CardInk ink, bool selected, const std::vector<std::pair<int, int>>& points) {
  // The surface is 24 px taller than the card, so a point below the card can be sampled. It starts
  // fully transparent, which makes each alpha read later that of the ink alone.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
  cairo_t* cr = cairo_create(surface);
  paintCardInk(cr, {0, 0, 64, 40}, selected, ink, themeOf(Brightness::light).colorScheme);
  cairo_destroy(cr);
  // Pending drawing has to reach the memory before the pixels are read directly.
  cairo_surface_flush(surface);
  std::vector<int> alphas;
  const int stride = cairo_image_surface_get_stride(surface);
  for (const auto& [x, y] : points) {
    // The stride counts bytes, so the row is found on the byte pointer and only then read as
    // 32-bit pixels. ARGB32 keeps alpha in the top eight bits, hence the shift by 24.
    const auto* row = cairo_image_surface_get_data(surface) + y * stride;
    alphas.push_back(static_cast<int>(reinterpret_cast<const std::uint32_t*>(row)[x] >> 24));
  }
  cairo_surface_destroy(surface);
  return alphas;
}

// The middle, the corner pixel (outside radius 12) and one below the card.
TEST_F(SessionCardPainterTest, the_pointer_lays_a_faint_layer_over_the_card_in_its_corners) {
  const std::vector<std::pair<int, int>> points{{32, 20}, {1, 1}, {32, 50}};
  // An alpha of 20 out of 255 is about 8 percent and 25 about 10 percent. Selection changes the
  // corners but not the strength of the layer.
  const struct {
    CardInk ink;
    bool selected;
    std::vector<int> alphas;
  } cases[] = {
      {CardInk::none, false, {0, 0, 0}},
      {CardInk::hovered, false, {20, 0, 0}},
      {CardInk::pressed, false, {25, 0, 0}},
      {CardInk::pressed, true, {25, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(inkAlphas(c.ink, c.selected, points), c.alphas) << static_cast<int>(c.ink) << " " << c.selected;
  }
  // A selected card rounds by 20: 4 px in lies outside its corner, not outside radius 12.
  EXPECT_EQ(inkAlphas(CardInk::pressed, true, {{4, 4}}), std::vector<int>{0});
  // The middle of pixel (4, 4) is at 4.5. From the centre of a 20 px corner that is 15.5 px each
  // way, 21.9 px in all and so outside; from the centre of a 12 px corner it is 7.5 px each way,
  // 10.6 px in all and so inside.
  EXPECT_EQ(inkAlphas(CardInk::pressed, false, {{4, 4}}), std::vector<int>{25});
}

TEST_F(SessionCardPainterTest, a_grid_caps_the_title_and_selection_opens_it_up) {
  const std::string longTitle(400, 'w');
  // Derives the number of title lines by dividing the title's height by that of one line in the
  // given style, 16 px and weight 500. If the card's title style changes, this one has to follow,
  // or the quotient is off.
  const auto lines = [&](const SessionCardPaint& card) {
    const auto layout = layoutSessionCard(card, 320, "DejaVu Sans");
    ScratchContext scratch;
    KitText one(scratch.cr, "Ag", KitTextStyle{"DejaVu Sans", 16, 500});
    return static_cast<int>(std::lround(layout.title.height / one.height()));
  };
  // Two words of 200 letters need more than four lines at a width of 320, so both caps take
  // effect.
  const TmuxSession session{.name = std::string(200, 'n') + " " + std::string(200, 'm'), .windows = 1};
  // The last two arguments are selection and grid. A card in a grid gets two lines, one outside it
  // four, and a selected card goes past four.
  EXPECT_EQ(lines(tmuxCardPaint(*test::english, session, {}, false, true)), 2);
  EXPECT_EQ(lines(tmuxCardPaint(*test::english, session, {}, false, false)), 4);
  EXPECT_GT(lines(tmuxCardPaint(*test::english, session, {}, true, false)), 4);
}

TEST_F(SessionCardPainterTest, small_cards_say_what_they_stand_for) {
  EXPECT_EQ(tmuxCardDetail(*test::english, TmuxSession{.name = "build", .attached = true, .windows = 1}),
            "1 window · attached");
  // The attached flag is left at its default here, and the second part of the text goes away
  // together with its dot.
  EXPECT_EQ(tmuxCardDetail(*test::english, TmuxSession{.name = "build", .windows = 3}), "3 windows");

  // Without a prompt the title falls back to the name of the agent.
  NewSessionReaching launch{.launchId = "l1", .agent = AgentKind::codex};
  EXPECT_EQ(pendingCardTitle(*test::english, launch), "Codex session");
  // Runs of white space, line breaks included, shrink to one space, and the ends are trimmed, so
  // the title stays on one line of text.
  launch.prompt = "  fix   the\nflaky test  ";
  EXPECT_EQ(pendingCardTitle(*test::english, launch), "fix the flaky test");

  // The id is cut to its first eight characters; a shorter one such as "abc" is shown whole.
  EXPECT_EQ(restoringCardPaint(*test::english, "0123456789a", false).title, "Session 01234567");
  EXPECT_EQ(restoringCardPaint(*test::english, "abc", false).title, "Session abc");
  // The last argument marks the restore as stalled. Using at(0) makes a card without lines throw
  // instead of reading past the end.
  const auto stalled = restoringCardPaint(*test::english, "abc", true).lines.at(0);
  EXPECT_EQ(stalled.text, "Host unreachable — still retrying");
  EXPECT_EQ(stalled.glyph, KitIcon::cloudOff);
}

TEST_F(SessionCardPainterTest, dividers_count_sessions_in_fixed_words) {
  EXPECT_EQ(sessionTimeDividerText("Past day", 1), "Past day · 1 session");
  // Only a count of one takes the singular; zero reads as a plural.
  EXPECT_EQ(sessionTimeDividerText("Past day", 0), "Past day · 0 sessions");
  EXPECT_EQ(sessionTimeDividerText("Past week", 4), "Past week · 4 sessions");
  EXPECT_EQ(pinnedHeaderText(*test::english, 3, 4, false, true), "Pinned · 3 of 4 sessions");
  // The same counts as above, but with the third argument true the text gives the total alone.
  EXPECT_EQ(pinnedHeaderText(*test::english, 3, 4, true, true), "Pinned · 4 sessions");
  EXPECT_EQ(pinnedHeaderText(*test::english, 1, 1, false, false), "Pinned · 1 session");
}

TEST_F(SessionCardPainterTest, status_lines_read_as_the_catalogue_words_them) {
  const auto line = [](StatusLineKind kind, std::string age, CardReason reason = {}, std::string text = {}) {
    return StatusLine{.kind = kind, .age = std::move(age), .reason = std::move(reason), .text = std::move(text)};
  };
  // The age "now" becomes "just now" and takes no "ago", while an empty age drops the time
  // altogether. In the same way an empty question leaves "Needs your input" without its dot. A
  // task count of 1 takes the singular.
  const std::pair<StatusLine, std::string> cases[] = {
      {line(StatusLineKind::stopped, "4m"), "Claude stopped 4m ago"},
      {line(StatusLineKind::replied, "now"), "Claude replied just now"},
      {line(StatusLineKind::asked, ""), "You asked"},
      {line(StatusLineKind::asked, "2h"), "You asked 2h ago"},
      {line(StatusLineKind::error, "1h"), "Claude · Error 1h ago"},
      {line(StatusLineKind::reason, "", {.kind = CardReasonKind::backgroundTasks, .taskCount = 3}),
       "Running 3 background tasks"},
      {line(StatusLineKind::reason, "", {.kind = CardReasonKind::backgroundTasks, .taskCount = 1}),
       "Running 1 background task"},
      {line(StatusLineKind::reason, "", {.kind = CardReasonKind::queuing}), "Queuing"},
      {line(StatusLineKind::needsInput, "", {}, "Run it?"), "Needs your input · Run it?"},
      {line(StatusLineKind::needsInput, ""), "Needs your input"},
  };
  for (const auto& [status, expected] : cases) EXPECT_EQ(statusLineText(*test::english, status, "Claude"), expected);
}

// An agent card of each state, a tmux card, a pending and a restoring card,
// the dividers and the filter toggles, in light and dark.
TEST_F(SessionCardPainterTest, cards_and_dividers_in_light_and_dark) {
  AgentSessionRef stopped;
  stopped.id = "0a1b2c3d-4e5f";
  // The title holds markup characters on purpose: text read as markup would lose them and change
  // the picture.
  stopped.title = "Refactor the <b>parser</b> &amp; tests";
  stopped.activityState = SessionActivityState::working;
  stopped.activityAt = kNow - std::chrono::minutes(4);
  // The stored state still says working, but the runtime is known to be absent, so the card's
  // status has to come from weighing the two.
  AgentCardFacts stoppedFacts{.ref = stopped,
                              .runtime = AgentSessionRuntimeSnapshot{.presenceKnown = true, .present = false}};
  // Copied from the stopped session, but without a title and with a prompt menu open, so it covers
  // the title's fallback and a pending question.
  AgentSessionRef asking = stopped;
  asking.title.reset();
  asking.activityAt = kNow - std::chrono::seconds(20);
  AgentCardFacts askingFacts{
      .ref = asking,
      .runtime = AgentSessionRuntimeSnapshot{.presenceKnown = true, .present = true, .observedAt = kNow},
      .hostConnected = true,
      .promptMenu = AgentPromptMenu{.question = "Apply the migration?"}};
  AgentSessionRef failed = stopped;
  failed.activityState = SessionActivityState::error;
  failed.activityAt = kNow - std::chrono::hours(48);
  const AgentCardLook look{.brand = brandIconChoice(AgentKind::claude), .agentLabel = "Claude"};
  auto selectedLook = look;
  selectedLook.selected = true;
  // All the marks go on the one selected card; the two agent cards after it show the plain look.
  selectedLook.marks = {.role = SessionListRole::pinned, .done = true, .hidden = true};
  // The order here is the order from top to bottom in the picture. The descriptions hold no theme,
  // so the same ones serve both brightnesses.
  const SessionCardPaint cards[] = {
      agentCardPaint(*test::english, resolveAgentCardStatus(stoppedFacts, kNow), agentCardTitle(stopped), selectedLook),
      agentCardPaint(*test::english, resolveAgentCardStatus(askingFacts, kNow), agentCardTitle(asking), look),
      agentCardPaint(*test::english, resolveAgentCardStatus({.ref = failed}, kNow), agentCardTitle(failed), look),
      tmuxCardPaint(*test::english, {.name = "build", .attached = true, .windows = 1},
          {.role = SessionListRole::starred},
                    false, false),
      pendingCardPaint(*test::english, {.launchId = "l1", .agent = AgentKind::codex}, false),
      restoringCardPaint(*test::english, "0123456789a", true),
  };
  for (auto brightness : {Brightness::light, Brightness::dark}) {
    const auto theme = themeOf(brightness);
    const auto golden =
        goldens / (brightness == Brightness::dark ? "session_cards_dark.png" : "session_cards_light.png");
    EXPECT_TRUE(test::matchesGolden(golden, 640, [&](cairo_t* cr) {
      // The background is filled first, because the cards and dividers are composed on top of it.
      setSourceArgb(cr, theme.colorScheme.surface);
      cairo_paint(cr);
      double y = 4;
      for (const auto& card : cards) {
        // Save and restore undo each translation; without them the offsets of successive cards
        // would add up.
        cairo_save(cr);
        cairo_translate(cr, 4, y);
        paintSessionCard(cr, card, 320, theme, {}, pictures());
        cairo_restore(cr);
        // Measured with the width and font the card was painted with, so the next card starts 4 px
        // below it whatever its height.
        y += layoutSessionCard(card, 320, theme.fontFamily).height + 4;
      }
      const std::string dividers[] = {sessionTimeDividerText("Past day", 1), pinnedHeaderText(*test::english, 3, 4,
          false, true)};
      // The second column starts at x 332, clear of the cards, which end at 4 + 320 = 324.
      double dividerY = 8;
      for (std::size_t i = 0; i < std::size(dividers); ++i) {
        cairo_save(cr);
        cairo_translate(cr, 332, dividerY);
        // Only the pinned header, at index 1, has a glyph; the time divider passes none.
        paintSessionDivider(cr, 300, dividers[i], i == 1 ? std::optional(pinnedHeaderGlyph(false)) : std::nullopt,
                            theme);
        cairo_restore(cr);
        dividerY += kSessionDividerHeight + 4;
      }
      double x = 340;
      // Draws four toggles in a row, star and flag switched off and then both switched on, the two
      // ends of the activeness range.
      for (const double activeness : {0.0, 1.0}) {
        for (const auto& [filled, outlined] : {std::pair{KitIcon::star, KitIcon::starOutline},
                                               std::pair{KitIcon::flag, KitIcon::flagOutline}}) {
          cairo_save(cr);
          cairo_translate(cr, x, dividerY + 8);
          paintFilterToggle(cr, filled, outlined, activeness, theme.colorScheme);
          cairo_restore(cr);
          x += kFilterToggleSize + 8;
        }
      }
      // The same icon without a filter, greyscale and faded, in a row of its own under the
      // toggles; x therefore starts again at 340.
      const CardIconLook looks[] = {{}, {.filter = CardIconFilter::greyscale}, {.filter = CardIconFilter::faded}};
      x = 340;
      for (const auto& iconLook : looks) {
        cairo_save(cr);
        cairo_translate(cr, x, dividerY + 56);
        paintActivityStateIcon(cr, iconLook, brandIconChoice(AgentKind::codex), {}, pictures(), theme.colorScheme);
        cairo_restore(cr);
        x += 32;
      }
    }));
  }
}

}  // namespace
}  // namespace vessa
