/*
 * Covers the logic behind an opened tool card, without drawing anything. Block fields go in and
 * the ordered list of body pieces comes out; further tests take single pieces on to their insets,
 * terminal text, to-do look, image tile state and styled text runs. The tap rule is the one part
 * that depends on time, so its tests run on the loop fixture and move the clock with advance. The
 * remaining functions are checked as plain input and output, mostly through tables of named cases.
 */
#include "state/tool_cards/tool_card_body_model.h"

#include <gtest/gtest.h>

#include "core/base/errors.h"
#include "l10n/gen/app_localizations.h"
#include "support/loop_test.h"
#include "theme/app_theme.h"
#include "state/markdown/search_highlight.h"
#include "theme/hct.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

// Typed as an optional so that a case can hold either this value or std::nullopt in the same slot.
const std::optional<std::string> kCacheKey = std::string("h1|grok|/t.jsonl");

using P = ToolBodyPiece;

// Lets a case name just the fields it cares about. Designated initializers must follow declaration
// order, so moving a member here can stop the tables below from compiling.
struct BlockFields {
  ToolKind kind = ToolKind::other;
  std::string id = "card-1";
  std::optional<std::string> command, diff, output, filePath;
  bool isImage = false;
  std::optional<std::string> inputSummary, resultSummary;
  bool todos = false;
  bool questions = false;
};

ToolCallBlock blockOf(const BlockFields& fields) {
  ToolCallBlock block(fields.id, std::nullopt, "tool", fields.kind, "title");
  block.command = fields.command;
  block.output = fields.output;
  block.diffUnified = fields.diff;
  block.filePath = fields.filePath;
  block.inputSummary = fields.inputSummary;
  block.resultSummary = fields.resultSummary;
  block.isImage = fields.isImage;
  // The to-do list gets one item while the question list is present but empty. The "question" case
  // thus shows that an empty list is enough for the question piece.
  if (fields.todos) block.todos = std::vector<TodoItem>{{"write", "pending"}};
  if (fields.questions) block.questions = std::vector<QuestionItem>{};
  return block;
}

TEST(ToolCardBodyPieces, each_kind_stacks_its_piece_then_images_output_and_summaries) {
  struct Case {
    const char* name;
    BlockFields fields;
    std::optional<std::string> cacheKey;
    std::vector<P> expected;
  };
  // Text made of whitespace counts as absent, which is why a blank diff gives way to the output
  // and " " with "\t" yields no piece at all. The shell kind is the exception: it keeps its
  // terminal box even when command and output are blank. Output the terminal already shows, and a
  // plan taken from the result summary, must not appear a second time as a piece of their own. For
  // a web fetch the input summary steps in only when there is no output.
  const std::vector<Case> cases = {
      {"blank shell still opens an empty terminal box, summary after it",
       {.kind = ToolKind::shell, .command = " ", .output = "\n", .resultSummary = "done"},
       std::nullopt,
       {P::terminal, P::resultSummary}},
      {"shell output stays in the terminal block",
       {.kind = ToolKind::shell, .command = "ls", .output = "a\nb"},
       std::nullopt,
       {P::terminal}},
      {"shell that wrote an image shows it under the terminal",
       {.kind = ToolKind::shell, .command = "shot", .filePath = "/tmp/a.png", .isImage = true},
       std::nullopt,
       {P::terminal, P::hostImage}},
      {"edit with a diff",
       {.kind = ToolKind::fileEdit, .diff = "@@ -1 +1 @@\n-a\n+b", .output = "ok"},
       std::nullopt,
       {P::diff, P::output}},
      {"edit with a blank diff falls back to its output",
       {.kind = ToolKind::fileEdit, .diff = "  \n", .output = "ok"},
       std::nullopt,
       {P::output}},
      {"image read at a path shows no output section",
       {.kind = ToolKind::fileRead, .output = "<bytes>", .filePath = "/a.png", .isImage = true},
       std::nullopt,
       {P::hostImage}},
      {"image read without a path and a Grok id gives the inline tile",
       {.kind = ToolKind::fileRead, .id = "grok-1-tool-call_7", .filePath = "", .isImage = true},
       kCacheKey,
       {P::inlineImages}},
      {"image read without a path nor cache key shows nothing of the image",
       {.kind = ToolKind::fileRead, .id = "grok-1-tool-call_7", .isImage = true, .inputSummary = "a.png"},
       std::nullopt,
       {P::inputSummary}},
      {"to-dos", {.kind = ToolKind::todo, .todos = true}, std::nullopt, {P::todoList}},
      {"question", {.kind = ToolKind::question, .questions = true}, std::nullopt, {P::question}},
      {"plan shows once, as markdown",
       {.kind = ToolKind::plan, .resultSummary = "# Plan\n- a"},
       std::nullopt,
       {P::plan}},
      {"attachment image", {.kind = ToolKind::attachment, .filePath = "/p.png", .isImage = true}, std::nullopt,
       {P::hostImage}},
      {"web fetch with only an input summary shows it",
       {.kind = ToolKind::webFetch, .inputSummary = "https://a.test"},
       std::nullopt,
       {P::inputSummary}},
      {"web fetch with output and input summary shows only the output",
       {.kind = ToolKind::webFetch, .output = "page", .inputSummary = "https://a.test"},
       std::nullopt,
       {P::output}},
      {"other with output and result summary",
       {.kind = ToolKind::mcp, .output = "out", .resultSummary = "sum"},
       std::nullopt,
       {P::output, P::resultSummary}},
      {"nothing to show", {.kind = ToolKind::mcp, .output = " ", .inputSummary = "\t"}, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toolCardBodyPieces(blockOf(c.fields), c.cacheKey), c.expected) << c.name;
  }
}

TEST(ToolCardBodyPieces, inline_images_need_an_image_without_path_a_cache_key_and_a_grok_id) {
  struct Case {
    const char* name;
    BlockFields fields;
    std::optional<std::string> cacheKey;
    std::optional<std::string> toolCallId;
  };
  // The tool call id is whatever follows the last "tool-" in the block id, so "x-tool-call_1"
  // gives "call_1" and "x-tool-" gives no key. Empty strings count as missing for both path and
  // cache key: an empty path still allows the inline tile, while an empty cache key prevents it. A
  // real path rules the tile out, as the image can then be read from the host.
  const std::vector<Case> cases = {
      {"all present", {.id = "x-tool-call_1", .isImage = true}, kCacheKey, "call_1"},
      {"empty path counts as none", {.id = "x-tool-call_1", .filePath = "", .isImage = true}, kCacheKey, "call_1"},
      {"not an image", {.id = "x-tool-call_1"}, kCacheKey, std::nullopt},
      {"stored path", {.id = "x-tool-call_1", .filePath = "/a.png", .isImage = true}, kCacheKey, std::nullopt},
      {"empty cache key", {.id = "x-tool-call_1", .isImage = true}, std::string(), std::nullopt},
      {"nothing after the last tool-", {.id = "x-tool-", .isImage = true}, kCacheKey, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto key = inlineImagesTileKey(blockOf(c.fields), c.cacheKey);
    // Asserting that both sides agree on having a value makes it valid to dereference c.toolCallId
    // below whenever key is set.
    ASSERT_EQ(key.has_value(), c.toolCallId.has_value()) << c.name;
    if (key) {
      EXPECT_EQ(key->toolCallId, *c.toolCallId) << c.name;
      EXPECT_EQ(key->cacheKey, *c.cacheKey) << c.name;
    }
  }
}

TEST(ToolCardBodyPieces, framed_pieces_are_inset_and_text_boxes_carry_their_own_margin) {
  EXPECT_EQ(toolBodyPieceInsets(P::diff), (ToolBodyInsets{8, 8, 8}));
  EXPECT_EQ(toolBodyPieceInsets(P::hostImage), (ToolBodyInsets{8, 8, 8}));
  EXPECT_EQ(toolBodyPieceInsets(P::inlineImages), (ToolBodyInsets{8, 8, 8}));
  EXPECT_EQ(toolBodyPieceInsets(P::todoList), (ToolBodyInsets{12, 12, 10}));
  EXPECT_EQ(toolBodyPieceInsets(P::plan), (ToolBodyInsets{12, 12, 10}));
  EXPECT_EQ(toolBodyPieceInsets(P::terminal), ToolBodyInsets{});
  EXPECT_EQ(toolBodyPieceInsets(P::question), ToolBodyInsets{});
}

TEST(TerminalLines, command_is_trimmed_output_loses_only_trailing_space) {
  struct Case {
    std::optional<std::string> command;
    std::string output;
    TerminalLines expected;
  };
  // Output keeps its leading spaces because they carry indentation and column alignment: "  a\n  b
  // \n\n" becomes "  a\n  b". A blank command turns into std::nullopt, so no command line is shown
  // for it, whereas blank output becomes an empty string.
  const std::vector<Case> cases = {
      {"  ls -la \n", "  a\n  b  \n\n", {"ls -la", "  a\n  b"}},
      {std::nullopt, "x", {std::nullopt, "x"}},
      {" \t", " \n ", {std::nullopt, ""}},
      {"echo hi", "", {"echo hi", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(terminalLines(c.command, c.output), c.expected);
}

// Built on the loop fixture because the length of a press is measured by a timer; advance moves
// that time without real waiting. Every test gets a fresh rule_.
class TerminalTapRuleTest : public test::LoopTest {
 protected:
  TerminalTapRule rule_;
};

TEST_F(TerminalTapRuleTest, a_short_still_primary_press_is_a_tap) {
  rule_.pointerDown(10, 10, true);
  // Both values lie just inside the limits: 499 ms of a 500 ms hold, and 17.9 px of an 18 px move.
  advance(milliseconds(499));
  EXPECT_TRUE(rule_.pointerUp(10 + 17.9, 10));
  // The press is taken: a second release does nothing.
  EXPECT_FALSE(rule_.pointerUp(10, 10));
}

TEST_F(TerminalTapRuleTest, held_moved_cancelled_or_other_buttons_are_no_tap) {
  struct Case {
    const char* name;
    std::function<void(TerminalTapRule&, const std::function<void(Duration)>& advance)> gesture;
  };
  // The limits themselves no longer count as a tap: exactly 500 ms and exactly 18 px both fail.
  // Every case is released at (0, 0), so the press position sets the distance moved. The diagonal
  // press at (12.8, 12.8) is about 18.1 px away although neither axis reaches 18, which shows that
  // the straight-line distance is what matters.
  const std::vector<Case> cases = {
      {"held 500 ms", [](auto& r, auto& wait) {
         r.pointerDown(0, 0, true);
         wait(milliseconds(500));
       }},
      {"moved 18 px", [](auto& r, auto&) { r.pointerDown(0, 18, true); }},
      {"moved 18 px diagonally", [](auto& r, auto&) { r.pointerDown(12.8, 12.8, true); }},
      {"secondary button", [](auto& r, auto&) { r.pointerDown(0, 0, false); }},
      {"another button after the primary",
       [](auto& r, auto&) {
         r.pointerDown(0, 0, true);
         // A press with another button discards the primary one that came before it, so the
         // release finds nothing to complete.
         r.pointerDown(0, 0, false);
       }},
      {"cancelled",
       [](auto& r, auto&) {
         r.pointerDown(0, 0, true);
         r.pointerCancel();
       }},
      {"release without press", [](auto&, auto&) {}},
  };
  for (const auto& c : cases) {
    // A new rule for each case keeps a press left over from one gesture out of the next.
    TerminalTapRule rule;
    c.gesture(rule, [this](Duration by) { advance(by); });
    EXPECT_FALSE(rule.pointerUp(0, 0)) << c.name;
  }
}

TEST_F(TerminalTapRuleTest, a_new_press_restarts_the_hold_timer) {
  rule_.pointerDown(0, 0, true);
  advance(milliseconds(400));
  rule_.pointerDown(0, 0, true);
  // By now 800 ms have passed since the first press but only 400 ms since the second. Had the
  // first timer survived, it would have fired 100 ms into this wait and spoilt the tap.
  advance(milliseconds(400));
  EXPECT_TRUE(rule_.pointerUp(0, 0));
}

TEST(TodoRowLook, completed_in_progress_and_everything_else_as_pending) {
  const ColorScheme scheme = AppTheme::light(0xFF4682B4).colorScheme;
  const auto done = todoRowLook("completed", scheme);
  EXPECT_EQ(done.mark, TodoMark::done);
  EXPECT_TRUE(done.struck);
  EXPECT_EQ(done.textColor, withOpacity(scheme.onSurface, 0.5));
  // The finished mark keeps the hue of the scheme's secondary colour but sits at tone 50. Tone and
  // hue are compared with a tolerance, because turning a colour into 8-bit channels rounds it and
  // the values do not come back exactly.
  const Hct secondary = Hct::fromArgb(scheme.secondary);
  const Hct glyph = Hct::fromArgb(done.glyphColor);
  EXPECT_NEAR(glyph.tone, 50, 1);
  EXPECT_NEAR(glyph.hue, secondary.hue, 3);

  const auto running = todoRowLook("in_progress", scheme);
  EXPECT_EQ(running.mark, TodoMark::inProgress);
  EXPECT_EQ(running.glyphColor, scheme.primary);
  EXPECT_EQ(running.textColor, scheme.onSurface);
  EXPECT_TRUE(running.mirrorInRightToLeft);
  EXPECT_FALSE(running.struck);

  // Statuses are matched exactly, so "Completed" with a capital is not a finished item. An unknown
  // or empty status falls back to the pending look, which keeps the row visible without claiming
  // progress.
  for (const char* status : {"pending", "blocked", "", "Completed"}) {
    const auto look = todoRowLook(status, scheme);
    EXPECT_EQ(look.mark, TodoMark::pending) << status;
    EXPECT_EQ(look.glyph, KitIcon::checkBoxOutlineBlank) << status;
    EXPECT_EQ(look.glyphColor, withOpacity(scheme.onSurface, 0.45)) << status;
    EXPECT_FALSE(look.struck) << status;
  }
  // The marks need different glyphs so that the state can be told without relying on colour.
  EXPECT_NE(done.glyph, running.glyph);
  EXPECT_NE(done.glyph, KitIcon::checkBoxOutlineBlank);
}

// The prefix is removed only at the very start. In "Timed out: Bad state: x" it is part of the
// message, and cutting it out there would garble the text.
TEST(ImageErrorText, drops_only_a_leading_bad_state_prefix) {
  EXPECT_EQ(imageErrorText("Bad state: Host not connected", *test::english), "Host not connected");
  EXPECT_EQ(imageErrorText("File is not a supported image", *test::english), "File is not a supported image");
  EXPECT_EQ(imageErrorText("Timed out: Bad state: x", *test::english), "Timed out: Bad state: x");
}

TEST(InlineImagesTileFace, follows_the_load_request_and_the_provider_value) {
  using S = InlineImagesTileState;
  // Fills the value with copies of one placeholder image, since the face depends on how many there
  // are and on the truncated flag, not on their content.
  const auto images = [](std::size_t count, bool truncated) {
    GrokInlineImages value;
    value.images.resize(count, GrokDecodedImage{"png", "image/png"});
    value.truncated = truncated;
    return AsyncValue<GrokInlineImages>::data(std::move(value));
  };
  const auto failure =
      AsyncValue<GrokInlineImages>::error(std::make_exception_ptr(StateError("Transcript not cached")));
  const auto loading = AsyncValue<GrokInlineImages>::loading();

  // Before a load is requested there may be no provider value, so a null pointer has to be
  // accepted here.
  EXPECT_EQ(inlineImagesTileFace(false, nullptr, *test::english),
            (InlineImagesTileFace{S::beforeLoad, "Tap to load image", std::nullopt, 0, std::nullopt}));
  // Requested but a value from an earlier tile is not shown until asked.
  const auto two = images(2, false);
  EXPECT_EQ(inlineImagesTileFace(false, &two, *test::english).state, S::beforeLoad);
  EXPECT_EQ(inlineImagesTileFace(true, &loading, *test::english).state, S::loading);
  EXPECT_EQ(inlineImagesTileFace(true, &two, *test::english),
            (InlineImagesTileFace{S::images, "", std::nullopt, 2, std::nullopt}));
  // The note about omitted images accompanies the images that did fit, so a truncated result is
  // not treated as a failure.
  const auto cut = images(1, true);
  EXPECT_EQ(inlineImagesTileFace(true, &cut, *test::english).truncatedNote, "Some images omitted (size limit)");
  // A load that succeeds with zero images is a state of its own. It offers no "Retry", unlike the
  // failure below.
  const auto none = images(0, false);
  EXPECT_EQ(inlineImagesTileFace(true, &none, *test::english),
            (InlineImagesTileFace{S::noImages, "No image data in this result.", std::nullopt, 0, std::nullopt}));
  EXPECT_EQ(inlineImagesTileFace(true, &failure, *test::english),
            (InlineImagesTileFace{S::failed, "Transcript not cached", "Retry", 0, std::nullopt}));
}

}  // namespace
}  // namespace vessa

namespace vessa {
namespace {

TEST(ToolTexts, command_line_marks_the_prompt_and_search_hits_output_links_paths) {
  const ColorScheme scheme = AppTheme::light(0xFF4682B4).colorScheme;
  const auto plain = terminalCommandText("grep Foo src", std::nullopt, scheme);
  EXPECT_EQ(plain.text, "$ grep Foo src");
  // Without a search the prompt sign is the only styled run; the command itself takes the base
  // style.
  ASSERT_EQ(plain.runs.size(), 1u);
  EXPECT_EQ(plain.runs[0].style.color, scheme.primary);
  EXPECT_EQ(plain.runs[0].style.weight, 700);
  EXPECT_EQ(plain.base.weight, 500);
  EXPECT_FALSE(plain.softWrap);

  const auto searched = terminalCommandText("grep Foo src", std::string("foo"), scheme);
  EXPECT_EQ(searched.text, "$ grep Foo src");
  ASSERT_EQ(searched.runs.size(), 2u);
  // Run positions count from the start of the full text, prompt included: in "$ grep Foo src" the
  // hit covers 7 up to but not including 10, not 5 to 8 as in the bare command. The end is
  // exclusive, so end minus start is the length that substr needs. Searching for "foo" finds
  // "Foo", so case is ignored, while the text shown keeps its own spelling.
  EXPECT_EQ(searched.text.substr(searched.runs[1].start, searched.runs[1].end - searched.runs[1].start), "Foo");
  EXPECT_EQ(searched.runs[1].style.backgroundColor, searchHighlightStyle(scheme).backgroundColor);

  // The second argument is the opacity put on the onSurface colour for the text.
  const auto output = toolOutputText("see src/main.cpp:12 now", 0.88, scheme);
  EXPECT_EQ(output.text, "see src/main.cpp:12 now");
  EXPECT_EQ(output.base.color, withOpacity(scheme.onSurface, 0.88));
  EXPECT_EQ(output.base.lineHeight, 1.4);
  ASSERT_EQ(output.runs.size(), 1u);
  EXPECT_EQ(output.runs[0].href, "vessapath:src/main.cpp:12");
}

}  // namespace
}  // namespace vessa
