/*
 * Drives the launch defaults notifier against a real database and config store in a temporary
 * folder, with the account played by two in-memory overrides. An edit changes the state at once,
 * then goes through a queue of mirror writes, and after a delay a push carries the mirror row to
 * answerUpload(), whose reply is written back to that row. The tests wait on mirrorWrites() to
 * look at a row before its push, and on waitUntilAcknowledged() to look at it afterwards. Time
 * moves through advance(), so stamps and delays can be compared exactly.
 */
#include "state/launcher/new_session_defaults_store.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "core/async/stream.h"
#include "data/preferences/config_store.h"
#include "database/app_database.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/sync/downlink_sync.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"

namespace vessa {
namespace {

constexpr char kUser[] = "user-1";

// The parse result is dereferenced unchecked, so the text has to be valid ISO 8601.
Instant at(const char* text) { return *Instant::parseIso8601(text); }

TEST(NextLocalWriteTime, is_now_unless_that_is_not_after_the_last_write) {
  struct Case {
    const char* name;
    std::optional<Instant> last;
    Instant now;
    Instant expected;
  };
  const Instant noon = at("2026-03-01T12:00:00.000000Z");
  // When now is not later than the last write, the result is the last write plus one microsecond:
  // with the last at 12:00:00 and the clock back at 11:00:00, it is 12:00:00.000001. Stamps
  // therefore keep rising even when the clock does not.
  const Case cases[] = {
      {"first write", std::nullopt, noon, noon},
      {"clock moved on", noon, noon + seconds(2), noon + seconds(2)},
      {"same microsecond", noon, noon, noon + microseconds(1)},
      {"clock set back", noon, noon - hours(1), noon + microseconds(1)},
  };
  for (const auto& c : cases) {
    const Instant got = nextLocalWriteTime(c.last, c.now);
    EXPECT_EQ(got.microsecondsSinceEpoch(), c.expected.microsecondsSinceEpoch()) << c.name;
    // The comparison above looks at the epoch count alone and would miss a result that had lost
    // its UTC kind.
    EXPECT_TRUE(got.isUtc()) << c.name;
  }
}

// One computer with its database and preferences in a folder of its own,
// the signed-in user given by the test, and an account that answers
// uploads and fetches in memory.
class NewSessionDefaultsStoreTest : public test::LoopTest {
 protected:
  // The arrival time is monotonic, so it can be subtracted from a time taken with now() to measure
  // the push delay.
  struct Upload {
    NewSessionDefaultsRow row;
    MonoTime at;
  };

  void SetUp() override {
    container_ = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
        test::pathsInsideOverride(dir_), test::databaseInsideOverride(dir_),
        authUserProvider.overrideWith([this](Ref) { return users_.stream(); }),
        // No rounds of its own: the tests call the round's steps.
        downlinkSyncProvider.overrideWith([](Ref ref) { return std::make_shared<DownlinkSync>(ref); }),
        newSessionDefaultsUploaderProvider.overrideWithValue(
            std::make_shared<const NewSessionDefaultsUploader>([this](NewSessionDefaultsRow row) {
              return answerUpload(std::move(row));
            })),
        newSessionDefaultsFetcherProvider.overrideWithValue(std::make_shared<const NewSessionDefaultsFetcher>(
            [this](std::string) -> Task<std::optional<Json>> { co_return accountRow_; }))});
  }
  void TearDown() override {
    // The container goes first because its overrides call into the fixture. The loop then runs
    // until no external work is left, while the temporary folder still exists.
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }

  // Plays the account's side of a push. A version 0 row is a seed and is turned down with nullopt
  // once the account has a row; other versions overwrite whatever is there. The payload arrives as
  // text and is stored as parsed JSON, the form the fetcher hands out.
  Task<std::optional<Json>> answerUpload(NewSessionDefaultsRow row) {
    uploads_.push_back({row, clock().monotonicNow()});
    if (row.version == 0 && accountRow_) co_return std::nullopt;
    const std::string stamp = serverStamp_.value_or(clock().now().toUtc()).toIso8601();
    accountRow_ = Json{{"user_id", row.userId}, {"payload", Json::parse(row.payload)}, {"version", row.version},
                       {"updated_at", stamp}};
    co_return accountRow_;
  }

  std::shared_ptr<NewSessionDefaultsNotifier> notifier() {
    return container_->read(newSessionDefaultsProvider.notifier());
  }
  NewSessionDefaults state() { return *container_->read(newSessionDefaultsProvider); }
  bool loaded() { return *container_->read(newSessionDefaultsLoadedProvider); }
  AppDatabase& database() { return *container_->read(databaseProvider); }
  ConfigStore& config() { return *container_->read(configStoreProvider); }
  std::optional<NewSessionDefaultsRow> mirror() { return run(database().newSessionDefaultsRow(kUser)); }

  // Loaded and following the signed-in user.
  void startSignedIn() {
    // Creates the notifier before the user appears, so it sees the sign-in happen.
    notifier();
    users_.add(AuthUser{kUser});
    await(notifier()->initialLoad());
    // The end of the first load does not by itself show that the user is being followed, and edits
    // made earlier would not be stored under kUser. A failed ASSERT here leaves this helper only;
    // the test itself runs on.
    ASSERT_TRUE(runUntil([&] { return notifier()->currentUserId() == kUser; }));
  }
  static NewSessionDefaults withCodexModel(std::string model) {
    NewSessionDefaults defaults;
    defaults.codexModel = std::move(model);
    return defaults;
  }
  void edit(const std::string& codexModel) { notifier()->update(withCodexModel(codexModel)); }
  // Needs a stored row, a cleared pending flag and no armed push timer. Checking the flag alone
  // could end the wait with another push still to come.
  void waitUntilAcknowledged() {
    ASSERT_TRUE(runUntil([&] {
      const auto row = mirror();
      return row && !row->localPendingCloudSync && !notifier()->pushScheduled();
    }));
  }

  test::LogCapture log_;
  test::TempDir dir_;
  StreamController<std::optional<AuthUser>> users_;
  std::unique_ptr<ProviderContainer> container_;
  std::vector<Upload> uploads_;
  // Empty until the first upload, which makes the fetcher report an account without defaults.
  std::optional<Json> accountRow_;
  // The backend's clock when it is not this computer's.
  std::optional<Instant> serverStamp_;
};

TEST_F(NewSessionDefaultsStoreTest, two_edits_within_a_second_go_up_as_one_push_of_the_later_record) {
  startSignedIn();
  edit("gpt-first");
  advance(milliseconds(600));
  edit("gpt-second");
  // A timer still counting from the first edit would fire 600 ms too early when measured from
  // here.
  const MonoTime secondEdit = now();
  waitUntilAcknowledged();
  // Leaves time for a surplus second push to show up before the uploads are counted.
  advance(seconds(5));

  ASSERT_EQ(uploads_.size(), 1u);
  EXPECT_GE(uploads_[0].at - secondEdit, NewSessionDefaultsNotifier::kPushDelay) << "the timer restarts per edit";
  EXPECT_EQ(decodeStoredNewSessionDefaults(uploads_[0].row.payload).codexModel, "gpt-second");
  EXPECT_EQ(uploads_[0].row.version, 2) << "each local write raises the version";
  EXPECT_EQ(mirror()->updatedAt, accountRow_->at("updated_at").get<std::string>()) << "the server's time is kept";
  EXPECT_EQ(run(config().loadNewSessionDefaults()).codexModel, "gpt-second");
}

TEST_F(NewSessionDefaultsStoreTest, mirror_writes_in_the_same_microsecond_are_stamped_one_microsecond_apart) {
  startSignedIn();
  edit("gpt-first");
  // Waiting without advance() lets the first write finish while the clock stands still. The second
  // write then finds now equal to the last stamp and has to step past it.
  await(notifier()->mirrorWrites());
  const Instant first = *Instant::parseIso8601(mirror()->updatedAt);
  edit("gpt-second");
  await(notifier()->mirrorWrites());
  const Instant second = *Instant::parseIso8601(mirror()->updatedAt);
  EXPECT_EQ(second - first, microseconds(1));
  EXPECT_EQ(decodeStoredNewSessionDefaults(mirror()->payload).codexModel, "gpt-second");
}

TEST_F(NewSessionDefaultsStoreTest, a_failed_mirror_write_does_not_stop_the_writes_queued_after_it) {
  startSignedIn();
  // The trigger aborts an insert by its payload text, so the first queued write fails inside the
  // database and the next one goes through.
  run(database().store().executeScript(
      "CREATE TRIGGER refuse_defaults BEFORE INSERT ON new_session_defaults WHEN NEW.payload LIKE '%refused-model%' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
  edit("refused-model");
  edit("kept-model");
  await(notifier()->mirrorWrites());

  const auto row = mirror();
  ASSERT_TRUE(row);
  EXPECT_EQ(decodeStoredNewSessionDefaults(row->payload).codexModel, "kept-model");
  // Two edits but version 1: the number continues from the stored row, not from the count of
  // edits.
  EXPECT_EQ(row->version, 1) << "the refused write stored nothing";
  waitUntilAcknowledged();
  ASSERT_EQ(uploads_.size(), 1u);
  EXPECT_EQ(decodeStoredNewSessionDefaults(uploads_[0].row.payload).codexModel, "kept-model");
  EXPECT_EQ(state().codexModel, "kept-model");
}

TEST_F(NewSessionDefaultsStoreTest, an_edit_during_the_first_load_survives_it_and_is_written_as_a_normal_write) {
  // Saved before the notifier exists, so the load finds an older choice that could overwrite the
  // edit.
  run(config().saveNewSessionDefaults(withCodexModel("from-this-device")));
  notifier();
  edit("edited-while-loading");
  EXPECT_FALSE(loaded());
  users_.add(AuthUser{kUser});
  await(notifier()->initialLoad());

  EXPECT_TRUE(loaded());
  EXPECT_EQ(state().codexModel, "edited-while-loading") << "the loaded device copy does not replace the edit";
  await(notifier()->mirrorWrites());
  const auto row = mirror();
  ASSERT_TRUE(row);
  // The difference matters at the account, where a version 0 row gives way to an existing one and
  // a version 1 row does not.
  EXPECT_EQ(row->version, 1) << "not a seed, which would be version 0";
  EXPECT_TRUE(row->localPendingCloudSync);
  EXPECT_EQ(decodeStoredNewSessionDefaults(row->payload).codexModel, "edited-while-loading");
  waitUntilAcknowledged();
  EXPECT_EQ(run(config().loadNewSessionDefaults()).codexModel, "edited-while-loading");
}

TEST_F(NewSessionDefaultsStoreTest, a_server_row_not_after_the_last_local_write_is_ignored_even_when_newer_than_the_mirror) {
  startSignedIn();
  edit("local-choice");
  await(notifier()->mirrorWrites());
  const Instant localWrite = *Instant::parseIso8601(mirror()->updatedAt);
  // The backend's clock runs behind this computer's.
  serverStamp_ = localWrite - seconds(10);
  waitUntilAcknowledged();
  ASSERT_EQ(*Instant::parseIso8601(mirror()->updatedAt), localWrite - seconds(10));

  struct Case {
    const char* name;
    Duration afterLocalWrite;
    bool taken;
  };
  // A row at T-5s beats the mirror's T-10s but not the edit at T, and a tie at T also goes to the
  // edit. The accepted row comes last because it replaces the local choice that the refused ones
  // are tested against.
  const Case cases[] = {
      {"before the local write, after the mirror", -seconds(5), false},
      {"at the local write", Duration(0), false},
      {"after the local write", seconds(1), true},
  };
  for (const auto& c : cases) {
    // A model name of its own per case shows whether this very row reached the state, the mirror
    // and the device copy.
    const std::string model = std::string("server ") + c.name;
    Json row{{"user_id", kUser},
             {"payload", withCodexModel(model).toJson()},
             {"version", 7},
             {"updated_at", (localWrite + c.afterLocalWrite).toIso8601()}};
    run(notifier()->applyCloudRows(kUser, {row}));
    EXPECT_EQ(state().codexModel == model, c.taken) << c.name;
    EXPECT_EQ(decodeStoredNewSessionDefaults(mirror()->payload).codexModel == model, c.taken) << c.name;
    EXPECT_EQ(run(config().loadNewSessionDefaults()).codexModel == model, c.taken) << c.name;
  }
  EXPECT_FALSE(mirror()->localPendingCloudSync) << "a received row is not sent back";
}

TEST_F(NewSessionDefaultsStoreTest, choices_that_change_nothing_write_nothing) {
  startSignedIn();
  NewSessionDefaults start;
  start.recentKinds = {NewSessionKind::codex, NewSessionKind::pi};
  start.codexModel = "gpt-kept";
  notifier()->update(start);
  await(notifier()->mirrorWrites());
  const std::int64_t version = mirror()->version;

  // None of these three is a change: a terminal is not kept among the recent kinds, an empty model
  // without explicitChoice is not a choice, and the last repeats the model already set.
  notifier()->markKindUsed(NewSessionKind::terminal);
  notifier()->applyBrandSelection(AgentBrand::codex, {.model = ""});
  notifier()->applyBrandSelection(AgentBrand::codex, {.model = "gpt-kept"});
  await(notifier()->mirrorWrites());
  EXPECT_EQ(mirror()->version, version);
  EXPECT_EQ(state(), start);

  // Moves pi to the front without duplicating it: {codex, pi} becomes {pi, codex}.
  notifier()->markKindUsed(NewSessionKind::pi);
  notifier()->applyBrandSelection(AgentBrand::codex, {.model = "", .explicitChoice = true});
  await(notifier()->mirrorWrites());
  EXPECT_EQ(state().recentKinds, (std::vector<NewSessionKind>{NewSessionKind::pi, NewSessionKind::codex}));
  EXPECT_EQ(state().codexModel, "") << "an explicit empty model means the CLI's default";
  // One version step for each of the two calls that changed something.
  EXPECT_EQ(mirror()->version, version + 2);
}

}  // namespace
}  // namespace vessa
