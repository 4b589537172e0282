/*
 * Checks the queue of client events that wait in the database: they get rising ids when stored,
 * are read in batches from the oldest, and leave when their ids are deleted. Reading a batch
 * removes nothing, so the caller has to delete the ids it is done with before the next batch can
 * move on. Expected ids are literal numbers, which relies on each test starting with an empty
 * queue whose first id is 1. The last test holds a second database short of readiness to see which
 * calls wait for it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "database/app_database.h"
#include "support/database_fixture.h"

namespace vessa {
namespace {

// Dereferences the parse result unchecked, so the text must be a valid time.
Instant at(const char* iso) { return *Instant::parseIso8601(iso); }

// Keeps the order of the rows, so comparing the result checks the sorting too.
std::vector<std::int64_t> idsOf(const std::vector<ClientEventQueueData>& rows) {
  std::vector<std::int64_t> ids;
  for (const auto& row : rows) ids.push_back(row.id);
  return ids;
}

std::vector<std::int64_t> idRange(std::int64_t first, std::int64_t last) {
  // Both ends are included: 501 to 1000 gives 500 ids. The last id must not be below the first, or
  // the size would come out wrong.
  std::vector<std::int64_t> ids(static_cast<std::size_t>(last - first + 1));
  std::iota(ids.begin(), ids.end(), first);
  return ids;
}

class ClientEventQueriesTest : public test::DatabaseTest {
 protected:
  // Returns the id the queue gave the event.
  std::int64_t enqueue(std::string name, std::string propsJson = "{}") {
    return run(database().enqueueClientEvent(at("2026-03-04T12:00:00Z"), "flow-1", std::move(name),
                                             std::move(propsJson)));
  }
  void enqueueMany(int count) {
    // All inserts share one transaction instead of one each. The lambda is a coroutine, and its
    // captures live in the closure, not in the coroutine frame, so the closure must outlive the
    // task.
    auto body = [this, count]() -> Task<void> {
      for (int i = 0; i < count; ++i) {
        co_await database().enqueueClientEvent(at("2026-03-04T12:00:00Z"), "flow-1", "event", "{}");
      }
    };
    run(database().store().transaction(std::move(body)));
  }
  std::vector<ClientEventQueueData> batch() { return run(database().clientEventBatch()); }
};

TEST_F(ClientEventQueriesTest, events_come_back_oldest_first_as_stored_with_the_time_cut_to_whole_seconds) {
  EXPECT_TRUE(batch().empty());
  EXPECT_EQ(run(database().enqueueClientEvent(at("2026-03-04T12:00:00.900Z"), "flow-a", "otp_requested",
                                              R"({"channel":"email"})")),
            1);
  EXPECT_EQ(enqueue("otp_verified"), 2);
  EXPECT_EQ(enqueue("host_ready"), 3);

  auto rows = batch();
  ASSERT_EQ(idsOf(rows), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(rows[0].name, "otp_requested");
  EXPECT_EQ(rows[0].propsJson, R"({"channel":"email"})");
  EXPECT_EQ(rows[0].flowId, "flow-a");
  // Compares the moment alone, because the stored time comes back as local time. The .900 is cut
  // off, not rounded up to the next second.
  EXPECT_TRUE(rows[0].clientTs.isAtSameMomentAs(at("2026-03-04T12:00:00Z")));
  EXPECT_FALSE(rows[0].clientTs.isUtc()) << "date-times read back as local time";
  EXPECT_EQ(rows[1].name, "otp_verified");
  EXPECT_EQ(rows[2].name, "host_ready");
}

TEST_F(ClientEventQueriesTest, a_batch_holds_the_oldest_500_and_the_next_one_starts_after_those_deleted) {
  // 1200 is more than two full batches, so the limit of 500 shows in both reads.
  enqueueMany(1200);
  auto first = batch();
  ASSERT_EQ(idsOf(first), idRange(1, 500));
  run(database().deleteClientEvents(idsOf(first)));

  EXPECT_EQ(idsOf(batch()), idRange(501, 1000));
}

TEST_F(ClientEventQueriesTest, deleting_removes_exactly_the_ids_given) {
  for (int i = 0; i < 5; ++i) enqueue("event");
  auto inFlight = batch();
  // Gets id 6, after the batch with ids 1 to 5 was read.
  auto queuedMeanwhile = enqueue("logged during the upload");

  run(database().deleteClientEvents({2, 4, 99}));
  EXPECT_EQ(idsOf(batch()), (std::vector<std::int64_t>{1, 3, 5, queuedMeanwhile})) << "99 never existed";

  // Ids 2 and 4 are in this list too, though they are already gone; that is no error.
  run(database().deleteClientEvents(idsOf(inFlight)));
  EXPECT_EQ(idsOf(batch()), (std::vector<std::int64_t>{queuedMeanwhile}))
      << "an event queued after the batch was read is not deleted with it";
}

TEST_F(ClientEventQueriesTest, ids_of_deleted_events_are_never_handed_out_again) {
  for (int i = 0; i < 3; ++i) enqueue("event");
  run(database().deleteClientEvents({1, 2, 3}));
  // The table is empty here, so counting on from the highest id present would give 1 again. A
  // reused id would let a late deletion of an old batch remove a new event.
  EXPECT_EQ(enqueue("event"), 4);
}

// Readiness is held back until the test opens the gate.
class GatedDatabase : public AppDatabase {
 public:
  // The base is told not to start by itself, and start() is called in this body. During the base
  // constructor a virtual call would reach the base version of ensureLocalProfile, and the gate
  // would not exist yet.
  explicit GatedDatabase(std::filesystem::path file) : AppDatabase(std::move(file), {}, DeferStart{}) { start(); }
  Completer<void> gate;

 protected:
  Task<void> ensureLocalProfile() override {
    co_await gate.future();
    co_await AppDatabase::ensureLocalProfile();
  }
};

TEST_F(ClientEventQueriesTest, every_operation_waits_for_readiness_except_a_deletion_of_nothing) {
  GatedDatabase gated(directory_ / "gated.sqlite");
  // start() sets each operation going without waiting for it, so all four are pending at once, in
  // this order.
  auto nothingDeleted = gated.deleteClientEvents({}).start();
  auto enqueued = gated.enqueueClientEvent(at("2026-03-04T12:00:00Z"), "flow-1", "event", "{}").start();
  auto read = gated.clientEventBatch().start();
  auto deleted = gated.deleteClientEvents({1}).start();
  // Also proves that the loop has run, so the other operations are unfinished because they wait
  // and not because they had no turn.
  ASSERT_TRUE(runUntil([&] { return nothingDeleted.isCompleted(); }));
  EXPECT_FALSE(gated.ready().isCompleted());
  EXPECT_FALSE(enqueued.isCompleted());
  EXPECT_FALSE(read.isCompleted());
  EXPECT_FALSE(deleted.isCompleted());

  // Once open, the operations take effect in the order issued: the insert gets id 1, the read sees
  // it, and the deletion of id 1 leaves the queue empty.
  gated.gate.complete();
  EXPECT_EQ(await(enqueued), 1);
  EXPECT_EQ(idsOf(await(read)), (std::vector<std::int64_t>{1})) << "issued after the insert, so it sees it";
  await(deleted);
  EXPECT_TRUE(run(gated.clientEventBatch()).empty());
  run(gated.close());
}

}  // namespace
}  // namespace vessa
