/*
 * Checks how a launch cleans up when it is refused or fails, using bad ids to provoke both. Each
 * test starts with a stored project and a selected draft, then compares the pending launches and
 * the selection after the error. A failure before the launch is shown as pending must change
 * nothing; a later one must clear its own traces and no others.
 */
#include "state/launcher/launch_dispatch.h"

#include <gtest/gtest.h>

#include "core/base/errors.h"
#include "core/text/uuid.h"
#include "domain/launcher/new_session_defaults.h"
#include "domain/projects/project_entry.h"
#include "l10n/gen/app_localizations.h"
#include "state/launcher/new_session_reaching.h"
#include "state/navigation/active_navigation_writer.h"
#include "../projects/projects_fixture.h"

namespace vessa {
namespace {

class LaunchDispatchTest : public test::ProjectsTest<> {
 protected:
  void SetUp() override {
    ProjectsTest::SetUp();
    entry_.project = store("w", "box", "/w");
    draft_ = run(container_->read(activeNavigationWriterProvider)->recordNewSessionDraft(entry_.project.id));
  }

  // Takes the ids as arguments, unlike the prompt, because the tests provoke errors through them.
  Task<void> launch(NewSessionDefaults defaults, std::string launchId, std::string sessionId) {
    return launchNewSession(*container_, entry_, defaults, "  fix it ", std::move(launchId), *english_,
                            std::move(sessionId));
  }
  std::optional<std::string> selectedId() {
    const auto selected = run(database().projectNavigationState("local", entry_.project.id));
    return selected ? selected->selectedSessionId : std::nullopt;
  }

  ProjectEntry entry_;
  std::string draft_;
  std::shared_ptr<const AppLocalizations> english_ = lookupAppLocalizations(AppLocale{"en"});
};

// The chosen kind and model are saved even though the start fails, so the user need not pick them
// again.
TEST_F(LaunchDispatchTest, a_start_that_fails_leaves_no_pending_launch_and_no_draft_but_keeps_the_choices) {
  NewSessionDefaults defaults;
  defaults.kind = NewSessionKind::grok;
  defaults.grokModel = "grok-9";
  // A session id that could not name a tmux session makes the start fail.
  EXPECT_THROW(run(launch(defaults, draft_, "vc-1; rm -rf ~")), ArgumentError);

  EXPECT_FALSE(container_->read(newSessionReachingProvider)->contains(draft_));
  EXPECT_EQ(selectedId(), std::nullopt) << "the failed launch's draft is still selected";
  EXPECT_EQ(run(container_->read(configStoreProvider)->loadNewSessionDefaults()), defaults);
}

TEST_F(LaunchDispatchTest, a_failed_launch_leaves_a_draft_the_user_moved_to_alone) {
  // Recording a second draft moves the selection away from draft_, so the failing launch no longer
  // owns what is selected and must not clear it.
  const std::string other = run(container_->read(activeNavigationWriterProvider)->recordNewSessionDraft(entry_.project.id));
  EXPECT_THROW(run(launch(NewSessionDefaults{}, draft_, "not-a-uuid")), ArgumentError);
  EXPECT_EQ(selectedId(), other);
}

// Covers a kind that has no agent to launch and a malformed launch id. Both are rejected early, so
// the draft stays selected.
TEST_F(LaunchDispatchTest, refuses_what_it_cannot_launch_before_showing_it_as_pending) {
  NewSessionDefaults terminal;
  terminal.kind = NewSessionKind::terminal;
  EXPECT_THROW(run(launch(terminal, draft_, uuidV4())), ArgumentError);
  EXPECT_THROW(run(launch(NewSessionDefaults{}, "draft; rm -rf ~", uuidV4())), ArgumentError);
  EXPECT_TRUE(container_->read(newSessionReachingProvider)->empty());
  EXPECT_EQ(selectedId(), draft_);
}

}  // namespace
}  // namespace vessa
