/*
 * Runs two signed-in computers, a and b, against one backend and checks how a navigation change
 * travels between them. A change enters through the navigation writer of one computer, is stored
 * in its database, goes up to the backend and returns as a notice, which the other computer stores
 * and shows through navFinalProvider. Both computers must be listening before a test records
 * anything, or b could learn of the change by a download instead of by the notice. The logs of the
 * computers' clients show which way a change took.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/uuid.h"
#include "database/app_database.h"
#include "state/navigation/active_navigation_writer.h"
#include "state/navigation/nav_context.h"
#include "state/navigation/navigation_remote_sync.h"
#include "state/settings/device_preferences.h"
#include "state/sign_in/auth_form.h"
#include "../devices/account_devices_fixture.h"

namespace vessa {
namespace {

// Two installations of one account, each with its own database and
// preferences, on one local backend: what one opens, the other follows.
class CrossDeviceNavigationTest : public test::AccountComputersTest {
 protected:
  static constexpr char kHost[] = "host-machine";

  // The listeners stay in computer.watches, so the three providers remain in use after this
  // returns. They are added before the sign-in, so the sync is already there when the user
  // appears.
  test::AccountComputer& signedInComputer(const std::string& label) {
    auto& computer = startComputer(label, std::nullopt);
    auto& container = *computer.container;
    computer.watches.push_back(container.listen(devicePreferencesProvider, [](const auto&, const auto&) {}));
    computer.watches.push_back(container.listen(navigationSyncProvider, [](const auto&, const auto&) {}));
    computer.watches.push_back(container.listen(navFinalProvider, [](const auto&, const auto&) {}));
    signIn(computer);
    waitUntilListening(computer);
    return computer;
  }
  void waitUntilListening(test::AccountComputer& computer) {
    ASSERT_TRUE(runUntil([&] {
      auto live = computer.container->read(navigationSyncProvider);
      // The idle downlink matters as much as the subscription: one still running could read the
      // navigation tables later and upset the counts taken by navigationReads.
      return live->activeUserId() == computer.userId() && live->isSubscribed() && !live->bootstrapArmed() &&
             !computer.downlink()->isRunning();
    }));
  }

  // A project of the account held by another machine, as both computers
  // have it after a pull.
  std::string accountProject(test::AccountComputer& writer, const std::vector<test::AccountComputer*>& readers) {
    const std::string id = uuidV4();
    HttpRequest request;
    request.method = "POST";
    request.url = backend_.url() + "/rest/v1/projects";
    // PostgREST takes this Prefer value as an upsert, so a row with the same id is merged rather
    // than refused. The writer's token makes the request count as that user's.
    request.headers = {{"apikey", backend_.publishableKey()},
                       {"Authorization", "Bearer " + writer.real->currentSession()->accessToken},
                       {"Content-Type", "application/json"},
                       {"Prefer", "resolution=merge-duplicates"}};
    request.body = toJsonText(Json::array({Json{{"id", id}, {"machine_installation_id", kHost}, {"version", 1}}}));
    EXPECT_EQ(run(http_->send(std::move(request))).status / 100, 2);
    for (auto* reader : readers) {
      pull(*reader);
      EXPECT_TRUE(run(reader->database()->isAccountProject(*reader->userId(), id))) << reader->label;
    }
    return id;
  }

  static NavContext shown(test::AccountComputer& computer) { return *computer.container->read(navFinalProvider); }
  // Reads of the navigation tables, the downlink's way of learning a change.
  static std::size_t navigationReads(test::AccountComputer& computer) {
    // The count runs over the whole log, which may hold reads from the sign-in, so a test compares
    // two counts rather than expecting zero.
    std::size_t reads = 0;
    for (const auto& select : computer.client->selects) {
      reads += select.table == "profiles" || select.table == "navigation_project_states" ? 1 : 0;
    }
    return reads;
  }
  void record(test::AccountComputer& computer, const std::string& project, const std::string& session) {
    run(computer.container->read(activeNavigationWriterProvider)->record(project, "agent", session));
  }

  std::shared_ptr<HttpClient> http_ = createSupabaseInnerClient();
};

TEST_F(CrossDeviceNavigationTest, what_one_computer_opens_the_other_shows_through_the_notice_alone) {
  auto& a = signedInComputer("a");
  auto& b = signedInComputer("b");
  const std::string project = accountProject(a, {&a, &b});
  // A download still under way must end before the reads are counted below.
  ASSERT_TRUE(runUntil([&] { return !a.downlink()->isRunning() && !b.downlink()->isRunning(); }));
  EXPECT_NE(shown(b).activeProjectId, project);

  struct Step {
    const char* label;
    const char* session;
  };
  const Step steps[] = {{"a session opened", "s1"}, {"another session of the same project", "s2"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.label);
    const std::size_t readsBefore = navigationReads(b);
    record(a, project, step.session);
    ASSERT_TRUE(runUntil([&] {
      const NavContext now = shown(b);
      return now.activeProjectId == project && now.selectedSessionId == step.session;
    }));
    const NavContext now = shown(b);
    EXPECT_EQ(now.activeNavItemKind, "project");
    EXPECT_EQ(now.selectedSessionKind, "agent");
    EXPECT_EQ(navigationReads(b), readsBefore) << "b learnt it from the notice, not from a download";
    const auto row = run(b.database()->activeNavigationState(*b.userId()));
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->localPendingSync) << "a remote change is not sent back";
    EXPECT_EQ(row->navOriginInstallationId, installationId(a));
  }
}

TEST_F(CrossDeviceNavigationTest, after_sign_out_a_change_left_pending_never_goes_up) {
  auto& a = signedInComputer("a");
  auto& b = signedInComputer("b");
  const std::string project = accountProject(a, {&a, &b});
  record(a, project, "s1");
  // s1 must have gone through before the uploads are refused, so that s2 is the one change left
  // pending.
  ASSERT_TRUE(runUntil([&] { return shown(b).selectedSessionId == "s1"; }));
  // Kept because userId() is empty after the sign-out, while the rows stay under this id.
  const std::string user = *a.userId();

  // The backend refuses the next uploads, so the change is still pending
  // when the user leaves.
  a.client->refused = {"profiles", "navigation_project_states"};
  record(a, project, "s2");
  // The recorded error shows that the upload of s2 was tried and refused, not merely that it had
  // yet to start.
  ASSERT_TRUE(runUntil([&] {
    const auto row = run(a.database()->projectNavigationState(user, project));
    return row && row->localPendingSync && row->lastSyncError.has_value();
  }));
  run(a.container->read(authFormProvider.notifier())->signOut());
  ASSERT_EQ(a.userId(), std::nullopt);
  // Counted after the sign-out and before the refusals are lifted: a retry that outlived the
  // sign-out would now succeed and raise a count.
  const std::size_t updates = a.client->updates.size();
  const std::size_t upserts = a.client->upserts.size();
  a.client->refused.clear();

  // B opens the profile pane: its notice must not reach A's rows.
  run(b.container->read(activeNavigationWriterProvider)->recordProfile(std::string("hosts")));
  ASSERT_TRUE(runUntil([&] {
    const auto row = run(b.database()->activeNavigationState(user));
    return row && !row->localPendingSync;
  }));
  // Two minutes exceed the longest retry delay, one minute, so a retry timer still alive would
  // fire here.
  advance(minutes(2));
  runUntilIdle();
  EXPECT_EQ(a.client->updates.size(), updates) << "no navigation upload after sign-out";
  EXPECT_EQ(a.client->upserts.size(), upserts);
  const auto left = run(a.database()->activeNavigationState(user));
  ASSERT_TRUE(left);
  // b recorded the profile pane, so a notice that got through would have turned this kind from
  // project to profile.
  EXPECT_EQ(left->activeNavItemKind, "project") << "no notice reaches the leaving user's rows";
}

}  // namespace
}  // namespace vessa
