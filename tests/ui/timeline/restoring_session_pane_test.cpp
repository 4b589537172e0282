/*
 * Checks the pane shown while a session is being restored: its title, and its waiting text before
 * and after the wait counts as stalled.
 */
#include "ui/timeline/restoring_session_pane.h"

#include <gtest/gtest.h>

#include "ui/gtk_test.h"

namespace vessa {
namespace {

class RestoringSessionPaneTest : public test::GtkTest {};

TEST_F(RestoringSessionPaneTest, names_the_session_by_its_first_eight_characters_and_turns_stalled_after_20_s) {
  struct Case {
    const char* id;
    const char* title;
  };
  // Eight characters fit whole; the ninth is dropped.
  for (const auto& row : {Case{"abcdefgh", "Session abcdefgh"}, Case{"abcdefghi", "Session abcdefgh"}}) {
    ui::RestoringSessionPane pane(row.id, [] { return AppTheme::light(0xFF4682B4); }, L10nContext());
    EXPECT_EQ(pane.title().get_text(), row.title);
    EXPECT_EQ(pane.pending().text(), "Restoring session…");
  }
  // Nine characters, cut to "<b>id</b"; the tags must appear as text.
  ui::RestoringSessionPane pane("<b>id</b>", [] { return AppTheme::light(0xFF4682B4); }, L10nContext());
  EXPECT_EQ(pane.title().get_text(), "Session <b>id</b");
  // One second past the limit.
  advance(seconds(21));
  EXPECT_TRUE(pane.pending().stalled());
  EXPECT_EQ(pane.pending().text(), "Host unreachable — still retrying");
}

}  // namespace
}  // namespace vessa
