/*
 * Checks that SelectAllPreparations runs its callbacks in the order they were added and joins
 * their answers into one. The first test completes each future by hand, so the waiting between
 * callbacks can be seen; the second uses futures that are ready at once and tries the removal
 * function that add() returns.
 */
#include "state/selection/select_all_preparations.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

class SelectAllPreparationsTest : public test::LoopTest {};

// What a preparation answers; none fails.
using Answer = std::optional<bool>;

TEST_F(SelectAllPreparationsTest, runs_in_order_one_at_a_time_and_stops_at_the_first_answer_that_is_not_true) {
  struct Case {
    const char* name;
    std::vector<Answer> answers;
    bool proceeds;
    int ran;
  };
  const Case cases[] = {
      {"none registered", {}, true, 0},
      {"every one agrees", {true, true, true}, true, 3},
      {"a refusal stops the rest", {true, false, true}, false, 2},
      {"a failure counts as a refusal", {true, std::nullopt, true}, false, 2},
  };
  for (const auto& c : cases) {
    SelectAllPreparations preparations;
    std::vector<Completer<bool>> pending;
    std::vector<int> started;
    for (int i = 0; i < static_cast<int>(c.answers.size()); ++i) {
      // `i` is copied because it changes with the loop; the vectors are shared by reference and
      // outlive the run.
      preparations.add([&, i] {
        started.push_back(i);
        pending.emplace_back();
        return pending.back().future();
      });
    }
    auto result = preparations.run().start();
    // Ends as soon as the result is there: with true, false, true the third step is not reached
    // and two callbacks have run.
    for (std::size_t step = 0; step < c.answers.size() && !result.isCompleted(); ++step) {
      runUntilIdle();
      // Also guards the indexing below, since pending[step] exists only once that callback has
      // been called.
      ASSERT_EQ(started.size(), step + 1) << c.name << ": the next waits for the one before";
      if (c.answers[step]) {
        pending[step].complete(*c.answers[step]);
      } else {
        pending[step].completeError(std::make_exception_ptr(StateError("not built")));
      }
      runUntilIdle();
    }
    runUntilIdle();
    ASSERT_TRUE(result.isCompleted()) << c.name;
    EXPECT_EQ(result.value(), c.proceeds) << c.name;
    EXPECT_EQ(static_cast<int>(started.size()), c.ran) << c.name;
  }
}

TEST_F(SelectAllPreparationsTest, a_removed_preparation_no_longer_runs_and_removing_after_the_set_is_gone_is_harmless) {
  std::vector<std::string> ran;
  std::function<void()> removeSecond;
  {
    SelectAllPreparations preparations;
    preparations.add([&] {
      ran.push_back("first");
      return Future<bool>::fromValue(true);
    });
    removeSecond = preparations.add([&] {
      ran.push_back("second");
      return Future<bool>::fromValue(false);
    });
    // The second would answer false, so a true result shows that it was left out.
    removeSecond();
    EXPECT_EQ(preparations.size(), 1);
    EXPECT_TRUE(run(preparations.run()));
    EXPECT_EQ(ran, std::vector<std::string>{"first"});
  }
  // Called a second time, now that the set is destroyed, so the function must not rely on the set
  // being alive.
  removeSecond();
}

}  // namespace
}  // namespace vessa
