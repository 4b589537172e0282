/*
 * Checks the dismissal count that ends up in the device preferences row by driving the hint
 * against a real database and reading the column back. A dismissal adds one, a learned swipe
 * raises the count to at least 3, and from then on the same hint object writes nothing.
 */
#include "state/frame/narrow_swipe_hint.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "../projects/projects_fixture.h"

namespace vessa {
namespace {

// Over the real device preferences row of a real database.
class NarrowSwipeHintTest : public test::ProjectsTest<> {
 protected:
  std::int64_t stored() {
    const auto row = run(database().devicePreferencesRow());
    // -1 stands for a missing row, so it can't be mistaken for a stored count of 0.
    return row ? row->narrowSwipeHintDismissals : -1;
  }
};

TEST_F(NarrowSwipeHintTest, a_learned_swipe_stores_three_dismissals_once_per_frame) {
  struct Case {
    std::optional<std::int64_t> before;
    std::int64_t after;
  };
  for (auto c : {Case{std::nullopt, 3}, Case{0, 3}, Case{2, 3}, Case{3, 3}, Case{7, 7}}) {
    // The nullopt case has to stay first, because a later round would find the 0 stored at the end
    // of the one before.
    if (c.before) run(database().setNarrowSwipeHintDismissals(*c.before));
    NarrowSwipeHint hint(*container_);
    run(hint.graduate());
    EXPECT_TRUE(hint.graduated());
    EXPECT_EQ(stored(), c.after) << (c.before ? *c.before : -1);

    // A second learned swipe in the same frame's life writes nothing.
    run(database().setNarrowSwipeHintDismissals(1));
    run(hint.graduate());
    EXPECT_EQ(stored(), 1);
    run(database().setNarrowSwipeHintDismissals(0));
  }
}

TEST_F(NarrowSwipeHintTest, each_dismissal_counts_until_the_swipe_is_learned) {
  NarrowSwipeHint hint(*container_);
  hint.dismissed();
  hint.dismissed();
  // dismissed() is not awaited here, so the loop must go idle before the row is read.
  runUntilIdle();
  EXPECT_EQ(stored(), 2);

  run(hint.graduate());
  EXPECT_EQ(stored(), 3) << "the cached count is below 3";
  hint.dismissed();
  runUntilIdle();
  EXPECT_EQ(stored(), 3) << "no count after graduation";
}

TEST_F(NarrowSwipeHintTest, a_frame_gone_before_the_row_is_read_writes_nothing) {
  run(database().setNarrowSwipeHintDismissals(1));
  auto hint = std::make_unique<NarrowSwipeHint>(*container_);
  // Started but not awaited, so the hint can be destroyed while its graduation is under way. The
  // graduation must still finish, and leave the stored 1 instead of raising it to 3.
  auto graduation = hint->graduate().start();
  hint.reset();
  await(graduation);
  EXPECT_EQ(stored(), 1);
}

}  // namespace
}  // namespace vessa
