/*
 * Checks that an outbox is stored once per agent, host and session id: a later upsert for the same
 * three replaces text and time, while another agent gets its own row. The flavoured session key is
 * turned into its storage id first, and that string, not the bare session id, is what upserts and
 * deletes must use.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "database/app_database.h"
#include "domain/session_catalog/session_reactive_projection.h"
#include "support/database_fixture.h"

namespace vessa {
namespace {

class SendOutboxQueriesTest : public test::DatabaseTest {
 public:
  using test::DatabaseTest::run;

  // Sorted by agent, so claude comes before pi and index 1 below is the pi row whatever order the
  // query returns.
  std::vector<LocalSendOutboxData> rows() {
    auto all = run(database().localSendOutboxRows());
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.agent < b.agent; });
    return all;
  }
};

TEST_F(SendOutboxQueriesTest, a_sessions_attempts_round_trip_under_its_storage_key) {
  const AgentSessionKey omp{AgentKind::pi, "host-1", PiFlavor::omp, "abc"};
  const std::string storageId = agentSessionStorageId(omp);
  run(database().upsertLocalSendOutbox("pi", R"([{"id":"1","text":"first"}])", "host-1", storageId, 1000));
  run(database().upsertLocalSendOutbox("pi", R"([{"id":"2","text":"second"}])", "host-1", storageId, 2000));
  run(database().upsertLocalSendOutbox("claude", "[]", "host-1", storageId, 3000));
  const auto stored = rows();
  ASSERT_EQ(stored.size(), 2u) << "rows of two agents with one session id are distinct";
  EXPECT_EQ(stored[1], (LocalSendOutboxData{"host-1", "pi", "omp:abc", R"([{"id":"2","text":"second"}])", 2000}));
  EXPECT_EQ(agentSessionKeyFromStorageId(AgentKind::pi, stored[1].hostId, stored[1].sessionId), omp);

  EXPECT_EQ(run(database().deleteLocalSendOutbox("pi", "host-1", "abc")), 0) << "the unflavoured key has no row";
  EXPECT_EQ(run(database().deleteLocalSendOutbox("pi", "host-1", storageId)), 1);
  EXPECT_EQ(rows().size(), 1u);
}

}  // namespace
}  // namespace vessa
