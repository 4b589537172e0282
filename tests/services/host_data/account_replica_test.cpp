#include "services/host_data/account_replica.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "core/base/errors.h"
#include "database/host_data/account_database.h"
#include "services/host_data/probe_errors.h"
#include "services/host_data/probe_http_client.h"
#include "support/failures.h"
#include "support/loop_test.h"
#include "support/probe_api_stand_in.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

const std::string kAccount = "c40e9f7a-5d26-4b1e-9e70-3a6b2c8d1e4f";
const std::string kToken = "probe-token-7f3a";

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class AccountReplicaTest : public test::LoopTest {
 protected:
  Json config() const { return Json{{"account_id", kAccount}, {"token", kToken}, {"base_url", probe_.baseUrl()}}; }
  std::filesystem::path data() const { return dir_ / "host-data-experiment"; }
  // Opens, applies one batch so the replica holds a row, closes; returns the
  // identity it bound.
  AccountIdentity openWithOneRow() {
    probe_.resetJournal("epoch-1");
    probe_.appendBatch(Json::array({probe_.renderRow("s1", "source-1", Json{{"title", "x"}})}));
    auto opened = run(openAccountReplica(probe_.baseUrl(), config(), data()));
    auto page = parseJson(run(createProbeClientPage()));
    run(opened.database->applyPage(kAccount, page, [] { return true; }));
    run(opened.database->close());
    return opened.identity;
  }
  // Fetches one page of raw sync JSON with a client of its own. Starting after 0 with a limit of 1
  // is enough for the single batch openWithOneRow appended.
  Task<std::string> createProbeClientPage() {
    auto client = createProbeHttpClient();
    auto url = probeUrl(probe_.baseUrl(), "/account/sync",
                        {{"account_id", kAccount}, {"after", "0"}, {"limit", "1"}, {"schema_version", "2"}});
    auto response = co_await client->get(url, kToken, seconds(20));
    client->close();
    co_return response.body;
  }
  // Finds the file by the name derived from the identity and opens it afresh, binding the identity
  // before it asks for the summary. The tests close their own handle on that file first.
  std::int64_t rowsIn(const AccountIdentity& identity) {
    AccountDatabase database(data() / accountDatabaseFileName(identity));
    run(database.bindIdentity(identity));
    const auto rows = run(database.summary(kAccount))["chat_render_snapshots"].get<std::int64_t>();
    run(database.close());
    return rows;
  }
  std::string openFailure() { return test::messageOf(failureOf(openAccountReplica(probe_.baseUrl(), config(), data()))); }

  test::TempDir dir_;
  test::ProbeApiStandIn probe_{kToken, kAccount};
};

TEST_F(AccountReplicaTest, the_same_configuration_binds_the_same_private_replica_again) {
  const auto identity = openWithOneRow();
  // The authority is the JSON text of an array, base URL first and then the id the server reports,
  // so equal ids on two servers still give different authorities.
  EXPECT_EQ(identity.authority, toJsonText(Json::array({probe_.baseUrl(), "probe-authority-1"})));
  auto again = run(openAccountReplica(probe_.baseUrl(), config(), data()));
  EXPECT_EQ(again.identity, identity);
  EXPECT_EQ(again.database->file(), data() / accountDatabaseFileName(identity));
  run(again.database->close());
  EXPECT_EQ(rowsIn(identity), 1);

  const auto binding = data() / accountBindingFileName(probe_.baseUrl(), kAccount, kToken);
  EXPECT_EQ(readFile(binding), toJsonText(Json{{"authority", identity.authority}, {"account", kAccount}}));
  for (const auto& [path, mode] : {std::pair{binding, 0600u}, std::pair{again.database->file(), 0600u},
                                   std::pair{data(), 0700u}}) {
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
    // The mask drops the file type bits: a directory's st_mode of 040700 compares equal to 0700.
    EXPECT_EQ(info.st_mode & 0777, mode) << path;
  }
  // The binding's name is derived from the token, so this makes sure the token itself does not
  // show in a file name.
  for (const auto& entry : std::filesystem::directory_iterator(data())) {
    EXPECT_EQ(entry.path().string().find(kToken), std::string::npos) << entry.path();
  }
}

TEST_F(AccountReplicaTest, another_authority_gets_another_replica_and_the_old_one_stays) {
  const auto first = openWithOneRow();
  probe_.setAuthorityId("probe-authority-2");
  auto second = run(openAccountReplica(probe_.baseUrl(), config(), data()));
  EXPECT_NE(second.database->file(), data() / accountDatabaseFileName(first));
  // The new replica is empty although the probe still holds the row: opening alone copies nothing
  // into it.
  EXPECT_EQ(run(second.database->summary(kAccount))["chat_render_snapshots"], 0);
  run(second.database->close());
  EXPECT_EQ(rowsIn(first), 1);
}

TEST_F(AccountReplicaTest, identity_answers_that_do_not_hold_fail_the_open) {
  // One answer per rule: a blank authority id, schema version 1, another account, an array in
  // place of an object, and text that is not JSON.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"schema_version":2,"account_id":")" + kAccount + R"(","authority_id":"   "})", "Invalid account identity"},
      {R"({"schema_version":1,"account_id":")" + kAccount + R"(","authority_id":"a"})", "Invalid account identity"},
      {R"({"schema_version":2,"account_id":"someone","authority_id":"a"})", "Invalid account identity"},
      {"[]", "Invalid account identity"},
      {"nonsense", "Invalid account identity"},
  };
  for (const auto& [body, expected] : cases) {
    probe_.answerNext("/account/identity", 200, body);
    EXPECT_EQ(openFailure(), expected) << body;
  }
  probe_.answerNext("/account/identity", 503, "{}");
  EXPECT_EQ(openFailure(), "Account identity HTTP 503");
  // None of the six failed opens above created the data folder, which the fixture never makes
  // itself, so the identity is settled before anything is written.
  EXPECT_FALSE(std::filesystem::exists(data()));
  Json anonymous = config();
  anonymous["account_id"] = "";
  EXPECT_EQ(test::messageOf(failureOf(openAccountReplica(probe_.baseUrl(), anonymous, data()))),
            "Account identity required");
}

TEST_F(AccountReplicaTest, a_revocation_empties_the_previously_bound_replica_and_a_refused_token_touches_nothing) {
  const auto identity = openWithOneRow();
  // A 401 is an access error but not a revocation, so the stored row has to survive it. Only the
  // 403 with access_revoked below clears the data.
  probe_.denyWith(401, "{}");
  auto refused = failureOf(openAccountReplica(probe_.baseUrl(), config(), data()));
  ASSERT_NE(errorAs<ProbeAccessException>(refused), nullptr);
  EXPECT_FALSE(errorAs<ProbeAccessException>(refused)->revoked());
  EXPECT_EQ(rowsIn(identity), 1);

  probe_.denyWith(403, R"({"error":"access_revoked"})");
  auto revoked = failureOf(openAccountReplica(probe_.baseUrl(), config(), data()));
  ASSERT_NE(errorAs<ProbeAccessException>(revoked), nullptr);
  EXPECT_TRUE(errorAs<ProbeAccessException>(revoked)->revoked());
  // The denied open got no identity answer to name the file; the binding left by the earlier open
  // leads to it.
  EXPECT_EQ(rowsIn(identity), 0);

  // A binding that names another account is not trusted to find a replica.
  const auto binding = data() / accountBindingFileName(probe_.baseUrl(), kAccount, kToken);
  std::ofstream(binding, std::ios::trunc) << R"({"authority":"x","account":"someone-else"})";
  EXPECT_EQ(openFailure(), "Invalid account binding");
  // With the binding gone the denial, still in force, surfaces as the access error again, since
  // there is no replica to look up.
  std::filesystem::remove(binding);
  auto unbound = failureOf(openAccountReplica(probe_.baseUrl(), config(), data()));
  EXPECT_NE(errorAs<ProbeAccessException>(unbound), nullptr);
}

}  // namespace
}  // namespace vessa
