/*
 * Checks the hint shown when another device's draft conflicts with the local one: its preview
 * text, and its visible and expanded state as conflicts come, change and go.
 */
#include "state/composer/composer_draft_conflict_hint_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessa {
namespace {

TEST(ComposerDraftConflictPreview, the_other_devices_words_without_their_attachment_paths) {
  struct Case {
    const char* name;
    std::string candidate;
    std::string preview;
  };
  // Attachment paths are dropped and outer white space is trimmed. When nothing but paths is
  // there, they stay, so the preview does not end up empty.
  const std::vector<Case> cases = {
      {"words and a path", "  fix it /h/.vessalink/pasted/img-1.png", "fix it"},
      {"only paths", " /h/.vessalink/pasted/img-1.png /h/.vessalink/pasted/file-2.txt\n",
       "/h/.vessalink/pasted/img-1.png /h/.vessalink/pasted/file-2.txt"},
      {"plain words", "\nplain words \n", "plain words"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(composerDraftConflictPreview(c.candidate), c.preview);
  }
}

TEST(ComposerDraftConflictHintModel, a_conflict_that_comes_back_shows_collapsed) {
  ComposerDraftConflictHintModel hint;
  // This press must leave no trace, or the first conflict would open expanded and the toggle below
  // would close it.
  hint.toggle();
  EXPECT_FALSE(hint.expanded()) << "nothing to expand without a conflict";
  EXPECT_FALSE(hint.visible());

  hint.setConflict(ComposerDraftConflict{"theirs", 2, "mine"});
  EXPECT_TRUE(hint.visible());
  EXPECT_EQ(hint.chevron(), KitIcon::expandMore);
  hint.toggle();
  EXPECT_TRUE(hint.expanded());
  EXPECT_EQ(hint.chevron(), KitIcon::expandLess);
  EXPECT_EQ(hint.preview(), "theirs");
  hint.setConflict(ComposerDraftConflict{"newer", 3, "mine"});
  EXPECT_TRUE(hint.expanded()) << "a newer conflict keeps the hint open";

  // Only the step through no conflict collapses the hint; replacing version 2 by 3 did not.
  hint.setConflict(std::nullopt);
  EXPECT_FALSE(hint.visible());
  hint.setConflict(ComposerDraftConflict{"again", 4, "mine"});
  EXPECT_FALSE(hint.expanded());
}

}  // namespace
}  // namespace vessa
