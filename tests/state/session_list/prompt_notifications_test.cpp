/*
 * Tests when a session's open question raises a desktop notification, when that is withdrawn and
 * where a tap leads. A test hands a project its list with give, which replaces the earlier one and
 * lets a rebuild pass; the notifier then raises or withdraws through the recording service, whose
 * shown and cancelled lists the assertions read. Connections, stored projects and navigation take
 * part as well, since a lost host, a removed project or the selected session each change the
 * outcome.
 */
#include "state/session_list/prompt_notifications.h"

#include <gtest/gtest.h>

#include "core/text/json.h"
#include "database/app_database.h"
#include "domain/session_list/needs_input_notification.h"
#include "platform/notification_service.h"
#include "services/connection/host_connection.h"
#include "state/app_core/app_lifecycle_provider.h"
#include "state/app_core/notification_service_provider.h"
#include "state/discovery/project_discovery.h"
#include "state/navigation/nav_context.h"
#include "state/terminal/open_tabs.h"
#include "state/starred_sessions/starred_sessions.h"
#include "support/log_capture.h"

#include "given_session_lists.h"
#include "recording_notifications.h"

#include "../connection/connection_fixture.h"

namespace vessa {
namespace {

const PromptNotificationTexts kTexts{.body = "Needs your input", .title = "Agent session"};

using test::RecordingNotifications;

using test::givenListsProvider;
using test::givenSessionLists;

// A runtime id, when given, is the key under which the session's prompt is found; without one the
// session id serves.
AgentSessionRef session(std::string id, std::optional<std::string> runtimeId = std::nullopt) {
  AgentSessionRef ref;
  ref.id = std::move(id);
  ref.runtimeId = std::move(runtimeId);
  ref.filePath = "/home/u/.claude/projects/p/" + ref.id + ".jsonl";
  ref.title = "Session " + ref.id;
  return ref;
}

AgentPromptMenu menu(std::string question) {
  return AgentPromptMenu{.question = std::move(question), .options = {{.index = 0, .label = "Yes"}}};
}

// A session may have no prompt entry or one that is std::nullopt; neither raises anything. With
// presenceKnown false, a missing prompt does not count as the end of a question.
AgentSessionsResult listOf(std::vector<AgentSessionRef> sessions, AgentPromptMap prompts, bool presenceKnown = true) {
  AgentSessionsResult result;
  result.sessions = std::make_shared<const std::vector<AgentSessionRef>>(std::move(sessions));
  result.prompts = std::make_shared<const AgentPromptMap>(std::move(prompts));
  result.presenceKnown = presenceKnown;
  return result;
}

class PromptNotificationsTest : public test::ConnectionFixture {
 protected:
  std::vector<ProviderOverride> extraOverrides() override {
    return {notificationServiceProvider.overrideWithValue(desktop_),
            promptSessionListsProvider.overrideWithValue(
                std::make_shared<const SessionListSource>(SessionListSource{&givenSessionLists}))};
  }
  void SetUp() override {
    ConnectionFixture::SetUp();
    users_.add(std::nullopt);
    saveHost(manualHost("host-1", "192.168.1.20"), "secret");
    connection("host-1");
    // Kept open because store waits for what discovery lists.
    discovery_ = container_->listen(discoveryProvider, [](const auto&, const auto&) {});
    remote_ = store("api", "host-1", "/srv/api");
    here_ = store("web", "local", "/src/web");
    watching_ = container_->listen(promptNotificationsProvider(kTexts), [](const auto&, const auto&) {});
    // Every build also watches the navigation: keep it current.
    navigation_ = container_->listen(navFinalProvider, [](const auto&, const auto&) {});
    // A test must not give lists before the notifier has set up the service and this computer has
    // its connection.
    ASSERT_TRUE(runUntil([&] { return desktop_->inits > 0 && manager()->peek("local"); }));
  }
  void TearDown() override {
    watching_.close();
    navigation_.close();
    discovery_.close();
    ConnectionFixture::TearDown();
  }

  ProjectConfig store(std::string name, std::string hostId, std::string path) {
    // The id goes in empty and comes back filled, so tests must use the returned project.
    auto project = run(database()->upsertProject({"", std::move(name), std::move(hostId), std::move(path)}, "local",
                                                 false));
    // Discovery reads the store again on its next pass.
    EXPECT_TRUE(runUntil([&] {
      // The pointer is null until discovery has a first list, so the wait covers both that and a
      // list still without the project.
      const auto* listed = container_->read(discoveryProvider).valueOrNull();
      return listed && std::ranges::any_of(*listed, [&](const auto& entry) { return entry.project.id == project.id; });
    }));
    return project;
  }
  void give(const ProjectConfig& project, AgentSessionsResult list) {
    auto lists = container_->read(givenListsProvider.notifier());
    // A changed copy is set as a whole, so lists given to other projects stay.
    auto next = lists->state();
    next.insert_or_assign(ProjectKey{project.hostId, project.path}, std::move(list));
    lists->setState(std::move(next));
    settle();
  }
  // The 10-second rebuild and whatever it starts.
  void settle() {
    // Drains the change first, then passes one interval so that the rebuild falls due, then drains
    // what that started.
    runUntilIdle();
    advance(PromptNotifications::kRebuildInterval);
    runUntilIdle();
  }
  // Grows with every raise, and a withdrawn notice stays in it, so ids may repeat.
  std::vector<std::string> shownIds() const {
    std::vector<std::string> ids;
    for (const auto& notice : desktop_->shown) ids.push_back(notice.id);
    return ids;
  }
  std::string installation() { return await(container_->read(installationIdProvider.future())); }
  void view(const ProjectConfig& project, const std::string& sessionId) {
    run(container_->read(tabsProvider.notifier())->selectByNavigation(project.id, sessionId));
    // Waits until the navigation shows the session, as the notifier goes by that to tell what the
    // user is looking at.
    ASSERT_TRUE(runUntil([&] { return container_->read(navFinalProvider)->selectedSessionId == sessionId; }));
  }

  std::shared_ptr<RecordingNotifications> desktop_ = std::make_shared<RecordingNotifications>();
  ProjectConfig remote_;
  ProjectConfig here_;
  ProviderSubscription watching_;
  ProviderSubscription navigation_;
  ProviderSubscription discovery_;
};

TEST_F(PromptNotificationsTest, a_question_raises_one_notification_under_the_runtime_id_and_its_end_withdraws_it) {
  // The prompt is keyed "rt-1" because s1 has a runtime id, while s2 goes by its own id. The
  // blanks and the line break around the question are trimmed in the body.
  give(remote_, listOf({session("s1", "rt-1"), session("s2")}, {{"rt-1", menu("  Proceed?\n")}, {"s2", std::nullopt}}));
  ASSERT_EQ(desktop_->shown.size(), 1u);
  const NeedsInputNotice& notice = desktop_->shown.front();
  EXPECT_EQ(notice.id, "needs-input:host-1:rt-1");
  EXPECT_EQ(parseJson(notice.payload), (Json{{"hostId", "host-1"}, {"projectId", remote_.id}, {"sessionId", "s1"}}))
      << "the payload names the session, never its runtime";
  EXPECT_EQ(notice.title, "Agent session");
  EXPECT_EQ(notice.body, "Needs your input\nProceed?");

  settle();
  settle();
  EXPECT_EQ(desktop_->shown.size(), 1u) << "the rebuilds with unchanged inputs raise nothing";
  EXPECT_TRUE(desktop_->cancelled.empty());

  // s1 is still listed, but its prompt is empty now: the question has ended.
  give(remote_, listOf({session("s1", "rt-1"), session("s2")}, {{"rt-1", std::nullopt}}));
  EXPECT_EQ(desktop_->cancelled, std::vector<std::string>{"needs-input:host-1:rt-1"});
  give(remote_, listOf({session("s1", "rt-1")}, {{"rt-1", menu("Proceed?")}}));
  EXPECT_EQ(shownIds(), (std::vector<std::string>{"needs-input:host-1:rt-1", "needs-input:host-1:rt-1"}))
      << "asked again after the answer: raised again under the same id";
}

TEST_F(PromptNotificationsTest, this_computers_projects_go_by_the_installation_id) {
  give(here_, listOf({session("s1")}, {{"s1", menu("Which model?")}}));
  EXPECT_EQ(shownIds(), std::vector<std::string>{"needs-input:" + installation() + ":s1"});
  // The notification's id names the installation, while the payload keeps the project's own
  // "local".
  EXPECT_EQ(parseJson(desktop_->shown.front().payload)["hostId"], "local");
}

TEST_F(PromptNotificationsTest, a_session_in_front_of_the_user_raises_nothing_until_its_question_changes) {
  // Being in front takes both a resumed app and the selected session; the two halves of this test
  // take away one each.
  container_->read(appLifecycleProvider)->set(AppLifecycleState::resumed);
  view(remote_, "s1");
  give(remote_, listOf({session("s1")}, {{"s1", menu("Proceed?")}}));
  EXPECT_TRUE(desktop_->shown.empty());
  view(remote_, "s2");
  settle();
  EXPECT_TRUE(desktop_->shown.empty()) << "leaving it with the same question open still raises nothing";
  // A new question text counts as a new question, and with s1 no longer selected it is raised.
  give(remote_, listOf({session("s1")}, {{"s1", menu("Overwrite the file?")}}));
  EXPECT_EQ(shownIds(), std::vector<std::string>{"needs-input:host-1:s1"});

  view(remote_, "s1");
  container_->read(appLifecycleProvider)->set(AppLifecycleState::hidden);
  give(remote_, listOf({session("s1")}, {{"s1", menu("Delete the branch?")}}));
  EXPECT_EQ(desktop_->shown.size(), 2u) << "selected but the window hidden: the user does not see it";
}

TEST_F(PromptNotificationsTest, a_hidden_session_never_raises) {
  run(database()->setSessionHidden({.profileId = "local",
                                    .projectId = remote_.id,
                                    .sessionKind = "agent",
                                    .sessionId = "s1",
                                    .hostId = "host-1"},
                                   true));
  // The hidden mark shows up as a row of starredSessionsProvider; giving the list before it
  // arrives could raise s1 as a visible session.
  ASSERT_TRUE(runUntil([&] {
    const auto* rows = container_->read(starredSessionsProvider).valueOrNull();
    return rows && !rows->empty();
  }));
  // s2 asks the same question, so its notification proves that the list was looked at and s1 left
  // out.
  give(remote_, listOf({session("s1"), session("s2")}, {{"s1", menu("Proceed?")}, {"s2", menu("Proceed?")}}));
  EXPECT_EQ(shownIds(), std::vector<std::string>{"needs-input:host-1:s2"});
}

TEST_F(PromptNotificationsTest, notifications_stand_while_their_project_cannot_be_looked_at) {
  give(remote_, listOf({session("s1")}, {{"s1", menu("Proceed?")}}));
  give(here_, listOf({session("s9")}, {{"s9", menu("Proceed?")}}));
  ASSERT_EQ(desktop_->shown.size(), 2u);

  manager()->disposeAll();
  give(remote_, listOf({session("s1")}, {}));
  EXPECT_TRUE(desktop_->cancelled.empty()) << "the host is gone: its question may still be open";
  // Given before the host is back, so the reconnect meets a list of unknown presence rather than
  // the known one, which would withdraw the notification.
  give(remote_, listOf({session("s1")}, {}, false));
  connection("host-1");
  settle();
  EXPECT_TRUE(desktop_->cancelled.empty()) << "presence unknown: still nothing to go by";

  // With the host connected and presence known, the missing prompt now counts as an end.
  give(remote_, listOf({session("s1")}, {}));
  EXPECT_EQ(desktop_->cancelled, std::vector<std::string>{"needs-input:host-1:s1"});
  run(database()->softDeleteProject(here_.id));
  // The project list hears of the removal from the database's watch, which
  // answers from its worker after the loop has gone idle.
  EXPECT_TRUE(runUntil([&] {
    // Each try passes another rebuild interval, so the removal takes effect whenever the worker
    // reports it.
    settle();
    return desktop_->cancelled.size() == 2u;
  })) << "a removed project takes its notifications along";
  EXPECT_EQ(desktop_->cancelled.size(), 2u);
}

TEST_F(PromptNotificationsTest, a_failed_show_is_logged_and_not_repeated) {
  test::LogCapture log;
  desktop_->failShows = true;
  give(remote_, listOf({session("s1")}, {{"s1", menu("Proceed?")}}));
  settle();
  // The recorder keeps the attempt in shown even when it fails, so one entry after a second
  // rebuild means that there was no second try.
  EXPECT_EQ(desktop_->shown.size(), 1u);
  EXPECT_EQ(log.linesContaining("promptNotifications: show failed: ").size(), 1u);
}

TEST_F(PromptNotificationsTest, a_tap_opens_the_session_its_payload_names) {
  // Two projects on one host, so the host id alone does not decide: the session has to be looked
  // up in their lists.
  const auto other = store("api-2", "host-1", "/srv/api-2");
  give(other, listOf({session("s5", "rt-5")}, {}));
  give(remote_, listOf({session("s1")}, {}));
  struct Case {
    const char* name;
    std::string payload;
    std::optional<std::string> project;
    std::optional<std::string> session;
  };
  // The first payload has an empty project and a runtime id: "rt-5" is found in the list of other
  // and opens s5. The third expects what the second opened, so the order of the cases matters.
  const std::vector<Case> cases = {
      {"no project: the first project of the host that lists it", R"({"hostId":"host-1","projectId":"","sessionId":"rt-5"})",
       other.id, "s5"},
      {"a named project", encodeNeedsInputPayload("host-1", remote_.id, "s1"), remote_.id, "s1"},
      {"a project not in the list opens nothing", encodeNeedsInputPayload("host-1", "gone", "s7"), remote_.id,
       "s1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    desktop_->tap(c.payload);
    ASSERT_TRUE(runUntil([&] {
      const auto navigation = container_->read(navFinalProvider);
      return navigation->activeProjectId == c.project && navigation->selectedSessionId == c.session;
    }));
  }
  const auto before = *container_->read(navFinalProvider);
  // One text is not JSON, the other names a session that is in no given list; both must leave the
  // navigation as it was.
  desktop_->tap("not json");
  desktop_->tap(R"({"hostId":"host-1","sessionId":"nowhere"})");
  runUntilIdle();
  EXPECT_EQ(*container_->read(navFinalProvider), before) << "nothing names a project to open";
}

}  // namespace
}  // namespace vessa
