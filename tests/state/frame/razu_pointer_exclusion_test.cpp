/*
 * Checks the limit on claimed pointer ids: a claim that finds more than 32 held empties the set
 * before adding its own.
 */
#include "state/frame/razu_pointer_exclusion.h"

#include <gtest/gtest.h>

#include <set>

namespace vessa {
namespace {

TEST(RazuPointerExclusion, past_32_claimed_ids_the_next_claim_starts_afresh) {
  RazuPointerExclusion exclusion;
  // The claim of id 32 finds exactly 32 held, so nothing is dropped yet.
  for (int id = 0; id < 33; ++id) exclusion.claim(id);
  EXPECT_EQ(exclusion.ids().size(), 33u) << "33 fit: the set is emptied only once it holds more than 32";
  EXPECT_TRUE(exclusion.claimed(0));

  exclusion.claim(100);
  EXPECT_EQ(exclusion.ids(), std::set<int>{100});

  exclusion.claim(100);
  EXPECT_EQ(exclusion.ids(), std::set<int>{100}) << "a pointer claimed twice is held once";
}

}  // namespace
}  // namespace vessa
