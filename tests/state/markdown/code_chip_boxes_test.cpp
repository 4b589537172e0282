/*
 * Checks the two steps that turn inline code into rounded chips. Styled runs are first collected
 * into text ranges by chip colour, then the boxes laid out for such text are joined per line and
 * enlarged. Both steps are plain functions of their input, so the tests are tables of inputs and
 * results.
 */
#include "state/markdown/code_chip_boxes.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

// The end is exclusive: run(0, 3) and run(3, 6) touch without sharing a character.
MarkdownTextRun run(std::size_t start, std::size_t end, std::optional<Argb> chip) {
  MarkdownTextRun r;
  r.start = start;
  r.end = end;
  r.style.codeChipColor = chip;
  return r;
}

TEST(CodeChipRanges, marked_runs_become_ranges_and_touching_ones_of_one_colour_merge) {
  struct Case {
    const char* name;
    std::vector<MarkdownTextRun> runs;
    std::vector<ChipRange> expected;
  };
  const Argb grey = 0x80E0E0E0, blue = 0x800000FF;
  // Merging needs both touching ends and the same colour. The empty blue run in the last row has
  // to be dropped before neighbours are compared, or it would split the two grey runs around it.
  const Case cases[] = {
      {"no inline code", {run(0, 4, std::nullopt), run(4, 9, std::nullopt)}, {}},
      {"one span", {run(0, 3, std::nullopt), run(3, 8, grey), run(8, 10, std::nullopt)}, {{3, 8, grey}}},
      {"adjacent, same colour", {run(0, 3, grey), run(3, 6, grey)}, {{0, 6, grey}}},
      {"adjacent, other colour", {run(0, 3, grey), run(3, 6, blue)}, {{0, 3, grey}, {3, 6, blue}}},
      {"same colour with plain text between", {run(0, 2, grey), run(2, 3, std::nullopt), run(3, 5, grey)},
       {{0, 2, grey}, {3, 5, grey}}},
      {"an empty marked run counts for nothing", {run(0, 2, grey), run(2, 2, blue), run(2, 4, grey)}, {{0, 4, grey}}},
  };
  for (const auto& c : cases) {
    MarkdownRichText text;
    text.text = "0123456789";
    text.runs = c.runs;
    EXPECT_EQ(collectChipRanges(text), c.expected) << c.name;
  }
}

TEST(CodeChipBoxes, boxes_on_one_line_join_and_each_line_gets_its_grown_chip) {
  struct Case {
    const char* name;
    std::vector<KitRect> boxes;
    std::vector<KitRect> expected;
  };
  // Rectangles are left, top, width, height. Joining comes before growing: boxes spanning 10 to 40
  // and 40.25 to 50.25 become one of width 40.25, then 44.25 with 2 added on each side. A gap of
  // 0.5 or an overlap of 1.5 is already too much, even though the grown chips then overlap. Tops
  // may differ by 0.25, but heights of 16 and 17 keep boxes apart.
  const Case cases[] = {
      {"one box grows 2 sideways and 1.5 up and down", {{10, 20, 30, 16}}, {{8, 18.5, 34, 19}}},
      {"a split on one line joins", {{10, 20, 30, 16}, {40.25, 20.25, 10, 16}}, {{8, 18.5, 44.25, 19}}},
      {"a slight overlap still joins", {{10, 20, 30, 16}, {38.6, 20, 10, 16}}, {{8, 18.5, 42.6, 19}}},
      {"a gap of half a pixel does not", {{10, 20, 30, 16}, {40.5, 20, 10, 16}},
       {{8, 18.5, 34, 19}, {38.5, 18.5, 14, 19}}},
      {"an overlap of 1.5 does not", {{10, 20, 30, 16}, {38.5, 20, 10, 16}},
       {{8, 18.5, 34, 19}, {36.5, 18.5, 14, 19}}},
      {"a wrap gives two chips", {{200, 0, 40, 16}, {0, 16, 25, 16}}, {{198, -1.5, 44, 19}, {-2, 14.5, 29, 19}}},
      {"a taller box on one line stays apart", {{10, 20, 30, 16}, {40, 20, 10, 17}},
       {{8, 18.5, 34, 19}, {38, 18.5, 14, 20}}},
      {"empty boxes are skipped", {{10, 20, 0, 16}, {10, 20, 30, 0}, {10, 20, 30, 16}}, {{8, 18.5, 34, 19}}},
      {"no boxes, no chip", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(mergeChipBoxes(c.boxes), c.expected) << c.name;
}

}  // namespace
}  // namespace vessa
