// Pulls against the local backend program, signed in as a test account:
// pages and cursors of real tables, the devices snapshot, and a round after
// sign-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/backend_client/supabase_client.h"
#include "config/backend_client/supabase_http_client.h"
#include "config/backend_client/supabase_inner_client_io.h"
#include "config/backend_client/supabase_route.h"
#include "config/backend_client/supabase_runtime.h"
#include "core/text/json.h"
#include "database/app_database.h"
#include "state/app_core/core_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/sync/downlink_fetch.h"
#include "state/sync/downlink_sync.h"
#include "support/backend_process.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "test_paths.h"

namespace vessa {
namespace {

using Status = DownlinkDatasetStatus;
using Keys = std::vector<std::string>;

// Key texts with every character the filter dialect or a URL treats
// specially, and multi-byte UTF-8.
const Keys kHostile = {"quote\"d", "back\\slash", "comma,ed", "close)", "amp&er=sand", "日本", "🙂", "(open",
                       "\\\"", "plain"};

// The index selects a text in turn and is also appended, which keeps keys distinct when the list
// wraps: 3 gives "close)3" and 13 gives "close)13".
std::string hostileKey(int i) { return kHostile[static_cast<std::size_t>(i) % kHostile.size()] + std::to_string(i); }

// Drives `DownlinkSync` directly: a test posts rows, builds a round by hand and calls `pull`,
// which notes the filters, page sizes and keys it saw. Each test has its own account and its own
// temporary database, while the backend process is shared by the suite.
class DownlinkPullTest : public test::LoopTest {
 protected:
  // Rows and clock moves outlive a test because the process serves the whole suite.
  // `DownlinkSnapshotTest` inherits this pair, so its suite starts a process of its own.
  static void SetUpTestSuite() { backend_ = new test::BackendProcess(VESSA_BACKEND_BINARY); }
  static void TearDownTestSuite() {
    delete backend_;
    backend_ = nullptr;
  }

  void SetUp() override {
    // Tokens expire by the backend's clock, which is the real one.
    matchRealWallClock();
    client_ = newClient();
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test's name makes the account unique within the shared process.
    const std::string email = std::string(test->name()) + "@example.com";
    run(client_->signInWithOtp(email, true));
    // The code can only be read after the request above has made the backend issue one.
    userId_ = run(client_->verifyOtp(email, backend_->lastCode(email))).userId;
    // Comes last because the container is given a client that is already signed in.
    startContainer();
  }
  void TearDown() override {
    // The container goes first, and the loop then runs until no external work is left, so nothing
    // is still under way when the fixture's members are destroyed.
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }

  // Returns a client that is not signed in yet; the caller requests and verifies a code with it.
  std::shared_ptr<SupabaseClient> newClient() {
    auto routes = std::make_shared<SupabaseRouteState>(backend_->url(), backend_->proxyUrl());
    return std::make_shared<SupabaseClient>(SupabaseClientConfig{backend_->url(), backend_->publishableKey()},
                                            std::make_shared<SupabaseFallbackClient>(routes, createSupabaseInnerClient()),
                                            SupabaseAuthStorageOptions{});
  }
  void startContainer() {
    std::vector<ProviderOverride> overrides;
    overrides.push_back(backendClientProvider.overrideWithValue(SupabaseRuntime::startedWith(client_)));
    overrides.push_back(test::pathsInsideOverride(dir_));
    overrides.push_back(test::databaseInsideOverride(dir_));
    container_ = std::make_unique<ProviderContainer>(std::move(overrides));
    sync_ = container_->read(downlinkSyncProvider);
    database_ = container_->read(databaseProvider);
  }

  HttpResponse send(HttpRequest request) { return run(inner_->send(std::move(request))); }
  // Writes rows through the REST layer as the signed-in user; one request
  // gives them one updated_at.
  void post(const std::string& table, Json rows) {
    // Sent through the plain HTTP client, so the key and the bearer token are set by hand.
    // `client_` must hold a session here.
    HttpRequest request;
    request.method = "POST";
    request.url = backend_->url() + "/rest/v1/" + table;
    request.headers = {{"apikey", backend_->publishableKey()},
                       {"Authorization", "Bearer " + client_->currentSession()->accessToken},
                       {"Content-Type", "application/json"}};
    request.body = toJsonText(rows);
    const HttpResponse response = send(std::move(request));
    // A failed assertion leaves only this helper; the calling test carries on with the failure
    // recorded.
    ASSERT_EQ(response.status, 201) << response.body;
  }
  // Project ids are unique across accounts: each test's carry its user.
  std::string hostile(int i) const { return hostileKey(i) + "@" + userId_; }
  // Posts the half-open range from `from` up to but not including `to` in one request, so 250 to
  // 300 makes fifty rows that share one `updated_at`.
  void postProjects(int from, int to) {
    Json rows = Json::array();
    for (int i = from; i < to; ++i) rows.push_back(Json{{"id", hostile(i)}, {"machine_installation_id", "m1"}});
    post("projects", std::move(rows));
  }
  // Every later time the backend reads is this much further on.
  void moveServerClock(seconds by) {
    HttpRequest request;
    request.method = "POST";
    request.url = backend_->url() + "/_test/clock";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = toJsonText(Json{{"seconds", by.count()}});
    ASSERT_EQ(send(std::move(request)).status, 200);
  }
  Instant serverTime() {
    return *Instant::parseIso8601(run(client_->rpc("get_server_time", Json::object())).get<std::string>());
  }

  // The last argument is asked whenever the round checks whether it is still current. Setting
  // `current_` to false therefore supersedes rounds that were built earlier, too.
  DownlinkRound round(std::optional<Instant> time) {
    return DownlinkRound(userId_, DownlinkReason::manual, std::move(time), [this] { return current_; });
  }

  // Pulls `table` the way a paged stage does; the apply step notes the
  // rows and keeps one account_projects row per row, so a rolled-back page
  // shows.
  Status pull(DownlinkDataset dataset, const std::string& table, Keys keys, const DownlinkRound& round,
              bool inTransaction = true, int supersedeOnPage = 0) {
    auto client = client_;
    // This lambda is a coroutine, so its captures live in the closure and not in the coroutine's
    // frame. `fetch` is a local that outlasts the `run` below, which keeps them alive while a page
    // is awaited.
    std::function<Task<DownlinkPage<Json>>(std::optional<std::string>)> fetch =
        [this, client, table, keys, time = round.serverTime()](std::optional<std::string> filter)
        -> Task<DownlinkPage<Json>> {
      // Noted before the request, the size only after it, so a fetch that throws leaves a filter
      // without a page size.
      filters_.push_back(filter);
      // The server time was captured once, so every page of a pull is selected with the same one.
      TableSelect select = downlinkPageSelect(TableSelect{table, {}, {}, {}, {}}, keys, filter, time);
      DownlinkPage<Json> page = co_await fetchDownlinkPage(client, std::move(select), keys);
      pageSizes_.push_back(page.facts.rowCount);
      co_return page;
    };
    std::function<Task<void>(Json)> apply = [this, keys, supersedeOnPage](Json rows) -> Task<void> {
      ++pagesApplied_;
      for (const auto& row : rows) {
        std::string key;
        // Joins the key columns with a bar, as in "user|machine|id"; tests with several key
        // columns build their expected texts the same way.
        for (const auto& column : keys) key += (key.empty() ? "" : "|") + row[column].get<std::string>();
        applied_.push_back(key);
        std::vector<SqlValue> values = {SqlValue(userId_), SqlValue(key)};
        std::vector<std::string> touched = {"account_projects"};
        // Goes through the database under test, so the write belongs to the page's transaction
        // when there is one. Replacing on conflict lets a row that is read twice count once.
        co_await database_->store().customStatement(
            "INSERT OR REPLACE INTO account_projects (profile_id, project_id) VALUES (?, ?)", std::move(values),
            std::move(touched));
      }
      // Flipped after the page's rows are written but before the page is settled. The default of 0
      // never matches, because the counter is at least 1 by now.
      if (pagesApplied_ == supersedeOnPage) current_ = false;
    };
    // `keys` may be moved only here, after both closures have taken their copies.
    return run(sync_->pullPages<Json>(apply, dataset, fetch, std::move(keys), round, inTransaction));
  }

  std::optional<DownlinkCursorRow> cursor(DownlinkDataset dataset) {
    return run(database_->downlinkCursor(std::string(enumName(dataset)), userId_));
  }
  // Counts the table for all profiles, which is enough because each test has its own database.
  std::int64_t storedRows() {
    auto rows = run(database_->store().customSelect("SELECT COUNT(*) AS n FROM account_projects"));
    return std::get<std::int64_t>(rows.front().at("n"));
  }
  // Leaves `current_` and the stored cursor alone; a test that needs those reset does it itself.
  void resetNotes() {
    filters_.clear();
    pageSizes_.clear();
    applied_.clear();
    pagesApplied_ = 0;
  }

  static test::BackendProcess* backend_;

  test::LogCapture logs_;
  test::TempDir dir_;
  // Sends the requests that bypass `client_`: rows posted over REST and clock moves.
  std::shared_ptr<HttpClient> inner_ = createSupabaseInnerClient();
  std::shared_ptr<SupabaseClient> client_;
  std::string userId_;
  std::unique_ptr<ProviderContainer> container_;
  std::shared_ptr<DownlinkSync> sync_;
  std::shared_ptr<AppDatabase> database_;
  bool current_ = true;
  std::vector<std::optional<std::string>> filters_;
  std::vector<std::int64_t> pageSizes_;
  std::vector<std::string> applied_;
  int pagesApplied_ = 0;
};

test::BackendProcess* DownlinkPullTest::backend_ = nullptr;

TEST_F(DownlinkPullTest, pulls_450_rows_as_200_200_50_from_an_unfiltered_start_each_row_once) {
  postProjects(0, 250);  // one updated_at: the first page ends among them and the key decides
  // Four requests of fifty rows, each with a write time of its own.
  for (int from = 250; from < 450; from += 50) postProjects(from, from + 50);
  // Read after the posts, so that the rows already exist at the time the round is given.
  const Instant time = serverTime();

  EXPECT_EQ(pull(DownlinkDataset::projects, "projects", {"id"}, round(time)), Status::ok);
  EXPECT_EQ(pageSizes_, (std::vector<std::int64_t>{200, 200, 50}));
  ASSERT_EQ(filters_.size(), 3u);
  EXPECT_FALSE(filters_[0].has_value());
  ASSERT_TRUE(filters_[1].has_value());
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(filters_[1]->rfind("updated_at.gt.\"", 0), 0u) << *filters_[1];
  EXPECT_NE(filters_[1]->find(",and(updated_at.eq.\""), std::string::npos) << "the key continues the time";
  EXPECT_EQ(applied_.size(), 450u);
  std::set<std::string> expected;
  for (int i = 0; i < 450; ++i) expected.insert(hostile(i));
  // Together with the count of 450 this shows that no row was applied twice: a repeat would leave
  // the set smaller than the list.
  EXPECT_EQ(std::set<std::string>(applied_.begin(), applied_.end()), expected);

  const auto stored = cursor(DownlinkDataset::projects);
  ASSERT_TRUE(stored.has_value());
  // The third page is short, 50 of 200, which ends the pull. The cursor then leaves the last row
  // for the server time, with an empty key list.
  EXPECT_EQ(stored->updatedAt, time.toIso8601());
  EXPECT_EQ(stored->rowId, "[]");
  EXPECT_EQ(storedRows(), 450);
}

TEST_F(DownlinkPullTest, exactly_200_rows_take_a_second_empty_fetch_that_moves_the_cursor_to_the_server_time) {
  postProjects(0, 200);
  const Instant time = serverTime();
  EXPECT_EQ(pull(DownlinkDataset::projects, "projects", {"id"}, round(time)), Status::ok);
  // A full page cannot show that it was the last, so a second fetch is needed to find nothing
  // more.
  EXPECT_EQ(pageSizes_, (std::vector<std::int64_t>{200, 0}));
  EXPECT_EQ(applied_.size(), 200u);
  EXPECT_EQ(cursor(DownlinkDataset::projects)->updatedAt, time.toIso8601());
}

TEST_F(DownlinkPullTest, a_three_column_key_with_hostile_values_continues_among_rows_of_one_time) {
  Json rows = Json::array();
  std::set<std::string> expected;
  for (int i = 0; i < 450; ++i) {
    // The user is the same on every row and few machines, so the later
    // columns decide.
    const std::string machine = hostileKey(i % 4);
    // Four machines share 450 rows, 112 or 113 each. The first page of 200 thus ends inside the
    // second machine's rows and the next inside the fourth's, where only `id` tells the rows
    // apart.
    rows.push_back(Json{{"id", hostile(i)}, {"machine_installation_id", machine}});
    expected.insert(userId_ + "|" + machine + "|" + hostile(i));
  }
  // One request gives all the rows one time, so the pages can only continue by key.
  post("projects", std::move(rows));

  EXPECT_EQ(pull(DownlinkDataset::projects, "projects", {"user_id", "machine_installation_id", "id"},
                 round(serverTime())),
            Status::ok);
  EXPECT_EQ(pageSizes_, (std::vector<std::int64_t>{200, 200, 50}));
  ASSERT_EQ(filters_.size(), 3u);
  EXPECT_NE(filters_[1]->find(",and(updated_at.eq."), std::string::npos);
  EXPECT_EQ(applied_.size(), 450u);
  EXPECT_EQ(std::set<std::string>(applied_.begin(), applied_.end()), expected);
}

TEST_F(DownlinkPullTest, the_next_round_starts_30s_before_the_cursor_and_reads_only_what_changed_since) {
  postProjects(0, 20);
  moveServerClock(seconds(60));  // so these rows lie before the window of the next round
  const Instant first = serverTime();
  // Leaves the cursor at `first`, the base for the next round's bound.
  ASSERT_EQ(pull(DownlinkDataset::projects, "projects", {"id"}, round(first)), Status::ok);
  postProjects(20, 25);
  resetNotes();

  const Instant second = serverTime();
  EXPECT_EQ(pull(DownlinkDataset::projects, "projects", {"id"}, round(second)), Status::ok);
  ASSERT_EQ(filters_.size(), 1u);
  // If the cursor stands at 12:01:00, the bound is 12:00:30. The first twenty rows were written
  // about a minute before the cursor and stay out, while the five new ones come in.
  EXPECT_EQ(filters_[0], "updated_at.gt.\"" + (first - seconds(30)).toIso8601() + "\"");
  EXPECT_EQ(std::set<std::string>(applied_.begin(), applied_.end()),
            (std::set<std::string>{hostile(20), hostile(21), hostile(22), hostile(23), hostile(24)}));
  EXPECT_EQ(cursor(DownlinkDataset::projects)->updatedAt, second.toIso8601());

  // A cursor that does not parse starts the dataset over.
  run(database_->advanceDownlinkCursor("projects", userId_, "[]", "not a time"));
  resetNotes();
  EXPECT_EQ(pull(DownlinkDataset::projects, "projects", {"id"}, round(serverTime())), Status::ok);
  EXPECT_FALSE(filters_.at(0).has_value());
  // All 25 rows come back, the twenty old ones included, because no bound is sent.
  EXPECT_EQ(applied_.size(), 25u);
}

TEST_F(DownlinkPullTest, without_server_time_the_cursor_stays_at_the_last_row_applied) {
  postProjects(0, 3);
  EXPECT_EQ(pull(DownlinkDataset::projects, "projects", {"id"}, round(std::nullopt)), Status::ok);
  const auto stored = cursor(DownlinkDataset::projects);
  ASSERT_TRUE(stored.has_value());
  // One write time for all three, so the greatest id comes last.
  const std::string last = std::max({hostile(0), hostile(1), hostile(2)});
  // The row id is a JSON array with one entry per key column, so quotes and backslashes in a key
  // are escaped and not mistaken for structure.
  EXPECT_EQ(stored->rowId, toJsonText(Json::array({last})));
  EXPECT_TRUE(Instant::parseIso8601(stored->updatedAt).has_value()) << stored->updatedAt;
  EXPECT_NE(stored->updatedAt.find("+00:00"), std::string::npos) << "kept as the server sent it";
}

TEST_F(DownlinkPullTest, a_round_superseded_while_a_page_is_applied_moves_no_cursor_past_the_last_settled_page) {
  postProjects(0, 450);
  struct Case {
    bool inTransaction;
    std::int64_t rowsKept;
  };
  // Inside a transaction the page's rows roll back; without one they stay.
  for (const Case c : {Case{true, 200}, Case{false, 400}}) {
    SCOPED_TRACE(c.inTransaction);
    // Each case needs an empty table, no cursor and a current round. Otherwise the second case
    // would continue from the first one's cursor and be superseded from the start.
    run(database_->clearDownlinkCursor("projects", userId_));
    run(database_->store().customStatement("DELETE FROM account_projects", {}, {"account_projects"}));
    resetNotes();
    current_ = true;

    // Page one keeps 200 rows. Page two writes 200 more and then ends the round: rolled back, 200
    // remain; without a transaction, 400 do.
    EXPECT_EQ(pull(DownlinkDataset::projects, "projects", {"id"}, round(serverTime()), c.inTransaction, 2),
              Status::failed);
    EXPECT_EQ(pageSizes_.size(), 2u) << "no page after the round stopped";
    EXPECT_EQ(storedRows(), c.rowsKept);
    const auto stored = cursor(DownlinkDataset::projects);
    ASSERT_TRUE(stored.has_value());
    // Index 199 is the last row of page one. The list also holds page two's keys even when their
    // rows were rolled back, since it is kept in memory.
    EXPECT_EQ(stored->rowId, toJsonText(Json::array({applied_[199]}))) << "still after the first page";
  }
  // Being superseded returns failed but is not logged as an error.
  EXPECT_TRUE(logs_.linesContaining("DownlinkSync").empty());
}

TEST_F(DownlinkPullTest, a_page_that_does_not_move_past_its_bound_ends_the_pull) {
  int fetches = 0;
  Json rows = Json::array();
  // A full page of 200 makes the pull ask for more, and identical rows give both answers the same
  // last key and time.
  for (int i = 0; i < 200; ++i) rows.push_back(Json{{"id", "p"}, {"updated_at", "2026-06-01T10:00:00+00:00"}});
  // A server that ignores the keyset filter answers the same page forever.
  std::function<Task<DownlinkPage<Json>>(std::optional<std::string>)> fetch =
      [&fetches, rows](std::optional<std::string>) -> Task<DownlinkPage<Json>> {
    ++fetches;
    DownlinkPage<Json> page{rows, downlinkPageFactsOf(rows, {"id"})};
    co_return page;
  };
  std::function<Task<void>(Json)> apply = [](Json) -> Task<void> { co_return; };
  EXPECT_EQ(run(sync_->pullPages<Json>(apply, DownlinkDataset::projects, fetch, {"id"}, round(serverTime()))),
            Status::failed);
  // The first page moves the cursor to "p" and is kept. The second ends on the same bound, so the
  // pull stops there and does not loop.
  EXPECT_EQ(fetches, 2);
  EXPECT_EQ(cursor(DownlinkDataset::projects)->rowId, R"(["p"])");
  EXPECT_EQ(logs_.linesContaining("DownlinkSync"),
            (Keys{"DownlinkSync pullPages \"projects\" failed: Bad state: Downlink page did not advance for projects"}));
}

TEST_F(DownlinkPullTest, a_refused_fetch_fails_the_dataset_and_its_log_line_quotes_no_server_value) {
  std::function<Task<DownlinkPage<Json>>(std::optional<std::string>)> fetch =
      [](std::optional<std::string>) -> Task<DownlinkPage<Json>> {
    throw BackendApiError(400, "PGRST100", "failed to parse filter (id.gt.\"secret-key\")", "near secret-key",
                          std::nullopt);
    // Never reached, but it makes the lambda a coroutine, so the error arrives through the awaited
    // task and not from the call itself.
    co_return DownlinkPage<Json>{};
  };
  std::function<Task<void>(Json)> apply = [](Json) -> Task<void> { co_return; };
  EXPECT_EQ(run(sync_->pullPages<Json>(apply, DownlinkDataset::ideas, fetch, {"id"}, round(serverTime()))),
            Status::failed);
  EXPECT_FALSE(cursor(DownlinkDataset::ideas).has_value());
  // Only the HTTP status and the error code appear; the message and the detail, which both hold
  // the key text, are left out.
  EXPECT_EQ(logs_.linesContaining("DownlinkSync"),
            (Keys{"DownlinkSync pullPages \"ideas\" failed: BackendApiError: HTTP 400 (PGRST100)"}));
}

// The devices dataset as the account's device stage reads it: the list
// with records changed since the bound and stubs for the others.
class DownlinkSnapshotTest : public DownlinkPullTest {
 protected:
  // The address must be built as in `SetUp`, so that this separate client signs in to the same
  // account and its device appears in that account's list.
  void reportDevice(const std::string& installationId) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string email = std::string(test->name()) + "@example.com";
    auto device = newClient();
    run(device->signInWithOtp(email, true));
    run(device->verifyOtp(email, backend_->lastCode(email)));
    run(device->rpc("report_device", Json{{"device_installation_id", installationId}, {"device_name", installationId},
                                          {"device_platform", "linux"}}));
  }

  // Unlike `pull`, this fetches the whole list in one call and stores it itself. The since bound
  // only decides which devices come with their full record.
  Status pullDevices(const DownlinkRound& round) {
    auto client = client_;
    auto database = database_;
    std::function<Task<bool>(std::optional<std::string>)> fetch =
        [this, client, database](std::optional<std::string> since) -> Task<bool> {
      sinces_.push_back(since);
      // Without a bound the parameter is an explicit JSON null.
      Json params = Json{{"p_since", since ? Json(*since) : Json()}};
      const Json records = co_await client->rpc("list_account_devices_downlink", std::move(params));
      std::set<std::string> keep;
      std::vector<Json> changed;
      fullRecords_.clear();
      for (const auto& record : records) {
        // Every listed device goes into `keep`, stubs included, while only full records reach
        // `changed`. A stub thus still marks its device as present.
        keep.insert(record["installation_id"].get<std::string>());
        if (record.contains("downlink_stub")) continue;
        fullRecords_.insert(record["installation_id"].get<std::string>());
        changed.push_back(record);
      }
      co_await database->reconcileDevices(std::move(keep), std::move(changed), false);
      co_return true;
    };
    return run(sync_->pullSnapshot(fetch, round));
  }

  std::vector<std::optional<std::string>> sinces_;
  std::set<std::string> fullRecords_;
};

TEST_F(DownlinkSnapshotTest, the_devices_snapshot_reads_again_from_30s_before_its_cursor) {
  reportDevice("desk");
  // Puts the desk's report a minute before the laptop's, outside the 30 s overlap that the second
  // pull will use.
  moveServerClock(seconds(60));
  reportDevice("laptop");
  const Instant first = serverTime();
  EXPECT_EQ(pullDevices(round(first)), Status::ok);
  EXPECT_EQ(sinces_, (std::vector<std::optional<std::string>>{std::nullopt}));
  EXPECT_EQ(fullRecords_, (std::set<std::string>{"desk", "laptop"}));
  ASSERT_TRUE(cursor(DownlinkDataset::devices).has_value());
  EXPECT_EQ(cursor(DownlinkDataset::devices)->updatedAt, first.toIso8601());
  EXPECT_EQ(cursor(DownlinkDataset::devices)->rowId, "[]");
  EXPECT_EQ(run(database_->currentDevices()).size(), 2u);

  // Only the laptop changed within the 30 s before the cursor.
  const Instant second = serverTime();
  EXPECT_EQ(pullDevices(round(second)), Status::ok);
  EXPECT_EQ(sinces_.back(), (first - seconds(30)).toIso8601());
  EXPECT_EQ(fullRecords_, (std::set<std::string>{"laptop"}));
  EXPECT_EQ(cursor(DownlinkDataset::devices)->updatedAt, second.toIso8601());

  // Without server time, or superseded while fetching, the cursor stays.
  EXPECT_EQ(pullDevices(round(std::nullopt)), Status::ok);
  // `round` reads this flag through its callback, so the next round is already superseded when it
  // starts.
  current_ = false;
  EXPECT_EQ(pullDevices(round(serverTime())), Status::failed);
  EXPECT_EQ(cursor(DownlinkDataset::devices)->updatedAt, second.toIso8601());
  EXPECT_TRUE(logs_.linesContaining("DownlinkSync").empty());
}

TEST_F(DownlinkSnapshotTest, after_sign_in_a_round_runs_against_the_backend_and_logs_its_outcome) {
  reportDevice("desk");
  // `SetUp` left the account signed in. Signing out first makes the later sign-in a change of
  // profile, which is what starts a cold-start round.
  run(client_->signOut(SignOutScope::local));
  runUntilIdle();
  EXPECT_FALSE(sync_->profileId().has_value());
  sync_->registerStage("devices", [this](DownlinkRound round) -> Task<void> {
    std::function<Task<bool>(std::optional<std::string>)> fetch =
        [client = client_, database = database_](std::optional<std::string>) -> Task<bool> {
      const Json records = co_await client->rpc("list_account_devices", Json::object());
      std::vector<Json> all(records.begin(), records.end());
      // The full list comes without stubs here, so all records are handed over as changed and no
      // ids are listed to keep.
      co_await database->reconcileDevices({}, std::move(all), false);
      co_return true;
    };
    const Status status = co_await sync_->pullSnapshot(std::move(fetch), round);
    // `pullSnapshot` only returns its status; the stage has to report it for the dataset to appear
    // in the round's log line.
    round.report(DownlinkDataset::devices, status);
  });

  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string email = std::string(test->name()) + "@example.com";
  run(client_->signInWithOtp(email, true));
  run(client_->verifyOtp(email, backend_->lastCode(email)));
  // The sign-in can return before the round is over, so the test waits for the log line that
  // closes it.
  ASSERT_TRUE(runUntil([&] { return !logs_.linesContaining("DownlinkSync round").empty(); }));
  EXPECT_EQ(sync_->profileId(), userId_);
  EXPECT_EQ(logs_.linesContaining("DownlinkSync"), (Keys{"DownlinkSync round coldStart: devices=ok"}));
  EXPECT_EQ(run(database_->currentDevices()).size(), 1u);
  EXPECT_TRUE(cursor(DownlinkDataset::devices).has_value());
}

}  // namespace
}  // namespace vessa
