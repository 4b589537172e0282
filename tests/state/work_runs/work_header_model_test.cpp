/*
 * Checks the header above a run of work: the wording of its tokens, what a tap on one does, when
 * the tune action shows, the status line and the painted result. headerOf builds the inputs from a
 * real work summary and a view mode; workHeaderFace turns them into a face, which layout and
 * painting then use. Callbacks matter by their presence, since an unset one switches off the
 * action it stands for.
 */
#include "state/work_runs/work_header_model.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"
#include "state/work_runs/work_summary_texts.h"
#include "support/golden_image.h"
#include "support/pinned_fonts.h"
#include "support/work_blocks.h"
#include "test_paths.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

// Leaves callbacks and hidden counts unset; a test adds those it needs.
WorkHeaderInputs headerOf(ChatBlocks work, WorkViewMode view) {
  WorkHeaderInputs inputs;
  inputs.summary = buildWorkSummary(workSummaryTextsOf(*test::english), work);
  inputs.view = std::move(view);
  return inputs;
}

// Gives two categories, one with a count of two and one with a count of one, so plural and
// singular wording both appear.
ChatBlocks editsAndCommands() {
  return {test::toolCall("e1", ToolKind::fileEdit), test::toolCall("e2", ToolKind::fileEdit),
          test::shellCall("s1", "ls")};
}

TEST(WorkHeaderFaceTest, tokens_read_as_their_state_and_what_a_tap_does) {
  auto inputs = headerOf(editsAndCommands(), WorkViewMode::solo("edit"));
  inputs.onCategoryTap = [](const std::string&) {};
  auto face = workHeaderFace(inputs, false, false);
  ASSERT_EQ(face.tokens.size(), 2u);
  EXPECT_TRUE(face.tokensInteractive);
  EXPECT_EQ(face.tokens[0].text(), "Showing 2 edits");
  EXPECT_EQ(face.tokens[0].accessibleLabel(), "2 edits, showing, tap to collapse all");
  EXPECT_EQ(face.tokens[1].text(), "1 command");
  EXPECT_EQ(face.tokens[1].accessibleLabel(), "1 command, tap to show only this");
  EXPECT_EQ(face.viewIcon, WorkHeaderViewIcon::showAllAction);

  // The edit token is the one being shown, so a tap would collapse; without a collapse callback it
  // falls back to showing only that category.
  EXPECT_EQ(workHeaderTokenTap(inputs, face.tokens[0]), WorkHeaderTokenTap::showOnly) << "no collapse to run";
  inputs.onCollapse = [] {};
  EXPECT_EQ(workHeaderTokenTap(inputs, face.tokens[0]), WorkHeaderTokenTap::collapse);
  EXPECT_EQ(workHeaderTokenTap(inputs, face.tokens[1]), WorkHeaderTokenTap::showOnly);

  // Tokens still appear without this callback, but they no longer react to taps.
  inputs.onCategoryTap = nullptr;
  EXPECT_FALSE(workHeaderFace(inputs, false, false).tokensInteractive);
  EXPECT_EQ(workHeaderFace(headerOf(editsAndCommands(), WorkViewMode::collapsed()), false, false).viewIcon,
            WorkHeaderViewIcon::collapsed);
  EXPECT_EQ(workHeaderFace(headerOf(editsAndCommands(), WorkViewMode::all()), false, false).viewIcon,
            WorkHeaderViewIcon::all);
}

TEST(WorkHeaderFaceTest, the_tune_action_needs_somewhere_to_go_categories_and_a_hover_or_reveal) {
  // Takes the inputs by value, so adding the callback leaves the caller's own copy as it was.
  auto withTune = [](WorkHeaderInputs inputs) {
    inputs.onTune = [](const std::vector<WorkSummaryCategory>&) {};
    return inputs;
  };
  auto categories = withTune(headerOf(editsAndCommands(), WorkViewMode::all()));
  // Thinking blocks belong to no category and leave nothing to tune.
  auto stepsOnly = withTune(headerOf({test::thinkingBlock("t1"), test::thinkingBlock("t2")}, WorkViewMode::all()));
  struct Case {
    const char* name;
    const WorkHeaderInputs* inputs;
    bool hovered, revealed, tune;
  };
  const auto plain = headerOf(editsAndCommands(), WorkViewMode::all());
  // The action needs the callback, at least one category, and either hover or reveal. The last two
  // rows are both hovered and revealed, yet each lacks one of the first two.
  const Case cases[] = {
      {"resting", &categories, false, false, false},
      {"hovered", &categories, true, false, true},
      {"revealed by a long press", &categories, false, true, true},
      {"no tune callback", &plain, true, true, false},
      {"work with no category", &stepsOnly, true, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(workHeaderFace(*c.inputs, c.hovered, c.revealed).tuneShown, c.tune) << c.name;
  }
  EXPECT_FALSE(workHeaderCanTune(stepsOnly)) << "a long press reveals nothing";
  auto face = workHeaderFace(stepsOnly, true, false);
  EXPECT_TRUE(face.tokens.empty());
  EXPECT_EQ(face.summaryText, "2 steps");
}

TEST(WorkHeaderFaceTest, status_counts_running_hidden_items_unless_a_question_shows) {
  // The pair is whether a question shows and how many hidden items run. A question wins over any
  // count, and with neither there is no status at all.
  const std::pair<std::pair<bool, int>, std::optional<std::string>> cases[] = {
      {{false, 0}, std::nullopt},
      {{false, 1}, "1 hidden item running"},
      {{false, 3}, "3 hidden items running"},
      {{true, 0}, "Filter paused for a question"},
      {{true, 5}, "Filter paused for a question"},
  };
  for (const auto& [in, expected] : cases) EXPECT_EQ(soloStatusText(in.first, in.second), expected);
}

TEST(WorkHeaderFaceTest, painted_with_and_without_a_filter) {
  ASSERT_TRUE(test::pinTestFonts());
  const auto theme = AppTheme::light(0xFF4682B4);
  ChatBlocks work = editsAndCommands();
  work.push_back(test::shellCall("s2", "sleep 5", ToolStatus::running));
  work.push_back(test::noteBlock("n1"));
  auto all = headerOf(work, WorkViewMode::all());
  all.onTune = [](const std::vector<WorkSummaryCategory>&) {};
  auto solo = headerOf(work, WorkViewMode::solo("edit"));
  // Set by hand to match the work: the edit filter hides two commands and a note, and one of those
  // commands is running.
  solo.hidden = HiddenWorkSummary{3, 1};
  const WorkHeaderFace faces[] = {workHeaderFace(all, false, false), workHeaderFace(all, true, false),
                                  workHeaderFace(solo, false, false),
                                  workHeaderFace(headerOf({test::thinkingBlock("t1")}, WorkViewMode::collapsed()),
                                                 false, false)};
  const double width = 300;
  EXPECT_TRUE(test::matchesGolden(VESSA_TESTS_DIR + "/state/work_runs/goldens/work_headers.png", 300, 150, [&](cairo_t* cr) {
    double y = 0;
    for (const auto& face : faces) {
      cairo_save(cr);
      cairo_translate(cr, 0, y);
      paintWorkHeader(cr, face, width, theme);
      cairo_restore(cr);
      // Each header starts where the layout says the previous one ended, so a height that
      // disagrees with the painting shows up as overlap or a gap in the image.
      y += layoutWorkHeader(face, width, theme).height;
    }
  }));
  // A narrow header wraps its tokens onto more lines.
  auto wide = layoutWorkHeader(faces[2], 300, theme);
  // Lays out the filtered face again at 90 units, too narrow for its tokens to share the lines
  // they had at 300.
  auto narrow = layoutWorkHeader(faces[2], 90, theme);
  EXPECT_GT(narrow.height, wide.height);
  // Allows half a unit beyond the width for rounding in text measurement.
  for (const auto& item : narrow.items) EXPECT_LE(item.rect.x + item.rect.width, 90.5);
}

}  // namespace
}  // namespace vessa
