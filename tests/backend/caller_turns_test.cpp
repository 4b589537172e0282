/*
 * Runs scripted steps against a queue that keeps items per caller, and checks the order in which
 * it hands them out. Single reads go through next() and finished(), where a caller with a running
 * read is passed over; batches go through takeBatch(), which goes round the callers and gives
 * large items a batch of their own. Every case starts with a fresh queue, and its steps build on
 * one another, so their order matters.
 */
#include "backend/caller_turns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessa::backend {
namespace {

// Steps against one queue: "+A a1" queues a1 for caller A, "next" expects the
// read that starts next ("-" for none), "done A" ends A's running read,
// "batch 4" expects the items of the next batch of at most four (items
// ending in "!" are large).
struct Step {
  std::string action;
  // Compared for "next" and "batch" steps only; the others leave it empty.
  std::string expected;
};

TEST(CallerTurns, callers_take_turns_and_one_caller_waits_while_others_are_answered) {
  const struct {
    const char* name;
    // In the first case the third "next" gives "-" although a2 and a3 wait, because a1 still runs;
    // "done A" then lets a2 start. In the last case b1! was queued before c1, yet c1 follows a1!,
    // so a small item never sits behind two large ones.
    std::vector<Step> steps;
  } cases[] = {
      {"a caller with many reads has one running while another is answered",
       {{"+A a1", ""}, {"+A a2", ""}, {"+A a3", ""}, {"+B b1", ""}, {"next", "a1"}, {"next", "b1"}, {"next", "-"},
        {"done A", ""}, {"next", "a2"}, {"done B", ""}, {"next", "-"}, {"done A", ""}, {"next", "a3"}}},
      {"callers go round in turn",
       {{"+A a1", ""}, {"+A a2", ""}, {"+B b1", ""}, {"+B b2", ""}, {"+C c1", ""}, {"next", "a1"}, {"next", "b1"},
        {"next", "c1"}, {"done A", ""}, {"done B", ""}, {"done C", ""}, {"next", "a2"}, {"next", "b2"}, {"next", "-"}}},
      {"a read queued behind a running one lets a newcomer pass",
       {{"+A a1", ""}, {"next", "a1"}, {"+A a2", ""}, {"+B b1", ""}, {"next", "b1"}, {"next", "-"}, {"done A", ""},
        {"next", "a2"}}},
      {"nothing waiting starts nothing", {{"next", "-"}, {"done A", ""}, {"next", "-"}, {"batch 4", "-"}}},
      {"a batch goes round the callers, each caller's items in order",
       {{"+A a1", ""}, {"+A a2", ""}, {"+A a3", ""}, {"+B b1", ""}, {"+C c1", ""}, {"+C c2", ""},
        {"batch 64", "a1 b1 c1 a2 c2 a3"}, {"batch 64", "-"}}},
      {"a full batch leaves the rest in turn for the next",
       {{"+A a1", ""}, {"+A a2", ""}, {"+A a3", ""}, {"+B b1", ""}, {"+B b2", ""}, {"batch 3", "a1 b1 a2"},
        {"+C c1", ""}, {"batch 3", "b2 a3 c1"}}},
      {"a large item goes alone, first in turn once others have theirs",
       {{"+A a1!", ""}, {"+A a2", ""}, {"+B b1", ""}, {"+C c1", ""}, {"batch 64", "a1!"}, {"+A a3!", ""},
        {"batch 64", "b1 c1 a2"}, {"+B b2", ""}, {"batch 64", "a3!"}, {"batch 64", "b2"}}},
      {"small items pass a large one that waits for a batch of its own",
       {{"+A a1", ""}, {"+B b1!", ""}, {"+C c1", ""}, {"+C c2", ""}, {"batch 64", "a1 c1 c2"},
        {"+A a2", ""}, {"batch 64", "b1!"}, {"batch 64", "a2"}}},
      {"a small item waits for one large one at most, and large ones still go in turn",
       {{"+A a1!", ""}, {"+B b1!", ""}, {"+C c1", ""}, {"batch 64", "a1!"}, {"+A a2!", ""}, {"batch 64", "c1"},
        {"+C c2", ""}, {"batch 64", "b1!"}, {"batch 64", "c2"}, {"batch 64", "a2!"}, {"+B b2!", ""},
        {"batch 64", "b2!"}, {"batch 64", "-"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CallerTurns<std::string> turns;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.action);
      if (step.action.starts_with("+")) {
        // Read by position: "+A a1" gives caller "A" from its second character and item "a1" from
        // its fourth on, so caller names must be one character long.
        turns.push(step.action.substr(1, 1), step.action.substr(3));
      } else if (step.action.starts_with("done ")) {
        turns.finished(step.action.substr(5));
      } else if (step.action.starts_with("batch ")) {
        // The callback decides what is large, so the "!" means nothing to the queue itself.
        const auto batch = turns.takeBatch(std::stoul(step.action.substr(6)),
                                           [](const std::string& item) { return item.ends_with("!"); });
        std::string taken;
        for (const std::string& item : batch) taken += (taken.empty() ? "" : " ") + item;
        EXPECT_EQ(taken.empty() ? "-" : taken, step.expected);
      } else {
        const auto started = turns.next();
        // The result pairs the caller with the item; only the item is compared.
        EXPECT_EQ(started ? started->second : "-", step.expected);
      }
    }
  }
}

}  // namespace
}  // namespace vessa::backend
