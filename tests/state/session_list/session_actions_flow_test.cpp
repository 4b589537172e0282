/*
 * Runs the session actions flow end to end, with a scripted host answering the sheet and dialogs
 * from queues. Marks, navigation and the reveal switch live in real providers over a database, so
 * the tests read the results there, in the snack bar slot and in what the host recorded. Answers
 * have to be queued before the flow starts, since it takes them while it runs. A second fixture
 * ends sessions on a real tmux server reached through sshd.
 */
#include "state/session_list/session_actions_flow.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../agent_cli/sshd_hosts_fixture.h"
#include "../projects/projects_fixture.h"
#include "core/base/errors.h"
#include "l10n/gen/app_localizations.h"
#include "state/discovery/project_discovery.h"
#include "state/hidden_sessions/hidden_sessions_reveal.h"
#include "state/kit/overlays/overlay_actions.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/navigation/active_navigation_writer.h"
#include "state/navigation/nav_context.h"
#include "support/tmux_fixture.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

// The sheet, dialogs and rename dialog as the test answers them, in order.
class ScriptedActionsHost final : public SessionActionsHost {
 public:
  struct Sheet {
    std::string title;
    std::string description;
    std::vector<SessionActionEntry> entries;
  };

  const AppLocalizations& texts() const override { return *test::english; }
  bool mounted() const override { return mounted_; }
  Task<std::optional<std::string>> chooseSessionAction(std::string title, std::string description,
                                                       std::vector<SessionActionEntry> entries) override {
    // Recorded before the choice is taken, so a dismissed sheet can be examined too.
    sheets.push_back({std::move(title), std::move(description), std::move(entries)});
    // The view is gone before the choice gets back to the flow, which then resumes with mounted()
    // false.
    if (unmountOnChoice) mounted_ = false;
    co_return next(choices);
  }
  Task<OverlayResult> showOverlay(OverlayRequest request) override {
    dialogs.push_back(std::move(request));
    if (unmountOnAnswer) mounted_ = false;
    // An empty queue and a queued nullopt both end up as a default OverlayResult, which the tests
    // use as a cancelled dialog.
    co_return next(answers).value_or(OverlayResult{});
  }
  // Plays a user who types renameTo and saves at once. A failed save is expected as a thrown
  // AppError, whose message becomes renameOutcome; any other exception passes on to the caller.
  Task<void> showRenameDialog(std::string initialName, std::function<Task<void>(std::string)> save) override {
    renameDialogs.push_back(initialName);
    try {
      co_await save(renameTo);
      renameOutcome = "renamed";
    } catch (const AppError& error) {
      renameOutcome = error.message();
    }
  }

  std::deque<std::optional<std::string>> choices;
  std::deque<std::optional<OverlayResult>> answers;
  std::string renameTo = "New name";
  bool unmountOnChoice = false;
  bool unmountOnAnswer = false;
  bool mounted_ = true;

  std::vector<Sheet> sheets;
  std::vector<OverlayRequest> dialogs;
  std::vector<std::string> renameDialogs;
  std::string renameOutcome;

 private:
  // Takes the oldest queued answer. An empty queue gives nullopt just as a queued nullopt does, so
  // a question nobody scripted counts as dismissed and does not fail by itself.
  template <class T>
  static std::optional<T> next(std::deque<std::optional<T>>& queue) {
    if (queue.empty()) return std::nullopt;
    // Copied out first, because pop_front destroys the element.
    auto value = queue.front();
    queue.pop_front();
    return value;
  }
};

// The answer of a user who agreed: its value is overlayConfirmed, where a default OverlayResult
// has the user backing out.
OverlayResult confirmed() { return {.value = std::string(overlayConfirmed)}; }

// Calls with the same id build equal keys, so a mark written through one copy is found through
// another. The tests lean on this: they set marks with one key and hand the flow a second.
SessionRoleKey agentKey(std::string id = "s1") {
  return {.agent = "claude",
          .hostId = "local",
          .projectId = "p1",
          .projectPath = "/w/p1",
          .sessionId = std::move(id),
          .sessionKind = "agent",
          .title = "Fix the build"};
}

AgentSessionRef claudeSession() {
  AgentSessionRef session;
  session.id = "0a1b2c3d-0000-4000-8000-00000000000a";
  // The folder is agentKey's project path, /w/p1, with each slash turned into a dash.
  session.filePath = "/home/u/.claude/projects/-w-p1/" + session.id + ".jsonl";
  return session;
}

// Real marks and navigation in a real database, signed out.
class SessionActionsFlowTest : public test::ProjectsTest<> {
 protected:
  void SetUp() override {
    test::ProjectsTest<>::SetUp();
    // The same id, host and path as in agentKey, so marks and navigation records refer to a stored
    // project.
    run(database().upsertProject({"p1", "p1", "local", "/w/p1", std::nullopt, std::nullopt}, "local", false));
    watched(navFinalProvider);
    watched(hiddenSessionsRevealProvider);
    runUntilIdle();
  }

  StarredSessionsWriter& marks() { return *container_->read(starredSessionsWriterProvider); }
  // Queues one choice and runs the flow to its end, then lets the updates it set off settle before
  // the test looks. The default target has neither an agent session nor a tmux session; a test of
  // renaming or ending has to pass its own.
  void choose(std::optional<std::string> choice, SessionActionsTarget target = {.hostId = "local",
                                                                              .title = "Fix the build",
                                                                              .roleKey = agentKey()}) {
    host_->choices.push_back(std::move(choice));
    run(runSessionActions(host_, *container_, std::move(target)));
    runUntilIdle();
  }
  std::shared_ptr<const SnackBarData> bar() { return container_->read(snackBarSlotProvider)->current(); }
  std::optional<std::string> selected() { return container_->read(navFinalProvider)->selectedSessionId; }

  std::shared_ptr<ScriptedActionsHost> host_ = std::make_shared<ScriptedActionsHost>();
};

TEST_F(SessionActionsFlowTest, role_choices_replace_the_role_or_take_it_away) {
  using R = SessionListRole;
  struct Case {
    R before;
    const char* choice;
    R after;
  };
  // Choosing the role a session has takes it away (pin on pinned gives none), choosing another
  // replaces it (star on pinned gives starred), and done leaves the role alone (starred stays
  // starred).
  const Case cases[] = {
      {R::starred, "pin", R::pinned}, {R::pinned, "pin", R::none},         {R::pinned, "star", R::starred},
      {R::none, "followup", R::followUp}, {R::followUp, "followup", R::none}, {R::starred, "done", R::starred},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.choice) + " on " + std::string(enumName(c.before)));
    // Sets the starting role anew for each row, so no row depends on the result of the one before.
    run(marks().setRole(agentKey(), c.before));
    choose(c.choice);
    EXPECT_EQ(run(marks().roleOf(agentKey())), c.after);
  }
  // The table holds a single done row, which switched the mark on; the next done switches it off.
  // A second done row in the table would turn these two expectations around.
  EXPECT_TRUE(run(marks().isDone(agentKey())));
  choose("done");
  EXPECT_FALSE(run(marks().isDone(agentKey())));
  EXPECT_EQ(host_->sheets.back().title, "Session actions");
  EXPECT_EQ(host_->sheets.back().description, "Fix the build");
}

TEST_F(SessionActionsFlowTest, the_sheet_shows_the_marks_it_read) {
  run(marks().setRole(agentKey(), SessionListRole::pinned));
  run(marks().setHidden(agentKey(), true));
  container_->read(hiddenSessionsRevealProvider.notifier())->set(true);
  choose(std::nullopt);
  ASSERT_EQ(host_->sheets.size(), 1u);
  // Collected in sheet order, so the comparison also fixes that pin comes before hidden. The role
  // fills one entry and the hidden mark another, independently of each other.
  std::vector<std::string> filled;
  for (const auto& entry : host_->sheets[0].entries) {
    if (entry.filled) filled.push_back(entry.choice);
  }
  EXPECT_EQ(filled, (std::vector<std::string>{"pin", "hidden"}));
  EXPECT_EQ(run(marks().roleOf(agentKey())), SessionListRole::pinned) << "dismissing changes nothing";
}

TEST_F(SessionActionsFlowTest, the_first_hide_explains_itself_once_and_undo_brings_the_session_back) {
  host_->answers.push_back(OverlayResult{});  // cancelled
  choose("hidden");
  ASSERT_EQ(host_->dialogs.size(), 1u);
  EXPECT_EQ(host_->dialogs[0].title, "Hide this session?");
  EXPECT_FALSE(run(marks().isHidden(agentKey())));
  // A cancelled explanation does not count as shown, which is why the next hide asks again.
  EXPECT_FALSE(container_->read(hiddenSessionsRevealProvider.notifier())->hideExplanationShown());

  host_->answers.push_back(confirmed());
  choose("hidden");
  EXPECT_EQ(host_->dialogs.size(), 2u);
  EXPECT_TRUE(run(marks().isHidden(agentKey())));
  ASSERT_NE(bar(), nullptr);
  EXPECT_EQ(bar()->message, "Session hidden");
  EXPECT_EQ(bar()->actionLabel, std::optional<std::string>("Undo"));
  // Does what a tap on Undo would; the mark is looked at only after the work this starts has
  // settled.
  bar()->onAction();
  runUntilIdle();
  EXPECT_FALSE(run(marks().isHidden(agentKey())));
  EXPECT_EQ(host_->dialogs.size(), 2u) << "undo asks nothing";

  // No answer is queued here. A dialog would be taken as cancelled and leave the session visible,
  // so the hidden mark confirms as well that nothing was asked.
  choose("hidden");
  EXPECT_EQ(host_->dialogs.size(), 2u) << "explained once per run";
  EXPECT_TRUE(run(marks().isHidden(agentKey())));
  // The session is hidden by now, so the same choice brings it back and posts the other message.
  choose("hidden");
  EXPECT_FALSE(run(marks().isHidden(agentKey())));
  EXPECT_EQ(bar()->message, "Session unhidden");
}

TEST_F(SessionActionsFlowTest, hiding_the_selected_session_clears_the_selection_unless_revealed) {
  // Counts the explanation as given. Otherwise the first hide would open a dialog with no answer
  // queued, which reads as cancelled, and nothing would be hidden.
  container_->read(hiddenSessionsRevealProvider.notifier())->confirmHideExplanation();
  for (const bool reveal : {true, false}) {
    SCOPED_TRACE(reveal);
    container_->read(hiddenSessionsRevealProvider.notifier())->set(reveal);
    // Takes back the mark from the round before; with it still set, choosing hidden would unhide
    // the session.
    run(marks().setHidden(agentKey(), false));
    run(container_->read(activeNavigationWriterProvider)->record("p1", "agent", "s1"));
    // The selection follows the stored navigation with a delay, so it has to arrive before hiding
    // can be seen to clear it.
    ASSERT_TRUE(runUntil([&] { return selected() == "s1"; }));
    choose("hidden");
    EXPECT_TRUE(run(marks().isHidden(agentKey())));
    // While hidden sessions are revealed the selection stays on s1. With reveal off it is cleared,
    // and that too arrives late, hence the wait.
    if (reveal) {
      EXPECT_EQ(selected(), std::optional<std::string>("s1"));
    } else {
      EXPECT_TRUE(runUntil([&] { return !selected(); }));
    }
  }
}

TEST_F(SessionActionsFlowTest, after_the_view_went_only_marks_are_still_carried_out) {
  host_->mounted_ = false;
  choose("pin");
  EXPECT_TRUE(host_->sheets.empty()) << "no sheet for a view that went";

  host_->mounted_ = true;
  // The view now goes between the sheet opening and its choice coming back. A pin asks nothing
  // further of the view, so it is still written.
  host_->unmountOnChoice = true;
  choose("pin");
  EXPECT_EQ(run(marks().roleOf(agentKey())), SessionListRole::pinned);
  host_->mounted_ = true;
  choose("hidden");
  EXPECT_TRUE(host_->dialogs.empty());
  EXPECT_FALSE(run(marks().isHidden(agentKey())));
}

// The hidden row leaves the list as its mark is written; the bar and its
// Undo must not depend on it.
TEST_F(SessionActionsFlowTest, a_confirmed_hide_posts_its_bar_after_the_row_went) {
  // mounted() turns false before the confirmation reaches the flow, so the mark, the bar and Undo
  // below all work without a view.
  host_->unmountOnAnswer = true;
  host_->answers.push_back(confirmed());
  choose("hidden");
  EXPECT_TRUE(run(marks().isHidden(agentKey())));
  ASSERT_NE(bar(), nullptr);
  EXPECT_EQ(bar()->message, "Session hidden");
  bar()->onAction();
  runUntilIdle();
  EXPECT_FALSE(run(marks().isHidden(agentKey())));
}

TEST_F(SessionActionsFlowTest, rename_opens_the_dialog_on_the_title_and_saves_through_the_renamer) {
  choose("rename", {.hostId = "local", .title = "Fix the build", .roleKey = agentKey(), .agentSession = claudeSession()});
  EXPECT_EQ(host_->renameDialogs, std::vector<std::string>{"Fix the build"});
  // The fixture has no connection to the host, so the save is meant to fail. The message shows
  // that the dialog's save callback got as far as the renamer.
  EXPECT_EQ(host_->renameOutcome, "Connect to the host before renaming.");
  choose("rename");
  EXPECT_EQ(host_->renameDialogs.size(), 1u) << "no dialog without an agent session";
}

// Ends sessions on a private tmux server behind a private sshd.
class EndSessionTest : public test::SshdHostsFixture {
 protected:
  void SetUp() override {
    if (!test::TmuxFixture::available()) GTEST_SKIP() << "tmux is not installed";
    runOverrides_.push_back(discoveryProvider.overrideWith([this](Ref) {
      // Counts computations of the discovery provider, so a new listing shows as a rising number.
      ++discoveries_;
      return Stream<std::vector<ProjectEntry>>::fromValues({{}});
    }));
    SshdHostsFixture::SetUp();
    // A skip in the base SetUp only returns from that function, so this one has to stop by itself.
    if (IsSkipped()) return;
    addHost("tmux-box", {.sessionHome = tmux_.home(), .tmuxTmpDir = tmux_.tmuxTmpDir()});
  }
  // Finds a session's id by its exact name. Each line is the id, a space and the name, and is
  // split at the first space so that names with spaces stay whole. The fallback does not begin
  // with a dollar sign, so the test's check on the id catches a missing session.
  std::string idOf(const std::string& name) {
    const std::string listed = tmux_.tmuxOrThrow({"list-sessions", "-F", "#{session_id} #{session_name}"});
    std::istringstream lines(listed);
    for (std::string line; std::getline(lines, line);) {
      if (line.substr(line.find(' ') + 1) == name) return line.substr(0, line.find(' '));
    }
    return "(none)";
  }

  test::TmuxFixture tmux_;
  int discoveries_ = 0;
};

TEST_F(EndSessionTest, ends_the_session_by_its_id_and_lists_the_hosts_sessions_again) {
  // Quotes and a space would upset a command built from the raw name. The second session, x, shows
  // that only the one meant is ended.
  const std::string name = "it's \"x\"";
  tmux_.newSession(name);
  tmux_.newSession("x");
  const std::string id = idOf(name);
  ASSERT_EQ(id.front(), '$') << id;
  handleOf("tmux-box");
  auto listening = real_->listen(discoveryProvider, [](const auto&, const auto&) {});
  // Taken once listening has begun, so only a later computation can satisfy the final check.
  const int before = discoveries_;

  auto host = std::make_shared<ScriptedActionsHost>();
  host->choices.push_back(std::string("kill"));
  TmuxSession session;
  session.id = id;
  session.name = name;
  SessionActionsTarget target{.hostId = "tmux-box",
                              .tmuxSession = session,
                              .title = name,
                              .roleKey = {.hostId = "tmux-box", .projectId = "p", .sessionId = name,
                                          .sessionKind = "tmux", .title = name}};
  run(runSessionActions(host, *real_, target));
  EXPECT_FALSE(tmux_.hasSession(name));
  EXPECT_TRUE(tmux_.hasSession("x"));
  EXPECT_EQ(host->sheets.at(0).entries.back().label, "End session");
  EXPECT_TRUE(runUntil([&] { return discoveries_ > before; })) << "the host's sessions are listed again";

  // A name where the id belongs: nothing runs.
  host->choices.push_back(std::string("kill"));
  // tmux also accepts a name as a target, so x would be ended here if the flow passed the value on
  // unchecked.
  target.tmuxSession->id = "x";
  run(runSessionActions(host, *real_, target));
  EXPECT_TRUE(tmux_.hasSession("x"));
}

}  // namespace
}  // namespace vessa
