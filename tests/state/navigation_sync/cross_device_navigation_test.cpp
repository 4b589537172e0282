/*
 * Runs two computers signed in to one account against a shared local backend and checks which
 * navigation changes pass between them. A test records a change on one computer, then turns the
 * event loop until the other's navFinalProvider or database row shows it. The row's
 * localPendingSync and lastSyncError tell how far an upload got, and the lists kept by each test
 * client tell which requests were made. Recording starts only after waitUntilListening(), since a
 * notice sent earlier could be missed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/text/json.h"
#include "core/text/uuid.h"
#include "database/app_database.h"
#include "domain/devices/semantic_key.h"
#include "services/devices/semantic_key_cache.h"
#include "state/device_keys/device_key_providers.h"
#include "state/navigation/active_navigation_writer.h"
#include "state/navigation/nav_context.h"
#include "state/navigation_sync/navigation_remote_sync.h"
#include "state/settings/device_preferences.h"
#include "state/sign_in/auth_form.h"
#include "../devices/account_devices_fixture.h"

namespace vessa {
namespace {

// Two installations of one account, each with its own database and
// preferences, on one local backend: what one opens, the other follows.
class CrossDeviceNavigationTest : public test::AccountComputersTest {
 protected:
  // Also the machine id of the sealed draft and of the cached key further down; the two must agree
  // for the draft to open.
  static constexpr char kHost[] = "host-machine";

  // The watches are in place before sign-in, so the sync and the navigation are already observed
  // when the account appears. They are stored in the computer, which keeps them for as long as it
  // keeps its list.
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
  // Listening means four things at once: the sync runs for this user, its subscription is up, its
  // first download is no longer due, and no download is running. ASSERT_TRUE needs a function
  // returning void, and a failure ends this helper, not the test that called it.
  void waitUntilListening(test::AccountComputer& computer) {
    ASSERT_TRUE(runUntil([&] {
      auto live = computer.container->read(navigationSyncProvider);
      return live->activeUserId() == computer.userId() && live->isSubscribed() && !live->bootstrapArmed() &&
             !computer.downlink()->isRunning();
    }));
  }

  // A project of the account held by another machine, as both computers
  // have it after a pull.
  std::string accountProject(test::AccountComputer& writer, const std::vector<test::AccountComputer*>& readers) {
    // The row is posted straight to the backend with the writer's access token, so the writer must
    // be signed in. Each reader then pulls, which makes the project known locally before a test
    // records navigation for it.
    const std::string id = uuidV4();
    HttpRequest request;
    request.method = "POST";
    request.url = backend_.url() + "/rest/v1/projects";
    request.headers = {{"apikey", backend_.publishableKey()},
                       {"Authorization", "Bearer " + writer.real->currentSession()->accessToken},
                       {"Content-Type", "application/json"},
                       {"Prefer", "resolution=merge-duplicates"}};
    request.body = toJsonText(Json::array({Json{{"id", id}, {"machine_installation_id", kHost}, {"version", 1}}}));
    // Integer division accepts the whole success range: 201 / 100 is 2, while 409 / 100 is 4.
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
    std::size_t reads = 0;
    for (const auto& select : computer.client->selects) {
      // The conditional covers the whole "or", so a select of either table adds 1 and one of
      // another table adds 0. The count runs over the client's whole list, so callers compare it
      // before and after a step.
      reads += select.table == "profiles" || select.table == "navigation_project_states" ? 1 : 0;
    }
    return reads;
  }
  // Needs a signed-in computer, as the user id is dereferenced. After a sign-out the rows have to
  // be read with a user id saved earlier.
  std::optional<NavigationProjectState> projectRow(test::AccountComputer& computer, const std::string& project) {
    return run(computer.database()->projectNavigationState(*computer.userId(), project));
  }
  void record(test::AccountComputer& computer, const std::string& project, const std::string& session) {
    run(computer.container->read(activeNavigationWriterProvider)->record(project, "agent", session));
  }

  // Carries accountProject()'s direct request, which therefore does not go through either
  // computer's own client and its lists.
  std::shared_ptr<HttpClient> http_ = createSupabaseInnerClient();
};

TEST_F(CrossDeviceNavigationTest, what_one_computer_opens_the_other_shows_through_the_notice_alone) {
  auto& a = signedInComputer("a");
  auto& b = signedInComputer("b");
  const std::string project = accountProject(a, {&a, &b});
  // A download still running from the pulls could add a read after readsBefore is taken and spoil
  // the comparison below.
  ASSERT_TRUE(runUntil([&] { return !a.downlink()->isRunning() && !b.downlink()->isRunning(); }));
  EXPECT_NE(shown(b).activeProjectId, project);

  struct Step {
    const char* label;
    const char* session;
  };
  // The second step changes the session alone, from s1 to s2, so a notice must be followed even
  // when the project stays the same.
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

TEST_F(CrossDeviceNavigationTest, an_unsent_change_outlives_the_other_computers_notice_until_the_next_start) {
  auto& a = signedInComputer("a");
  auto& b = signedInComputer("b");
  const std::string project = accountProject(a, {&a, &b});
  // With this table refused, b1 stays on B as a pending change.
  b.client->refused = {"navigation_project_states"};
  record(b, project, "b1");
  // A stored error proves that the upload was tried and refused, not merely that it has yet to
  // start.
  ASSERT_TRUE(runUntil([&] { return projectRow(b, project)->lastSyncError.has_value(); }));

  record(a, project, "a1");
  // The account must hold a1 before A records its next change, or the order of the two notices
  // would prove nothing.
  ASSERT_TRUE(runUntil([&] { return !projectRow(a, project)->localPendingSync; }));
  // Notices come in order: once B has A's next one, it has had the project's.
  run(a.container->read(activeNavigationWriterProvider)->recordProfile(std::string("hosts")));
  ASSERT_TRUE(runUntil([&] { return shown(b).activeNavItemKind == "profile"; }));
  // Lets work started by the notices finish, so that a late overwrite of b1 would show in the
  // checks below.
  runUntilIdle();
  auto kept = projectRow(b, project);
  EXPECT_EQ(kept->selectedSessionId, "b1") << "a notice does not replace a change not sent yet";
  EXPECT_TRUE(kept->localPendingSync);

  // As after a restart: the first download of the new start lets the account win.
  b.client->refused.clear();
  // Invalidating the provider makes the sync start anew, with a first download; the wait after it
  // covers that download.
  b.container->invalidate(navigationSyncProvider);
  waitUntilListening(b);
  ASSERT_TRUE(runUntil([&] { return !projectRow(b, project)->localPendingSync; }));
  EXPECT_EQ(projectRow(b, project)->selectedSessionId, "a1");
}

TEST_F(CrossDeviceNavigationTest, the_first_download_takes_the_accounts_rows_and_queues_the_projects_it_lacks) {
  auto& a = signedInComputer("a");
  // Set up by hand because signedInComputer() signs in at once, and here the preference must be
  // off before the account is there.
  auto& b = startComputer("b", std::nullopt);
  b.watches.push_back(b.container->listen(devicePreferencesProvider, [](const auto&, const auto&) {}));
  await(b.container->read(devicePreferencesProvider.notifier())->setNavSyncEnabled(false));
  b.watches.push_back(b.container->listen(navigationSyncProvider, [](const auto&, const auto&) {}));
  b.watches.push_back(b.container->listen(navFinalProvider, [](const auto&, const auto&) {}));
  signIn(b);
  waitUntilListening(b);
  const std::string shared = accountProject(a, {&a, &b});
  const std::string onlyHere = accountProject(a, {&a, &b});
  record(a, shared, "a1");
  // a1 has to be in the account before B's sync is switched on, so that B's first download meets
  // it.
  ASSERT_TRUE(runUntil([&] { return !projectRow(a, shared)->localPendingSync; }));
  // Kept on B alone while it does not sync navigation.
  record(b, shared, "b1");
  record(b, onlyHere, "b2");
  // A pending row here would mean that B had queued the change already, and the first download
  // would not be what queues it.
  ASSERT_FALSE(projectRow(b, onlyHere)->localPendingSync);

  // Switching the sync on brings the first download. For `shared` the account has a1, which
  // replaces b1; for `onlyHere` it has no row, so B uploads b2 and A receives it.
  await(b.container->read(devicePreferencesProvider.notifier())->setNavSyncEnabled(true));
  ASSERT_TRUE(runUntil([&] {
    const auto fromB = projectRow(a, onlyHere);
    return fromB && fromB->selectedSessionId == "b2";
  }));
  EXPECT_EQ(projectRow(b, shared)->selectedSessionId, "a1") << "the account's row wins";
  EXPECT_EQ(projectRow(a, onlyHere)->originInstallationId, installationId(b));
  // B's b1 must not have travelled the other way and replaced A's own choice.
  EXPECT_EQ(projectRow(a, shared)->selectedSessionId, "a1");
}

TEST_F(CrossDeviceNavigationTest, changes_made_while_the_backend_is_down_reach_the_account_in_one_update) {
  auto& a = signedInComputer("a");
  auto& b = signedInComputer("b");
  const std::string first = accountProject(a, {&a, &b});
  const std::string second = accountProject(a, {&a, &b});
  const std::string user = *a.userId();
  record(a, first, "s1");
  ASSERT_TRUE(runUntil([&] { return shown(b).selectedSessionId == "s1"; }));
  auto activeRow = [&] { return *run(a.database()->activeNavigationState(user)); };
  // The version is read only after s1 is acknowledged; otherwise that upload would count towards
  // the single step checked at the end.
  ASSERT_TRUE(runUntil([&] { return !activeRow().localPendingSync; }));
  const std::int64_t versionBefore = activeRow().navVersion;

  backend_.stop();
  const std::size_t before = a.client->updates.size();
  // The last record decides the active navigation, so it ends at `first` with s2. The row of
  // `second` keeps q1, and both must reach B after the restart.
  record(a, second, "q1");
  record(a, first, "s2");
  // Each failed update of the active navigation, by when it was sent.
  std::vector<MonoTime> sent;
  for (std::size_t attempt = 1; attempt <= 4; ++attempt) {
    ASSERT_TRUE(runUntil([&] { return a.client->updates.size() >= before + attempt; }, minutes(1)));
    sent.push_back(now());
  }
  // The wait doubles after each failure: with the first attempt at t, the next ones go out at t+1,
  // t+3 and t+7 seconds.
  EXPECT_EQ(sent[1] - sent[0], seconds(1));
  EXPECT_EQ(sent[2] - sent[1], seconds(2));
  EXPECT_EQ(sent[3] - sent[2], seconds(4));
  // Failed attempts must not clear the mark, since it is what still gets the change sent after the
  // restart.
  EXPECT_TRUE(activeRow().localPendingSync);

  backend_.restart();
  ASSERT_TRUE(runUntil([&] {
    const NavContext now = shown(b);
    const auto other = run(b.database()->projectNavigationState(user, second));
    return now.activeProjectId == first && now.selectedSessionId == "s2" && other &&
           other->selectedSessionId == "q1" && !activeRow().localPendingSync;
  }));
  // Two records were made during the outage, but a version of 5 before it has to become 6, not 7.
  EXPECT_EQ(activeRow().navVersion, versionBefore + 1) << "the account took exactly one update, the latest";
}

TEST_F(CrossDeviceNavigationTest, a_draft_sealed_with_a_key_b_lacks_arrives_locked_and_opens_once_the_key_is_cached) {
  auto& a = signedInComputer("a");
  auto& b = signedInComputer("b");
  const std::string user = *b.userId();
  const SemanticKey key = newSemanticKey(3);
  Json sealed = parseJson(sealJson(Json{{"schema", 2}, {"text", "half a prompt"}}, key.key));
  // The version inside the sealed content and p_sealed_key_version both come from the key, here 3,
  // so the two agree.
  sealed["v"] = key.version;
  const Json params{{"p_machine_id", kHost},           {"p_draft_key", "session:s1"},
                    {"p_content_sealed", sealed},      {"p_sealed_key_version", key.version},
                    {"p_origin_installation_id", installationId(a)}, {"p_expected_version", 0},
                    {"p_mutation_id", uuidV4()}};
  // The empty default turns a reply without a status into a failed comparison.
  EXPECT_EQ(run(a.client->rpc("put_composer_draft", params)).value("status", ""), "applied");

  const ComposerDraftKey draft{user, kHost, "session:s1"};
  ASSERT_TRUE(runUntil([&] { return run(b.database()->composerDraftRow(draft)).has_value(); }));
  // The draft is stored although it cannot be read: its text is empty and it is listed as locked,
  // which keeps it apart from a draft that is simply empty.
  EXPECT_EQ(run(b.database()->composerDraftRow(draft))->draftText, "");
  EXPECT_EQ(run(b.database()->lockedComposerDrafts(user)).size(), 1u);

  // The host's key reaches B's cache, as after a visit to the host; the next
  // start of the sync opens what waited for it.
  run(b.container->read(semanticKeyCacheProvider)->write(kHost, encodeSemanticKeyJson(key)));
  b.container->invalidate(navigationSyncProvider);
  ASSERT_TRUE(runUntil([&] { return run(b.database()->lockedComposerDrafts(user)).empty(); }));
  EXPECT_EQ(run(b.database()->composerDraftRow(draft))->draftText, "half a prompt");
}

TEST_F(CrossDeviceNavigationTest, after_sign_out_a_change_left_pending_never_goes_up) {
  auto& a = signedInComputer("a");
  auto& b = signedInComputer("b");
  const std::string project = accountProject(a, {&a, &b});
  record(a, project, "s1");
  ASSERT_TRUE(runUntil([&] { return shown(b).selectedSessionId == "s1"; }));
  // Saved now because userId() is empty after the sign-out, while the user's rows stay in A's
  // database.
  const std::string user = *a.userId();

  // The backend refuses the next uploads, so the change is still pending
  // when the user leaves.
  a.client->refused = {"profiles", "navigation_project_states"};
  record(a, project, "s2");
  ASSERT_TRUE(runUntil([&] {
    const auto row = run(a.database()->projectNavigationState(user, project));
    return row && row->localPendingSync && row->lastSyncError.has_value();
  }));
  run(a.container->read(authFormProvider.notifier())->signOut());
  ASSERT_EQ(a.userId(), std::nullopt);
  // Counted after the sign-out, so the refused attempts made before it are not held against it.
  const std::size_t updates = a.client->updates.size();
  const std::size_t upserts = a.client->upserts.size();
  // With the refusal lifted, only the sign-out can hold the pending change back.
  a.client->refused.clear();

  // B opens the profile pane: its notice must not reach A's rows.
  run(b.container->read(activeNavigationWriterProvider)->recordProfile(std::string("hosts")));
  // Once B's row is no longer pending, the account has the change and its notice had its chance to
  // reach A.
  ASSERT_TRUE(runUntil([&] {
    const auto row = run(b.database()->activeNavigationState(user));
    return row && !row->localPendingSync;
  }));
  // Two minutes are far longer than the retry waits of 1, 2 and 4 seconds, so a retry left running
  // would have fired.
  advance(minutes(2));
  runUntilIdle();
  EXPECT_EQ(a.client->updates.size(), updates) << "no navigation upload after sign-out";
  EXPECT_EQ(a.client->upserts.size(), upserts);
  const auto left = run(a.database()->activeNavigationState(user));
  ASSERT_TRUE(left);
  EXPECT_EQ(left->activeNavItemKind, "project") << "no notice reaches the leaving user's rows";
}

}  // namespace
}  // namespace vessa
