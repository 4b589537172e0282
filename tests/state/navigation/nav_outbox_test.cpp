/*
 * Checks how the navigation outbox carries local navigation changes up to the account. A test
 * resumes the outbox for the user and writes a row marked as pending; the outbox sends it, stores
 * the version the backend returns and clears the mark, or records the error and tries again after
 * a growing delay. Active navigation goes up as an update of profiles, a project's state as an
 * upsert of navigation_project_states. Time is virtual, so the tests compare delays exactly;
 * client() logs what was sent, while serverRow shows what the backend holds.
 */
#include "state/navigation/nav_outbox.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/text/uuid.h"
#include "database/app_database.h"
#include "domain/devices/semantic_key.h"
#include "services/devices/semantic_key_file.h"
#include "state/device_keys/device_key_providers.h"
#include "state/devices/account_devices_fixture.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

TEST(NavigationRetryDelay, doubles_from_one_second_and_stops_at_a_minute) {
  struct Case {
    int attempts;
    int seconds;
  };
  // The delay is two to the power of the failures, in seconds: 5 gives 32, while 6 would give 64
  // and is cut to 60. A count below zero is treated as zero.
  const Case cases[] = {{-1, 1}, {0, 1}, {1, 2}, {2, 4}, {3, 8}, {4, 16}, {5, 32}, {6, 60}, {7, 60}, {8, 60}};
  for (const auto& c : cases) {
    EXPECT_EQ(navigationRetryDelay(c.attempts), seconds(c.seconds)) << "after " << c.attempts << " failures";
  }
}

TEST(SyncableNavigationProjectId, only_uuids_and_no_project_reach_the_account) {
  struct Case {
    std::optional<std::string> id;
    bool syncable;
  };
  // No project is a state the account can hold, so it passes. A UUID passes in capitals or small
  // letters, but not with one digit missing.
  const Case cases[] = {
      {std::nullopt, true},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", true},
      {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
      {"p1", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isSyncableNavigationProjectId(c.id), c.syncable) << c.id.value_or("none");
  }
}

const DeviceSemantics kDesk{"desk", DeviceSshSemantics{"alice", 22}};

// One signed-in computer whose navigation outbox drains into the local
// backend; the host of the account's project is another machine.
class NavOutboxTest : public test::AccountComputersTest {
 protected:
  static constexpr char kHost[] = "host-machine";

  void SetUp() override {
    AccountComputersTest::SetUp();
    auto& computer = startComputer("a", kDesk,
                                   {ownSemanticKeyFileProvider.overrideWithValue(std::make_shared<SemanticKeyFile>(
                                       std::optional<std::string>(keyHome_.path().string())))});
    computer_ = &computer;
    // userId() has a value only after the sign-in, so user_ is read after it. The outbox is not
    // resumed here; each test does that itself.
    signIn(computer);
    pull(computer);
    user_ = *computer.userId();
    installation_ = installationId(computer);
  }

  test::AccountComputer& a() { return *computer_; }
  AppDatabase& database() { return *a().database(); }
  std::shared_ptr<NavOutbox> outbox() { return a().container->read(navigationOutboxProvider); }
  test::NotingClient& client() { return *a().client; }

  // The account's row of a table for this user, as the backend holds it.
  Json serverRow(const std::string& table, std::vector<std::pair<std::string, std::string>> filters) {
    // Reads through real, so the look leaves no mark in client()'s log. Without a matching row the
    // failure is recorded and null is returned, which lets the test go on without indexing an
    // empty array.
    const Json rows = run(a().real->selectRows(TableSelect{table, {}, std::move(filters), {}, std::nullopt}));
    EXPECT_EQ(rows.size(), 1u) << table;
    return rows.empty() ? Json() : rows[0];
  }
  Json serverProfile() { return serverRow("profiles", {{"id", "eq." + user_}}); }

  Profile localProfile() {
    auto row = run(database().activeNavigationState(user_));
    EXPECT_TRUE(row.has_value());
    return row.value_or(Profile{});
  }

  // A project of the account, held by another machine, as this computer
  // has it after a pull.
  std::string accountProject(std::string id = uuidV4()) {
    HttpRequest request;
    request.method = "POST";
    request.url = backend_.url() + "/rest/v1/projects";
    request.headers = {{"apikey", backend_.publishableKey()},
                       {"Authorization", "Bearer " + a().real->currentSession()->accessToken},
                       {"Content-Type", "application/json"},
                       {"Prefer", "resolution=merge-duplicates"}};
    request.body = toJsonText(Json::array({Json{{"id", id}, {"machine_installation_id", kHost}, {"version", 1}}}));
    EXPECT_EQ(run(http_->send(std::move(request))).status / 100, 2);
    pull(a());
    EXPECT_TRUE(run(database().isAccountProject(user_, id))) << "the pull makes it an account project";
    return id;
  }

  // Waits for the outbox to have sent `count` updates; the virtual time of the last.
  MonoTime updatesSent(std::size_t count) {
    // The log counts uploads when they are sent, not when they are answered. Waiting for at least
    // count and then requiring exactly count catches an upload too many, and count runs from the
    // last time the log was cleared.
    EXPECT_TRUE(runUntil([&] { return client().updates.size() >= count; }));
    EXPECT_EQ(client().updates.size(), count);
    return now();
  }
  bool settled() {
    // The flag goes off only when the answer has been stored, which is later than the return of
    // updatesSent, so local versions are read after this.
    return runUntil([&] { return !localProfile().localPendingSync; });
  }

  test::TempDir keyHome_;
  test::AccountComputer* computer_ = nullptr;
  std::string user_;
  std::string installation_;
  std::shared_ptr<HttpClient> http_ = createSupabaseInnerClient();
};

TEST_F(NavOutboxTest, active_navigation_goes_up_as_one_update_and_records_the_accounts_version) {
  struct Case {
    const char* label;
    std::optional<std::string> kind;
    Json expectedBody;
  };
  // The profile pane leaves the project out of the body, so the account keeps the one it has; with
  // nothing open the project is sent as null, which clears it.
  const std::vector<Case> cases = {
      {"profile pane", "profile",
       Json{{"active_nav_item_kind", "profile"},
            {"active_profile_section", "settings"},
            {"nav_origin_installation_id", installation_}}},
      {"nothing open", std::nullopt,
       Json{{"active_nav_item_kind", nullptr},
            {"active_profile_section", "settings"},
            {"nav_origin_installation_id", installation_},
            {"active_project_id", nullptr}}},
  };
  outbox()->resume(user_);
  // The backend raises nav_version by one for each accepted update, so the cases expect 1 and then
  // 2.
  std::int64_t accepted = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    client().updates.clear();
    if (c.kind) {
      run(database().setProfileNavigation(user_, "settings", installation_, true));
    } else {
      run(database().setActiveNavigation(user_, std::nullopt, std::nullopt, "settings", installation_, true));
    }
    updatesSent(1);
    ASSERT_TRUE(settled());
    ++accepted;
    const TableUpdate& sent = client().updates.front();
    EXPECT_EQ(sent.table, "profiles");
    EXPECT_EQ(sent.filters, (std::vector<std::pair<std::string, std::string>>{{"id", "eq." + user_}}));
    EXPECT_EQ(sent.returning, std::vector<std::string>{"nav_version"});
    EXPECT_EQ(sent.values, c.expectedBody);

    const Json server = serverProfile();
    EXPECT_EQ(server["nav_version"], accepted);
    // The notice of this write names this installation, so it is known as an echo here.
    EXPECT_EQ(server["nav_origin_installation_id"], installation_);
    EXPECT_EQ(localProfile().navVersion, accepted);
    EXPECT_EQ(localProfile().lastSyncError, std::nullopt);
  }
}

// Both ids end without a pending change, so no retry is left. The first fails the check on the
// form of the id; the second passes it and is stopped because the account does not have the
// project.
TEST_F(NavOutboxTest, a_project_the_account_cannot_know_never_goes_up) {
  struct Case {
    const char* label;
    std::string project;
    bool stillPending;
    std::optional<std::string> activeProject;
  };
  const std::vector<Case> cases = {
      // Acknowledged here without an upload.
      {"an account project without a UUID", accountProject("plain-project"), false, "plain-project"},
      // The guard resets the navigation to the gone project.
      {"a UUID the account lacks", uuidV4(), false, std::nullopt},
  };
  outbox()->resume(user_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    run(database().setActiveNavigation(user_, "project", c.project, "devices", installation_, true));
    ASSERT_TRUE(runUntil([&] { return localProfile().localPendingSync == c.stillPending; }));
    EXPECT_EQ(localProfile().activeProjectId, c.activeProject);
    EXPECT_EQ(localProfile().navVersion, 0);
  }
  // One minute is the longest retry delay, so a retry still waiting would have fired by now.
  advance(minutes(1));
  EXPECT_TRUE(client().updates.empty());
  EXPECT_EQ(serverProfile()["nav_version"], 0);
}

TEST_F(NavOutboxTest, a_change_made_during_an_upload_goes_up_again_a_second_later) {
  outbox()->resume(user_);
  // The first upload reaches the backend, but its answer is held back, so the second write surely
  // falls between sending and answer. Completing the copy in release lets the answer through.
  client().holdAfter.emplace("profiles", Completer<void>());
  const Completer<void> release = client().holdAfter->second;
  run(database().setProfileNavigation(user_, "devices", installation_, true));
  ASSERT_TRUE(runUntil([&] { return client().held.future().isCompleted(); }));
  const MonoTime firstSent = now();
  // The first answer must not clear the pending flag, since the row now holds settings, which that
  // upload did not carry.
  run(database().setProfileNavigation(user_, "settings", installation_, true));
  release.complete();

  const MonoTime secondSent = updatesSent(2);
  EXPECT_EQ(secondSent - firstSent, seconds(1));
  ASSERT_TRUE(settled());
  EXPECT_EQ(client().updates.back().values["active_profile_section"], "settings");
  EXPECT_EQ(localProfile().navVersion, 2) << "the second answer's version";
  EXPECT_EQ(serverProfile()["active_profile_section"], "settings");
}

TEST_F(NavOutboxTest, an_upload_during_an_outage_is_retried_until_the_backend_accepts_the_latest_state_once) {
  outbox()->resume(user_);
  backend_.stop();
  run(database().setProfileNavigation(user_, "devices", installation_, true));
  const MonoTime first = updatesSent(1);
  ASSERT_TRUE(runUntil([&] { return localProfile().lastSyncError.has_value(); }));
  EXPECT_TRUE(localProfile().localPendingSync) << "a failed upload stays pending";
  run(database().setProfileNavigation(user_, "settings", installation_, true));
  const MonoTime second = updatesSent(2);
  EXPECT_EQ(second - first, seconds(1)) << "the change waits for the retry";
  // The second attempt must have failed before the backend returns; otherwise it could be
  // accepted, and no third upload would follow.
  ASSERT_TRUE(runUntil([&] { return client().finished["profiles"] == 2; }));

  backend_.restart();
  // The delay has doubled: the uploads go out at 0, 1 and 3 seconds. The new state written in
  // between did not start the delays again.
  EXPECT_EQ(updatesSent(3) - second, seconds(2));
  ASSERT_TRUE(settled());
  EXPECT_EQ(localProfile().lastSyncError, std::nullopt);
  const Json server = serverProfile();
  EXPECT_EQ(server["nav_version"], 1) << "exactly one update was accepted";
  EXPECT_EQ(server["active_profile_section"], "settings") << "the latest state";
  EXPECT_EQ(localProfile().navVersion, 1);
}

TEST_F(NavOutboxTest, refused_updates_keep_their_error_back_off_and_stop_with_the_outbox) {
  outbox()->resume(user_);
  client().refused.insert("profiles");
  run(database().setProfileNavigation(user_, "devices", installation_, true));
  std::vector<MonoTime> sent = {updatesSent(1)};
  ASSERT_TRUE(runUntil([&] { return localProfile().lastSyncError.has_value(); }));
  EXPECT_NE(localProfile().lastSyncError->find("refused by the test"), std::string::npos)
      << *localProfile().lastSyncError;
  for (std::size_t count = 2; count <= 5; ++count) sent.push_back(updatesSent(count));
  // The uploads go out at 0, 1, 3, 7 and 15 seconds. The next retry would be due 16 seconds after
  // the last one.
  const std::vector<Duration> delays = {seconds(1), seconds(2), seconds(4), seconds(8)};
  for (std::size_t i = 0; i < delays.size(); ++i) EXPECT_EQ(sent[i + 1] - sent[i], delays[i]) << "retry " << i + 1;

  // Once the failure is recorded, resuming the profile already drained
  // retries at once and starts the delays again.
  ASSERT_TRUE(runUntil([&] { return loop().externalWork() == 0; }));
  outbox()->resume(user_);
  const MonoTime again = updatesSent(6);
  // No virtual time has passed, so this upload came from resume and not from the waiting retry.
  EXPECT_EQ(again, sent.back());
  EXPECT_EQ(updatesSent(7) - again, seconds(1));

  outbox()->suspend();
  // Five minutes go well beyond the one-minute cap on the delay.
  advance(minutes(5));
  EXPECT_EQ(client().updates.size(), 7u) << "no retry fires after suspend";
  EXPECT_TRUE(localProfile().localPendingSync);
}

TEST_F(NavOutboxTest, project_rows_are_upserted_with_their_file_browser_state_only_where_a_key_seals_it) {
  const std::string project = accountProject();
  const SemanticKey hostKey = newSemanticKey(3);
  struct Case {
    const char* label;
    bool keyCached;
    std::optional<std::string> stateText;
    std::optional<Json> plain;  // none: no file browser keys at all
    // What the sealed part opens to with the host's key; null: no sealed part.
    Json sealed;
  };
  // The case without a key has to come first: the later cases put the host's key in the cache for
  // good. With no key, both file browser columns are left out of the row rather than sent as null.
  // Text that is not JSON goes up as an empty object. In the last case the state is split: open
  // goes up plainly, dirPath sealed.
  const std::vector<Case> cases = {
      {"no key for the host", false, R"({"open":true})", std::nullopt, nullptr},
      {"not JSON", true, "{not json", Json::object(), nullptr},
      {"plain keys only", true, R"({"open":true,"showHidden":false})", Json{{"open", true}, {"showHidden", false}},
       nullptr},
      {"a path", true, R"({"open":true,"dirPath":"/srv/api"})", Json{{"open", true}}, Json{{"dirPath", "/srv/api"}}},
  };
  outbox()->resume(user_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.keyCached) {
      run(a().container->read(semanticKeyCacheProvider)->write(kHost, encodeSemanticKeyJson(hostKey)));
    }
    client().upserts.clear();
    run(database().setProjectNavigation(user_, project, "agent", "s-" + std::string(c.label), installation_, true));
    run(database().setFileBrowserState(user_, project, c.stateText, installation_, true));
    // The two writes above may go up as one upsert or two, so this waits for the flag to clear and
    // then looks at the last one.
    ASSERT_TRUE(runUntil([&] {
      const auto row = run(database().projectNavigationState(user_, project));
      return row && !row->localPendingSync && !client().upserts.empty();
    }));
    const TableUpsert& sent = client().upserts.back();
    EXPECT_EQ(sent.table, "navigation_project_states");
    EXPECT_EQ(sent.onConflict, (std::vector<std::string>{"user_id", "project_id"}));
    EXPECT_EQ(sent.returning, std::vector<std::string>{"version"});
    std::vector<std::string> keys;
    for (const auto& [key, value] : sent.rows.items()) keys.push_back(key);
    std::vector<std::string> expectedKeys = {"user_id", "project_id", "selected_session_kind", "selected_session_id",
                                             "creating_session_idea_id"};
    if (c.plain) expectedKeys.insert(expectedKeys.end(), {"file_browser_state", "file_browser_state_sealed"});
    expectedKeys.push_back("origin_installation_id");
    EXPECT_EQ(keys, expectedKeys);
    if (c.plain) {
      EXPECT_EQ(sent.rows["file_browser_state"], *c.plain);
      const Json& sealed = sent.rows["file_browser_state_sealed"];
      if (c.sealed.is_null()) {
        // Sent as null rather than left out, so a sealed part stored earlier does not outlive the
        // path it held.
        EXPECT_EQ(sealed, nullptr);
      } else {
        EXPECT_EQ(sealed["v"], hostKey.version);
        EXPECT_EQ(sealed.dump().find("/srv/api"), std::string::npos) << "the path goes up sealed";
        Json box = sealed;
        box.erase("v");
        EXPECT_EQ(unsealJson(box, hostKey.key), c.sealed);
      }
    }
    const Json server = serverRow("navigation_project_states", {{"project_id", "eq." + project}});
    // The case's label is part of the session id, so the row read back cannot be one left by an
    // earlier case.
    EXPECT_EQ(server["selected_session_id"], "s-" + std::string(c.label));
    EXPECT_EQ(run(database().projectNavigationState(user_, project))->version, server["version"].get<std::int64_t>());
  }
}

}  // namespace
}  // namespace vessa
