// The release catalogue stage against the local backend program, whose
// catalogue is what its operator file lists.
#include "state/host_setup/app_release_sync.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/backend_client/supabase_client.h"
#include "config/backend_client/supabase_http_client.h"
#include "config/backend_client/supabase_inner_client_io.h"
#include "config/backend_client/supabase_route.h"
#include "config/backend_client/supabase_runtime.h"
#include "core/base/errors.h"
#include "core/base/instant.h"
#include "database/app_database.h"
#include "state/app_core/core_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/sync/downlink_sync.h"
#include "support/backend_process.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "test_paths.h"

namespace vessa {
namespace {

using Lines = std::vector<std::string>;

// The real client, noting every table read.
class ReadNotingClient final : public BackendClient {
 public:
  // Shares the client instead of making its own, so a sign-in done directly on that client is also
  // seen through this wrapper.
  explicit ReadNotingClient(std::shared_ptr<SupabaseClient> real) : real_(std::move(real)) {}

  std::optional<AuthSession> currentSession() const override { return real_->currentSession(); }
  Stream<AuthState> authStateChanges() override { return real_->authStateChanges(); }
  Task<Json> rpc(std::string function, Json params) override { return real_->rpc(std::move(function), std::move(params)); }
  Task<Json> selectRows(TableSelect select) override {
    // Copied before the next line moves the select away, and noted whether or not the read then
    // succeeds.
    selects.push_back(select);
    return real_->selectRows(std::move(select));
  }

  std::vector<TableSelect> selects;

 private:
  std::shared_ptr<SupabaseClient> real_;
};

// A catalogue row with the optional fields null, which tests overwrite as needed. Build 265 gives
// version "1.12.265". It has no updated_at; a test that feeds rows straight to the parser must add
// one.
Json release(const std::string& id, const std::string& channel, std::int64_t build) {
  return Json{{"id", id},
              {"platform", "linux"},
              {"channel", channel},
              {"version", "1.12." + std::to_string(build)},
              {"build_number", build},
              {"min_supported_build", nullptr},
              {"release_notes", "Notes of " + std::to_string(build)},
              {"release_url", "https://example.com/vessalink_" + std::to_string(build) + ".deb"},
              {"macos_ed_signature", nullptr},
              {"published_at", "2026-12-01T10:00:00Z"}};
}

// `count` releases of one build, each on a channel of its own so that the
// local table keeps them all; one seeding gives them one updated_at, so
// the ids order them.
Json releasesOnOwnChannels(int count) {
  Json releases = Json::array();
  for (int i = 0; i < count; ++i) {
    const std::string number = std::to_string(i);
    // Pads to three digits, so 7 becomes "r007" and 200 "r200", and the order of the texts is the
    // order of the numbers. This holds for up to 1000 releases; a fourth digit would make the
    // subtraction wrap around.
    const std::string id = "r" + std::string(3 - number.size(), '0') + number;
    releases.push_back(release(id, "channel-" + id, 265));
  }
  return releases;
}

// Gives the value of the first filter with that name, or nothing when the read had none.
std::optional<std::string> filterOf(const TableSelect& select, const std::string& name) {
  for (const auto& [key, value] : select.filters) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// What the backend cannot send but another server might: each fails the
// page before anything is written.
TEST(AppReleasesFromBackendRows, a_missing_required_key_or_a_value_of_another_type_fails_the_page) {
  Json good = release("a", "production", 265);
  good["updated_at"] = "2026-12-01T10:00:00+00:00";
  // The unchanged row has to parse, or the failures below would prove nothing about the changes.
  ASSERT_EQ(appReleasesFromBackendRows(Json::array({good})).size(), 1u);

  // None: the key is left out.
  const std::vector<std::pair<const char*, std::optional<Json>>> changes = {
      {"platform", std::nullopt},
      {"build_number", "265"},
      {"build_number", 265.0},
      {"min_supported_build", "250"},
      {"release_notes", 7},
      {"published_at", 1767261600},
      {"updated_at", Json()},
  };
  // Each bad row follows a good one, so one fault is seen to refuse the whole page. A number of
  // the right value but the wrong type fails too, as 265.0 does. Null is accepted for
  // min_supported_build, as the good row shows, but not for updated_at.
  for (const auto& [key, value] : changes) {
    Json row = good;
    if (value) {
      row[key] = *value;
    } else {
      row.erase(key);
    }
    EXPECT_THROW(appReleasesFromBackendRows(Json::array({good, row})), FormatError)
        << key << " " << (value ? toJsonText(*value) : "left out");
  }
  // An element that is no object at all fails in the same way.
  EXPECT_THROW(appReleasesFromBackendRows(Json::array({good, "a"})), FormatError);
}

// Joins a backend process, the app's real client and a container with a database in a temporary
// directory. A test seeds the catalogue first, then calls signInAndPull, which sets client_,
// container_ and userId_; the helpers that read the database, the cursor or the noted selects
// depend on that.
class AppReleaseSyncTest : public test::LoopTest {
 protected:
  // Tokens expire by the backend's clock, which is the real one.
  void SetUp() override { matchRealWallClock(); }
  // Drops the container first, then lets work outside the loop finish before the members it may
  // use are destroyed.
  void TearDown() override {
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }

  // The backend starts again with `releases` as its catalogue.
  void seedCatalogue(const Json& releases) {
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before the backend starts again and reads it.
    std::ofstream(std::filesystem::path(backend_.dataDir()) / "app_releases.json") << toJsonText(releases);
    backend_.restart();
  }
  // A value the backend's own checks would refuse, written past them.
  void corruptBackendRow(const std::string& sql) {
    sqlite3* db = nullptr;
    const std::string file = backend_.dataDir() + "/backend.sqlite3";
    // Opened without the create flag, so a wrong path fails here instead of leaving a new, empty
    // database.
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // The backend process uses the same file, so a lock it holds is waited for, up to five
    // seconds, instead of failing the statement at once.
    sqlite3_busy_timeout(db, 5000);
    char* error = nullptr;
    const int status = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // The text is copied before it is freed, and the status is asserted after the close, so a
    // failing statement does not leave the database open.
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(status, SQLITE_OK) << message;
  }

  // A signed-in app with the stage kept, after the round its sign-in starts.
  void signInAndPull() {
    auto routes = std::make_shared<SupabaseRouteState>(backend_.url(), backend_.proxyUrl());
    auto real = std::make_shared<SupabaseClient>(
        SupabaseClientConfig{backend_.url(), backend_.publishableKey()},
        std::make_shared<SupabaseFallbackClient>(routes, createSupabaseInnerClient()), SupabaseAuthStorageOptions{});
    client_ = std::make_shared<ReadNotingClient>(real);
    std::vector<ProviderOverride> overrides;
    // The app gets the noting wrapper, while the sign-in below uses the client inside it. The
    // reads of the app are therefore noted, and both sides share one session.
    overrides.push_back(backendClientProvider.overrideWithValue(SupabaseRuntime::startedWith(client_)));
    overrides.push_back(test::pathsInsideOverride(dir_));
    overrides.push_back(test::databaseInsideOverride(dir_));
    container_ = std::make_unique<ProviderContainer>(std::move(overrides));
    // Listening starts before the sign-in, so that the stage is in place when the first round
    // begins.
    keep_ = container_->listen(appReleaseSyncProvider, [](const auto&, const auto&) {});

    const std::string email = "releases@example.com";
    run(real->signInWithOtp(email, true));
    userId_ = run(real->verifyOtp(email, backend_.lastCode(email))).userId;
    // The round's line carries the result of each dataset, so once it appears the pull has ended,
    // well or badly.
    ASSERT_TRUE(runUntil([&] { return !roundLines().empty(); }));
  }
  // Needs signInAndPull first. It waits for the requested round, so its line and rows can be
  // checked right after.
  void pullAgain() {
    auto sync = container_->read(downlinkSyncProvider);
    run(sync->request(DownlinkReason::manual));
  }

  std::shared_ptr<AppDatabase> database() { return container_->read(databaseProvider); }
  std::vector<AppReleaseRow> localReleases() {
    // Ordered by id, so that tests can pick rows by index and take the last one.
    return run(database()->store().select(database()->appReleases(), Query{.orderBy = "id ASC"}));
  }
  std::vector<std::string> localIds() {
    std::vector<std::string> ids;
    for (const auto& row : localReleases()) ids.push_back(row.id);
    return ids;
  }
  // The cursor is kept per dataset and user, so this finds nothing before the sign-in has set
  // userId_.
  std::optional<DownlinkCursorRow> cursor() { return run(database()->downlinkCursor("appReleases", userId_)); }
  Lines roundLines() const { return logs_.linesContaining("DownlinkSync round"); }
  // Picks out the catalogue's reads, so that reads of other tables do not upset the counts.
  std::vector<TableSelect> catalogueReads() const {
    std::vector<TableSelect> reads;
    for (const auto& select : client_->selects) {
      if (select.table == "app_releases") reads.push_back(select);
    }
    return reads;
  }

  test::LogCapture logs_;
  test::BackendProcess backend_{VESSA_BACKEND_BINARY};
  test::TempDir dir_;
  std::shared_ptr<ReadNotingClient> client_;
  std::unique_ptr<ProviderContainer> container_;
  ProviderSubscription keep_;
  std::string userId_;
};

TEST_F(AppReleaseSyncTest, a_full_page_is_followed_by_a_read_after_its_last_row_and_every_release_arrives) {
  // One more than the page limit of 200: r000 to r199 fill the first page, and r200 comes alone in
  // the second, which is short and ends the pull.
  seedCatalogue(releasesOnOwnChannels(201));
  signInAndPull();

  EXPECT_EQ(roundLines(), (Lines{"DownlinkSync round coldStart: appReleases=ok"}));
  const auto reads = catalogueReads();
  ASSERT_EQ(reads.size(), 2u);
  for (const auto& read : reads) {
    EXPECT_TRUE(read.columns.empty()) << "every column";
    EXPECT_EQ(read.order, (std::vector<std::string>{"updated_at.asc.nullslast", "id.asc.nullslast"}));
    EXPECT_EQ(read.limit, 200);
    const auto upper = filterOf(read, "updated_at");
    // Every read has an upper time bound. The four characters of "lte." are cut off before the
    // rest is parsed as a time.
    ASSERT_TRUE(upper && upper->starts_with("lte.")) << upper.value_or("no upper bound");
    EXPECT_TRUE(Instant::parseIso8601(upper->substr(4)).has_value()) << *upper;
    for (const auto& [name, value] : read.filters) {
      EXPECT_TRUE(name == "or" || name == "updated_at") << "the catalogue is every account's: " << name;
    }
  }
  // The first pull has no earlier position, so its first read starts without a lower bound; the
  // second continues after the last row it was given.
  EXPECT_FALSE(filterOf(reads[0], "or").has_value());
  const auto after = filterOf(reads[1], "or");
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(after->starts_with("(updated_at.gt.\"")) << *after;
  // All rows share one updated_at, so the time alone could not move past the first page. The id as
  // second key is what leads from r199 to r200.
  EXPECT_NE(after->find("id.gt.\"r199\""), std::string::npos) << *after;

  EXPECT_EQ(localReleases().size(), 201u);
  ASSERT_TRUE(cursor().has_value());
  EXPECT_EQ(cursor()->rowId, "[]") << "a short page ends the pull at the round's time";
  // The stored time is, character for character, the upper bound the last read was sent with.
  EXPECT_EQ("lte." + cursor()->updatedAt, filterOf(reads[1], "updated_at"));
}

TEST_F(AppReleaseSyncTest, of_two_releases_of_one_platform_and_channel_the_later_in_the_page_is_kept_whole) {
  Json releases = Json::array();
  Json later = release("linux-b", "production", 266);
  later["min_supported_build"] = 250;
  later["macos_ed_signature"] = "signature";
  later["release_notes"] = "Faster start\nFewer prompts";
  // Listed first: the page, ordered by id at one updated_at, decides.
  releases.push_back(later);
  // In page order linux-a comes before linux-b. Both are linux and production, so the later one
  // takes the place of the earlier, and with the beta release two rows remain.
  releases.push_back(release("linux-a", "production", 265));
  Json beta = release("linux-beta", "beta", 267);
  beta["release_notes"] = nullptr;
  releases.push_back(beta);
  seedCatalogue(releases);
  signInAndPull();

  EXPECT_EQ(roundLines(), (Lines{"DownlinkSync round coldStart: appReleases=ok"}));
  const auto rows = localReleases();
  ASSERT_EQ(rows.size(), 2u);
  // Sorting by id puts "linux-b" before "linux-beta", since a text comes before a longer one that
  // begins with it.
  const AppReleaseRow& kept = rows[0];
  EXPECT_EQ(kept.id, "linux-b");
  EXPECT_EQ(kept.platform, "linux");
  EXPECT_EQ(kept.channel, "production");
  EXPECT_EQ(kept.version, "1.12.266");
  EXPECT_EQ(kept.buildNumber, 266);
  EXPECT_EQ(kept.minSupportedBuild, 250);
  EXPECT_EQ(kept.releaseNotes, "Faster start\nFewer prompts");
  EXPECT_EQ(kept.releaseUrl, "https://example.com/vessalink_266.deb");
  EXPECT_EQ(kept.macosEdSignature, "signature");
  // Compared as instants, because the same time may be written in more than one way, such as with
  // Z or +00:00.
  EXPECT_EQ(Instant::parseIso8601(kept.publishedAt), Instant::parseIso8601("2026-12-01T10:00:00Z")) << kept.publishedAt;
  EXPECT_TRUE(Instant::parseIso8601(kept.updatedAt).has_value()) << kept.updatedAt;
  EXPECT_EQ(rows[1].id, "linux-beta");
  // Null in the catalogue arrives as no value, not as 0 or an empty text.
  EXPECT_EQ(rows[1].minSupportedBuild, std::nullopt);
  EXPECT_EQ(rows[1].releaseNotes, std::nullopt);
}

TEST_F(AppReleaseSyncTest, a_wrong_typed_release_fails_the_dataset_keeps_the_pages_before_it_and_the_next_round_retries) {
  seedCatalogue(releasesOnOwnChannels(201));
  // Comes after the seeding, which provides the row, and before the sign-in, whose round reads it.
  // r200 is alone on the second page, so the first page is sound.
  corruptBackendRow("UPDATE app_releases SET build_number = 'two hundred' WHERE id = 'r200'");
  signInAndPull();

  EXPECT_EQ(roundLines(), (Lines{"DownlinkSync round coldStart: appReleases=failed"}));
  const auto failures = logs_.linesContaining("DownlinkSync pullPages");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_TRUE(failures[0].starts_with("DownlinkSync pullPages \"appReleases\" failed: ")) << failures[0];
  // The message names the field at fault but leaves out what the field held.
  EXPECT_NE(failures[0].find("build_number"), std::string::npos) << failures[0];
  EXPECT_EQ(failures[0].find("two hundred"), std::string::npos) << "no server value in the log";
  const auto ids = localIds();
  ASSERT_EQ(ids.size(), 200u) << "the first page stays";
  EXPECT_EQ(ids.back(), "r199");
  ASSERT_TRUE(cursor().has_value());
  // An id here marks a pull that stopped after that row, whereas "[]" stands for one that reached
  // its end. Each page written moves the cursor, so the failure of the second leaves it at the end
  // of the first.
  EXPECT_EQ(cursor()->rowId, R"(["r199"])");

  corruptBackendRow("UPDATE app_releases SET build_number = 265 WHERE id = 'r200'");
  pullAgain();
  // The line of the failed round is still in the capture, so the last one is taken.
  EXPECT_EQ(roundLines().back(), "DownlinkSync round manual: appReleases=ok");
  // The 200 rows already kept and the repaired r200 make 201.
  EXPECT_EQ(localIds().size(), 201u);
}

}  // namespace
}  // namespace vessa
