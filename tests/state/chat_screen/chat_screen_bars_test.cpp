/*
 * Checks the texts and arrow flags worked out from a search position, and the back button's label,
 * against the English texts. Cursors count from zero while the counter shown counts from one, so
 * cursor 1 of 3 reads "2/3".
 */
#include "state/chat_screen/chat_screen_bars.h"

#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

TEST(ChatSearchBarFaceTest, counter_context_and_arrows) {
  struct Case {
    const char* what;
    ChatSearchNav nav;
    const char* counter;
    const char* context;
    bool hasPrevious;
    bool hasNext;
  } cases[] = {
      {"one match", {"the parser", 0, 1}, "1/1", "the parser", false, false},
      {"first of three", {"a", 0, 3}, "1/3", "a", false, true},
      {"middle", {"a", 1, 3}, "2/3", "a", true, true},
      {"last", {"a", 2, 3}, "3/3", "a", true, false},
      {"no context", {"", 1, 3}, "2/3", "Match in original text", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto face = chatSearchBarFace(c.nav, *test::english);
    EXPECT_EQ(face.counter, c.counter);
    EXPECT_EQ(face.context, c.context);
    // The expected flag comes from the input, so only the last row, with its fallback text,
    // expects a placeholder.
    EXPECT_EQ(face.contextIsPlaceholder, c.nav.context.empty());
    EXPECT_EQ(face.hasPrevious, c.hasPrevious);
    EXPECT_EQ(face.hasNext, c.hasNext);
  }
  // Each arrow moves one step: cursor 2 goes back to 1, and cursor 0 goes forward to 1.
  EXPECT_EQ(previousSearchCursor({"a", 2, 3}), 1);
  EXPECT_EQ(nextSearchCursor({"a", 0, 3}), 1);
}

TEST(BackToMainTaskLabelTest, reads_main_task_only_at_the_first_level) {
  EXPECT_EQ(backToMainTaskLabel(true, *test::english), "Main task");
  EXPECT_EQ(backToMainTaskLabel(false, *test::english), "Back");
}

}  // namespace
}  // namespace vessa
