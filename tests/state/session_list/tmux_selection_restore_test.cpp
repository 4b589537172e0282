/*
 * Drives TmuxSelectionRestore by calling reconcile() and showProject() directly and recording what
 * it asks to attach. The attach callback never opens anything: it stores the target and hands back
 * a future the test can complete, so a failed attach can be played through on the loop. The tests
 * fix when a selected tmux session is attached and when the same selection must be left alone.
 */
#include "state/session_list/tmux_selection_restore.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/loop_test.h"

namespace vessa {
namespace {

class TmuxSelectionRestoreTest : public test::LoopTest {
 protected:
  // The callback touches attached_ and pending_, which are declared after restore_. That works
  // because it runs from reconcile(), when the whole fixture is built.
  TmuxSelectionRestore restore_{"box", "unsorted", "", [this](const TmuxSelectionRestoreTarget& target) {
                                  attached_.push_back(target);
                                  pending_.emplace_back();
                                  return pending_.back().future();
                                }};
  std::vector<TmuxSelectionRestoreTarget> attached_;
  std::vector<Completer<void>> pending_;
  const std::vector<TmuxSession> sessions_{{.id = "$3", .name = "build"}, {.id = "$4", .name = "logs"}};
};

ProjectNavSelection selecting(std::string kind, std::string id) {
  return {.isActive = true, .selectedId = std::move(id), .selectedKind = std::move(kind)};
}

TEST_F(TmuxSelectionRestoreTest, opens_the_selected_tmux_session_once_without_a_path_and_not_under_a_tab) {
  // None of these three calls may use up the single restore of "$3", or the attach expected
  // further down would not happen.
  restore_.reconcile(selecting("tmux", "$3"), sessions_, std::string("tab-1"));
  restore_.reconcile(selecting("agent", "$3"), sessions_, std::nullopt);
  restore_.reconcile(selecting("tmux", "$9"), sessions_, std::nullopt);
  EXPECT_TRUE(attached_.empty()) << "a tab is current, another kind, or a session not listed";

  restore_.reconcile(selecting("tmux", "$3"), sessions_, std::nullopt);
  ASSERT_EQ(attached_.size(), 1u);
  EXPECT_EQ(attached_[0].name, "build");
  EXPECT_EQ(attached_[0].tmuxSessionId, "$3");
  // The fixture passes an empty path, and the target must carry no path rather than an empty
  // string.
  EXPECT_EQ(attached_[0].projectPath, std::nullopt);

  // Even after a failed attach the same selection is not restored again.
  pending_[0].completeError(std::make_exception_ptr(std::runtime_error("no host")));
  // Lets the failure reach the restorer before the same selection is offered again.
  runUntilIdle();
  restore_.reconcile(selecting("tmux", "$3"), sessions_, std::nullopt);
  EXPECT_EQ(attached_.size(), 1u);

  restore_.reconcile(selecting("tmux", "$4"), sessions_, std::nullopt);
  ASSERT_EQ(attached_.size(), 2u);
  EXPECT_EQ(attached_[1].name, "logs");
}

TEST_F(TmuxSelectionRestoreTest, a_session_that_appears_later_or_another_project_allows_the_next_restore) {
  restore_.reconcile(selecting("tmux", "$3"), {}, std::nullopt);
  EXPECT_TRUE(attached_.empty());
  restore_.reconcile(selecting("tmux", "$3"), sessions_, std::nullopt);
  ASSERT_EQ(attached_.size(), 1u);

  // Showing another project forgets the earlier restore, so the same "$3" is attached again, now
  // with the new project's id and path.
  restore_.showProject("other", "/srv/other");
  restore_.reconcile(selecting("tmux", "$3"), sessions_, std::nullopt);
  ASSERT_EQ(attached_.size(), 2u);
  EXPECT_EQ(attached_[1].projectId, "other");
  EXPECT_EQ(attached_[1].projectPath, "/srv/other");
}

}  // namespace
}  // namespace vessa
