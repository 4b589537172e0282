/*
 * Checks dock origins as values: rows of roots, pins and links are compared pair by pair, and two
 * are equal exactly when their text forms are, with equal origins hashing alike.
 */
#include "state/files/file_dock_origin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/hashing.h"
#include "state/composer/pin_origin.h"

namespace vessa {
namespace {

TEST(FileDockOrigin, equal_within_one_kind_with_hashes_that_agree_and_the_text_forms) {
  const struct {
    FileDockOrigin origin;
    std::string text;
  } origins[] = {
      {RootOrigin{"p1"}, "RootOrigin(p1)"},
      {RootOrigin{"p2"}, "RootOrigin(p2)"},
      {PinOrigin{"pin-1", "p1"}, "PinOrigin(pin-1, p1)"},
      {PinOrigin{"pin-1", "p2"}, "PinOrigin(pin-1, p2)"},
      {PinOrigin{"p1", "pin-1"}, "PinOrigin(p1, pin-1)"},
      {LinkOrigin{"session:h|claude||s1", 1}, "LinkOrigin(session:h|claude||s1, 1)"},
      {LinkOrigin{"session:h|claude||s1", 2}, "LinkOrigin(session:h|claude||s1, 2)"},
      {LinkOrigin{"tab:t1", 1}, "LinkOrigin(tab:t1, 1)"},
  };
  // Both loops run over the whole table, so 8 rows give 64 comparisons: a row meets itself and
  // must be equal, and a pair such as (pin-1, p1) and (p1, pin-1) is tried from both sides.
  for (const auto& a : origins) {
    EXPECT_EQ(a.origin.text(), a.text);
    for (const auto& b : origins) {
      EXPECT_EQ(a.origin == b.origin, a.text == b.text) << a.text << " against " << b.text;
    }
    const FileDockOrigin same = a.origin;
    EXPECT_EQ(KeyHash<FileDockOrigin>{}(same), KeyHash<FileDockOrigin>{}(a.origin)) << a.text;
  }
  EXPECT_NE(KeyHash<FileDockOrigin>{}(RootOrigin{"p1"}), KeyHash<FileDockOrigin>{}(PinOrigin{"p1", ""}))
      << "a root and a pin of one project hash apart";
}

}  // namespace
}  // namespace vessa
