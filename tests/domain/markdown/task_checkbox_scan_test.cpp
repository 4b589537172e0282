/*
 * Checks the tick states and build order that a scan reports for a text's task boxes, and how long
 * scan results stay cached. The first test compares values, the second the returned pointers,
 * which stay equal only while a text's entry is still held.
 */
#include "domain/markdown/task_checkbox_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessa {
namespace {

TEST(TaskCheckboxScan, numbers_tasks_in_document_order_and_builds_inner_ones_first) {
  struct Case {
    const char* name;
    const char* source;
    std::vector<bool> ticked;
    // Entries are indices into ticked: with A as 0 and its children as 1 and 2, {1, 2, 0, 3}
    // builds both children before A.
    std::vector<int> renderOrder;
  };
  const std::vector<Case> cases = {
      {"nested", "- [ ] A\n  - [x] A1\n  - [ ] A2\n- [x] B", {false, true, false, true}, {1, 2, 0, 3}},
      {"loose and numbered", "1. [x] one\n\n2. [ ] two\n", {true, false}, {0, 1}},
      {"windows line ends", "- [x] a\r\n- [ ] b\r\n", {true, false}, {0, 1}},
      {"inside a quote", "> - [x] quoted", {true}, {0}},
      {"fenced code is not a task", "```\n- [ ] no\n```\n- [ ] yes", {false}, {0}},
      {"plain items", "- a\n- [y] b", {}, {}},
      {"empty", "", {}, {}},
  };
  for (const auto& c : cases) {
    const auto scan = scanRenderedTaskCheckboxes(c.source);
    EXPECT_EQ(scan->ticked, c.ticked) << c.name;
    EXPECT_EQ(scan->renderOrder, c.renderOrder) << c.name;
  }
  // Two different texts without a task must share one result object, not just equal ones.
  EXPECT_EQ(scanRenderedTaskCheckboxes("").get(), scanRenderedTaskCheckboxes("- no task").get());
}

TEST(TaskCheckboxScan, keeps_the_eight_texts_scanned_last) {
  std::vector<std::string> texts;
  for (int i = 0; i < 9; ++i) texts.push_back("- [ ] task " + std::to_string(i) + " of the eviction test");
  // Holding this result keeps its address in use, so a later scan cannot get the same pointer by
  // chance.
  const auto first = scanRenderedTaskCheckboxes(texts[0]);
  EXPECT_EQ(scanRenderedTaskCheckboxes(texts[0]).get(), first.get());
  // A hit does not protect the oldest entry: the ninth text pushes it out.
  for (std::size_t i = 1; i < texts.size(); ++i) scanRenderedTaskCheckboxes(texts[i]);
  const auto again = scanRenderedTaskCheckboxes(texts[0]);
  EXPECT_NE(again.get(), first.get());
  EXPECT_EQ(*again, *first);
}

}  // namespace
}  // namespace vessa
