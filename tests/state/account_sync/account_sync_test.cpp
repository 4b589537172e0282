#include "state/account_sync/account_sync.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "database/app_database.h"
#include "domain/devices/semantic_key.h"
#include "state/devices/account_devices_fixture.h"
#include "state/sync/account_projects_fetch.h"

namespace vessa {
namespace {

const DeviceSemantics kDesk{"desk", DeviceSshSemantics{"alice", 22}};

class AccountSyncTest : public test::AccountComputersTest {
 protected:
  // Writes or rewrites the account's projects through the REST layer as
  // `computer`'s signed-in user.
  void postProjects(test::AccountComputer& computer, Json rows) {
    HttpRequest request;
    request.method = "POST";
    request.url = backend_.url() + "/rest/v1/projects";
    request.headers = {{"apikey", backend_.publishableKey()},
                       {"Authorization", "Bearer " + computer.real->currentSession()->accessToken},
                       {"Content-Type", "application/json"},
                       {"Prefer", "resolution=merge-duplicates"}};
    request.body = toJsonText(rows);
    const HttpResponse response = run(http_->send(std::move(request)));
    ASSERT_EQ(response.status / 100, 2) << response.body;
  }
  // None once deleted.
  std::optional<Project> project(test::AccountComputer& computer, const std::string& id) {
    return run(computer.database()->projectRow(*computer.userId(), id));
  }
  std::optional<AccountProjectsFetch> fetchRecord(test::AccountComputer& computer) {
    return *computer.container->read(accountProjectsFetchProvider);
  }
  std::vector<TableSelect> projectSelects(test::AccountComputer& computer) {
    std::vector<TableSelect> found;
    for (const auto& select : computer.client->selects) {
      if (select.table == "projects") found.push_back(select);
    }
    return found;
  }

  std::shared_ptr<HttpClient> http_ = createSupabaseInnerClient();
};

std::optional<std::string> filterValue(const TableSelect& select, const std::string& column) {
  for (const auto& [name, value] : select.filters) {
    if (name == column) return value;
  }
  return std::nullopt;
}

TEST_F(AccountSyncTest, projects_are_pulled_for_the_user_up_to_the_rounds_time_with_their_sealed_names_opened) {
  auto& a = startComputer("a", kDesk);
  signIn(a);
  pull(a);
  const std::string user = *a.userId();
  const SemanticKey key = newSemanticKey(1);
  run(a.container->read(semanticKeyCacheProvider)->write("m1", encodeSemanticKeyJson(key)));
  const Json names{{"name", "api"}, {"path", "/srv/api"}};
  postProjects(a, Json::array({
                      Json{{"id", "p-open"}, {"machine_installation_id", "m1"}, {"version", 1},
                           {"sealed_meta", parseJson(sealJson(names, key.key))}, {"sealed_key_version", 1}},
                      Json{{"id", "p-rotated"}, {"machine_installation_id", "m1"}, {"version", 1},
                           {"sealed_meta", parseJson(sealJson(names, key.key))}, {"sealed_key_version", 2}},
                  }));
  const auto before = Instant::parseIso8601(run(a.real->rpc("get_server_time", Json::object())).get<std::string>());
  ASSERT_TRUE(before.has_value());
  a.client->selects.clear();
  pull(a);

  const auto selects = projectSelects(a);
  ASSERT_FALSE(selects.empty());
  EXPECT_EQ(filterValue(selects.front(), "user_id"), "eq." + user);
  const auto upperBound = filterValue(selects.front(), "updated_at");
  ASSERT_TRUE(upperBound && upperBound->starts_with("lte.")) << upperBound.value_or("no bound");
  const auto bound = Instant::parseIso8601(upperBound->substr(4));
  ASSERT_TRUE(bound.has_value());
  EXPECT_GE(bound->microsecondsSinceEpoch(), before->microsecondsSinceEpoch()) << "this round's server time";
  EXPECT_EQ(selects.front().limit, 200);

  const auto opened = project(a, "p-open");
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->name, "api");
  EXPECT_EQ(opened->path, "/srv/api");
  EXPECT_EQ(project(a, "p-rotated").value().name, "") << "sealed under a key version this computer does not hold";
  EXPECT_EQ(fetchRecord(a), (AccountProjectsFetch{user, {"p-open", "p-rotated"}}));
}

TEST_F(AccountSyncTest, the_projects_record_is_written_only_after_a_complete_projects_stage) {
  auto& a = startComputer("a", kDesk);
  a.client->refused.insert("projects");
  signIn(a);
  pull(a);
  EXPECT_EQ(fetchRecord(a), std::nullopt);

  a.client->refused.clear();
  pull(a);
  ASSERT_TRUE(fetchRecord(a).has_value());
  EXPECT_EQ(fetchRecord(a)->profileId, *a.userId());

  // Another account: the record of the first is gone at once.
  a.client->refused.insert("projects");
  signIn(a, "other@example.com");
  EXPECT_EQ(fetchRecord(a), std::nullopt);
}

TEST_F(AccountSyncTest, the_project_merge_knows_the_accounts_devices_only_after_a_complete_device_list) {
  auto& a = startComputer("a", kDesk);
  a.client->refused.insert("list_account_devices_downlink");
  signIn(a);
  pull(a);
  const std::string user = *a.userId();
  // A project with an upload still pending here, deleted on the account by
  // a machine the account no longer has.
  ProjectConfig config{.id = "p-gone", .name = "old", .hostId = "gone", .path = "/srv/old"};
  run(a.database()->upsertProject(config, user, true));
  const Json deleted = Json::array({Json{
      {"id", "p-gone"}, {"machine_installation_id", "gone"}, {"version", 1}, {"deleted_at", "2026-01-01T00:00:00Z"}}});
  postProjects(a, deleted);

  pull(a);
  EXPECT_TRUE(project(a, "p-gone").has_value()) << "without a device list the pending edit wins";

  // The same record again, in a round whose device list is complete.
  a.client->refused.clear();
  postProjects(a, deleted);
  pull(a);
  EXPECT_FALSE(project(a, "p-gone").has_value()) << "a machine outside the list deleted it";
}

TEST_F(AccountSyncTest, a_disposed_account_sync_leaves_the_downlink_and_no_longer_follows_visibility) {
  auto& a = startComputer("a", kDesk);
  auto& b = startComputer("b", kDesk);
  b.container->read(accountSyncProvider)->dispose();
  for (auto* computer : {&a, &b}) {
    auto visible = computer->container->read(appVisibleProvider);
    visible->setValue(false);
    visible->setValue(true);
    runUntilIdle();
  }
  EXPECT_TRUE(a.downlink()->resumed()) << "becoming visible resumes the downlink";
  EXPECT_FALSE(b.downlink()->resumed());
  for (const char* key : AccountSync::kStageKeys) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(a.downlink()->unregisterStage(key).has_value());
    EXPECT_FALSE(b.downlink()->unregisterStage(key).has_value());
  }
  // Datasets that pull nothing yet take no stage, so no round reports them as done.
  for (const char* key : {"pinnedLinks", "browserNavigation"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(a.downlink()->unregisterStage(key).has_value());
  }
  // A database dropped while it still opens takes its opening steps down
  // with it.
  await(a.database()->ready());
  await(b.database()->ready());
}

}  // namespace
}  // namespace vessa
