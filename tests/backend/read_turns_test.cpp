/*
 * Replays scripted steps against a ReadTurns queue and checks which read each next() starts.
 * Together the scripts require one running read per caller, callers served in rotation, and
 * finished() as the event that lets a caller's next read start.
 */
#include "backend/read_turns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessa::backend {
namespace {

// Steps against one queue: "+A a1" queues a1 for caller A, "next" expects the
// read that starts next ("-" for none), "done A" ends A's running read.
struct Step {
  // Caller names are one character long: "+A a1" splits into caller "A" at index 1 and read "a1"
  // from index 3.
  std::string action;
  // Compared for "next" steps alone; the other steps leave it empty.
  std::string expected;
};

TEST(ReadTurns, callers_take_turns_and_one_caller_waits_while_others_are_answered) {
  const struct {
    const char* name;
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
      {"nothing waiting starts nothing", {{"next", "-"}, {"done A", ""}, {"next", "-"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new queue per case, so running reads do not carry over.
    ReadTurns<std::string> turns;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.action);
      if (step.action.starts_with("+")) {
        turns.push(step.action.substr(1, 1), step.action.substr(3));
      } else if (step.action.starts_with("done ")) {
        turns.finished(step.action.substr(5));
      } else {
        // An empty result becomes "-", so a script can demand that nothing starts.
        const auto started = turns.next();
        EXPECT_EQ(started ? started->second : "-", step.expected);
      }
    }
  }
}

}  // namespace
}  // namespace vessa::backend
