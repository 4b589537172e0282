#include "state/navigation/active_navigation_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/text/uuid.h"
#include "domain/files/file_browser_nav_state.h"
#include "state/auth/project_scope.h"
#include "state/navigation/nav_context.h"
#include "state/settings/device_preferences.h"
#include "../projects/projects_fixture.h"

namespace vessa {
namespace {

constexpr const char* kUser = "user-1";
constexpr const char* kUuidProject = "7d3c2b1a-0000-4000-8000-00000000000a";

class ActiveNavigationWriterTest : public test::ProjectsTest<> {
 protected:
  ProjectConfig storeAs(const std::string& profile, std::string id) {
    return run(database().upsertProject({id, id, "local", "/w/" + id, std::nullopt, std::nullopt}, profile,
                                        profile != "local"));
  }
  void signIn() {
    users_.add(AuthUser{kUser});
    ASSERT_TRUE(runUntil([&] { return *container_->read(projectScopeProfileIdProvider) == kUser; }));
  }
  void record(std::optional<std::string> projectId, std::optional<std::string> kind, std::optional<std::string> id) {
    run(container_->read(activeNavigationWriterProvider)->record(projectId, std::move(kind), std::move(id)));
  }
  std::optional<Profile> active(const std::string& profile) { return run(database().activeNavigationState(profile)); }
  std::optional<std::string> activeProject(const std::string& profile) {
    const auto navigation = active(profile);
    return navigation ? navigation->activeProjectId : std::nullopt;
  }
  std::optional<NavigationProjectState> selection(const std::string& profile, const std::string& projectId) {
    return run(database().projectNavigationState(profile, projectId));
  }
};

TEST_F(ActiveNavigationWriterTest, opens_the_project_with_its_session_on_this_device_while_signed_out) {
  storeAs("local", "p1");
  record("p1", "agent", "s1");

  const auto selected = selection("local", "p1");
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->selectedSessionKind, "agent");
  EXPECT_EQ(selected->selectedSessionId, "s1");
  EXPECT_FALSE(selected->localPendingSync);
  const auto navigation = active("local");
  ASSERT_TRUE(navigation);
  EXPECT_EQ(navigation->activeNavItemKind, "project");
  EXPECT_EQ(navigation->activeProjectId, "p1");
  EXPECT_EQ(navigation->activeProfileSection, "devices");
  EXPECT_FALSE(navigation->localPendingSync);
  EXPECT_EQ(navigation->navOriginInstallationId, std::nullopt);
}

TEST_F(ActiveNavigationWriterTest, marks_for_the_account_only_a_uuid_project_while_navigation_syncs) {
  struct Case {
    const char* name;
    std::string profile;
    std::string projectId;
    bool syncOn;
    bool marked;
  };
  const std::vector<Case> cases = {
      {"signed out, even a UUID project", "local", kUuidProject, true, false},
      {"an account's UUID project", kUser, kUuidProject, true, true},
      {"an account's device project", kUser, "device-project", true, false},
      {"navigation sync off", kUser, kUuidProject, false, false},
  };
  // Each project write the writer marks, with the selection it leaves.
  struct Write {
    const char* name;
    std::function<Task<void>(ActiveNavigationWriter&, const std::string&)> run;
  };
  const std::vector<Write> writes = {
      {"record", [](auto& writer, const auto& id) { return writer.record(id, "agent", "s1"); }},
      {"recordNewSessionDraft",
       [](auto& writer, const auto& id) -> Task<void> { (void)co_await writer.recordNewSessionDraft(id); }},
      {"setFileBrowserState",
       [](auto& writer, const auto& id) { return writer.setFileBrowserState(id, FileBrowserNavState{.open = true}); }},
      {"clearProjectSession", [](auto& writer, const auto& id) { return writer.clearProjectSession(id); }},
  };
  storeAs("local", kUuidProject);
  const auto notifier = container_->read(devicePreferencesProvider.notifier());
  subscriptions_.push_back(container_->listen(devicePreferencesProvider, [](const auto&, const auto&) {}));
  const std::string installation = installationId();
  auto& writer = *container_->read(activeNavigationWriterProvider);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.profile == kUser && *container_->read(navigationProfileIdProvider) != kUser) {
      signIn();
      storeAs(kUser, kUuidProject);
      storeAs(kUser, "device-project");
    }
    await(notifier->setNavSyncEnabled(c.syncOn));
    ASSERT_TRUE(runUntil([&] { return container_->read(devicePreferencesProvider)->navSyncEnabled == c.syncOn; }));
    for (const Write& write : writes) {
      run(write.run(writer, c.projectId));
      const auto selected = selection(c.profile, c.projectId);
      ASSERT_TRUE(selected) << write.name;
      EXPECT_EQ(selected->localPendingSync, c.marked) << write.name;
      EXPECT_EQ(selected->originInstallationId, c.marked ? std::optional<std::string>(installation) : std::nullopt)
          << write.name;
      run(database().clearNavigationPending(c.profile));
    }
    const auto navigation = active(c.profile);
    ASSERT_TRUE(navigation);
    EXPECT_EQ(navigation->activeProjectId, c.projectId);
    run(writer.record(std::nullopt));
    EXPECT_EQ(active(c.profile)->localPendingSync, c.profile == kUser && c.syncOn)
        << "clearing concerns no project: only the profile and sync decide";
    run(database().clearNavigationPending(c.profile));
  }
  const auto browser = selection(kUser, kUuidProject);
  EXPECT_EQ(browser->fileBrowserState, FileBrowserNavState{.open = true}.encode());
}

TEST_F(ActiveNavigationWriterTest, keeps_the_stored_section_and_selects_nothing_for_half_a_session) {
  storeAs("local", "p1");
  run(database().setProfileNavigation("local", "account", std::nullopt, false));
  record("p1", "agent", std::nullopt);
  record("p1", std::nullopt, "s1");

  EXPECT_FALSE(selection("local", "p1")) << "a kind without an id, or an id without a kind, selects nothing";
  const auto navigation = active("local");
  ASSERT_TRUE(navigation);
  EXPECT_EQ(navigation->activeNavItemKind, "project");
  EXPECT_EQ(navigation->activeProfileSection, "account");
}

TEST_F(ActiveNavigationWriterTest, a_refused_project_writes_nothing_and_resets_an_active_project_that_is_gone) {
  const auto kept = storeAs("local", "p1");
  storeAs("someone-else", "theirs");
  auto& writer = *container_->read(activeNavigationWriterProvider);
  record("p1", "agent", "s1");
  record("theirs", "agent", "s1");
  EXPECT_FALSE(selection("local", "theirs"));
  EXPECT_EQ(activeProject("local"), "p1") << "a live active project stays";

  const std::string draft = run(writer.recordNewSessionDraft("theirs"));
  EXPECT_TRUE(isUuid(draft));
  EXPECT_EQ(draft[14], '4') << "a version 4 UUID";
  EXPECT_FALSE(run(writer.handoffNewSessionDraft(draft, "theirs", "agent-1")));
  run(writer.setSessionListFilter("theirs", "starred"));
  run(writer.setPinnedExpanded("theirs", true));
  EXPECT_FALSE(selection("local", "theirs")) << "no write of any kind for a project of another profile";

  run(database().softDeleteProject(kept.id));
  record("theirs", std::nullopt, std::nullopt);
  const auto navigation = active("local");
  ASSERT_TRUE(navigation);
  EXPECT_EQ(navigation->activeNavItemKind, std::nullopt) << "the active project was deleted meanwhile";
  EXPECT_EQ(navigation->activeProjectId, std::nullopt);
}

TEST_F(ActiveNavigationWriterTest, the_profile_pane_remembers_the_project_and_closing_it_returns_there) {
  storeAs("local", "p1");
  auto& writer = *container_->read(activeNavigationWriterProvider);
  struct Step {
    const char* name;
    std::function<Task<void>()> run;
    std::optional<std::string> kind;
    std::optional<std::string> projectId;
    std::string section;
  };
  const std::vector<Step> steps = {
      {"the pane without a stored row or a section", [&] { return writer.recordProfile(); }, "profile",
       std::nullopt, "devices"},
      {"closed with no project to return to", [&] { return writer.closeProfile(); }, std::nullopt, std::nullopt,
       "devices"},
      {"a project", [&] { return writer.record(std::string("p1")); }, "project", "p1", "devices"},
      {"the pane on a section", [&] { return writer.recordProfile("account"); }, "profile", "p1", "account"},
      {"closed: back to the project", [&] { return writer.closeProfile(); }, "project", "p1", "account"},
      {"the pane on the stored section", [&] { return writer.recordProfile(); }, "profile", "p1", "account"},
      {"no project", [&] { return writer.record(std::nullopt); }, std::nullopt, std::nullopt, "account"},
  };
  for (const Step& step : steps) {
    run(step.run());
    const auto navigation = active("local");
    ASSERT_TRUE(navigation) << step.name;
    EXPECT_EQ(navigation->activeNavItemKind, step.kind) << step.name;
    EXPECT_EQ(navigation->activeProjectId, step.projectId) << step.name;
    EXPECT_EQ(navigation->activeProfileSection, step.section) << step.name;
  }
}

TEST_F(ActiveNavigationWriterTest, a_launcher_draft_is_replaced_only_while_it_is_still_selected) {
  storeAs("local", "p1");
  auto& writer = *container_->read(activeNavigationWriterProvider);
  const std::string first = run(writer.recordNewSessionDraft("p1"));
  EXPECT_EQ(selection("local", "p1")->selectedSessionKind, "new");
  EXPECT_EQ(selection("local", "p1")->selectedSessionId, first);
  EXPECT_TRUE(run(writer.handoffNewSessionDraft(first, "p1", "agent-1")));
  EXPECT_EQ(selection("local", "p1")->selectedSessionKind, "agent");
  EXPECT_EQ(selection("local", "p1")->selectedSessionId, "agent-1");
  EXPECT_FALSE(run(writer.clearNewSessionDraftIfCurrent(first, "p1"))) << "already handed off";

  const std::string second = run(writer.recordNewSessionDraft("p1"));
  EXPECT_NE(second, first);
  record("p1", "tmux", "shell");
  EXPECT_FALSE(run(writer.handoffNewSessionDraft(second, "p1", "agent-2"))) << "the user moved on";
  EXPECT_FALSE(run(writer.clearNewSessionDraftIfCurrent(second, "p1")));
  EXPECT_EQ(selection("local", "p1")->selectedSessionId, "shell");

  const std::string third = run(writer.recordNewSessionDraft("p1"));
  EXPECT_FALSE(run(writer.clearNewSessionDraftIfCurrent(second, "p1"))) << "another draft is current";
  EXPECT_TRUE(run(writer.clearNewSessionDraftIfCurrent(third, "p1")));
  EXPECT_EQ(selection("local", "p1")->selectedSessionKind, std::nullopt);
  EXPECT_EQ(selection("local", "p1")->selectedSessionId, std::nullopt);
}

TEST_F(ActiveNavigationWriterTest, device_only_writes_and_an_idea_that_may_not_sync_stay_unmarked) {
  signIn();
  storeAs(kUser, kUuidProject);
  const std::string other = "5e0c2b1a-0000-4000-8000-00000000000b";
  storeAs(kUser, other);
  auto& writer = *container_->read(activeNavigationWriterProvider);
  run(writer.setSessionListFilter(kUuidProject, "starred"));
  run(writer.setPinnedExpanded(other, true));
  for (const auto& [projectId, filter, pinned] :
       std::vector<std::tuple<std::string, std::string, bool>>{{kUuidProject, "starred", false}, {other, "all", true}}) {
    const auto row = selection(kUser, projectId);
    ASSERT_TRUE(row) << projectId << ": the row is made";
    EXPECT_EQ(row->localSessionListFilter, filter);
    EXPECT_EQ(row->localPinnedExpanded, pinned);
    EXPECT_EQ(row->localRevision, 0) << projectId;
    EXPECT_FALSE(row->localPendingSync) << projectId;
  }

  struct Case {
    bool maySync;
    std::optional<std::string> shared;
    std::optional<std::string> local;
  };
  for (const Case& c : {Case{true, "idea-1", std::nullopt}, Case{false, std::nullopt, "idea-1"}}) {
    run(writer.setCreatingSessionIdea("idea-1", kUuidProject, c.maySync));
    const auto row = selection(kUser, kUuidProject);
    EXPECT_EQ(row->creatingSessionIdeaId, c.shared) << "may sync " << c.maySync;
    EXPECT_EQ(row->localCreatingSessionIdeaId, c.local) << "may sync " << c.maySync;
  }
}

}  // namespace
}  // namespace vessa
