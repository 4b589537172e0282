/*
 * Follows ideas from one computer through its outbox to the account and on to another computer.
 * Each test signs computers in, saves or edits on one, and runs the clock until the rows show the
 * expected version. What was sent is read from the noting client, what the account holds from the
 * backend, and what a computer knows from its own database. Together they cover sealing, locked
 * rows, version conflicts, the sync limit, retries and notices.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/devices/semantic_key.h"
#include "domain/projects/idea_content.h"
#include "l10n/gen/app_localizations.h"
#include "services/devices/semantic_key_cache.h"
#include "services/devices/semantic_key_file.h"
#include "state/connection/bootstrap_pulls.h"
#include "state/device_keys/device_key_providers.h"
#include "state/navigation_sync/navigation_remote_sync.h"
#include "state/projects/ideas_outbox.h"
#include "state/projects/ideas_store.h"
#include "state/projects/ideas_strip_model.h"
#include "state/settings/device_preferences.h"
#include "../devices/account_devices_fixture.h"

namespace vessa {
namespace {

// Computers of one account with their navigation sync running against the
// local backend. Ideas are saved on "a" in a project of this computer, so
// its own semantic key seals them; another computer opens them only with a
// copy of that key, as the host pull leaves it in its cache.
class CrossDeviceIdeasTest : public test::AccountComputersTest {
 protected:
  static constexpr char kProject[] = "4f1c2d3e-5a6b-4c7d-8e9f-0a1b2c3d4e5f";

  // A computer with its own semantic key file, signed in.
  test::AccountComputer& signedIn(const std::string& label) {
    // A folder per computer gives each its own key. The fixture holds it, so it is still there
    // after this call returns.
    keyHomes_.push_back(std::make_unique<test::TempDir>());
    auto& computer = startComputer(label, std::nullopt,
                                   {ownSemanticKeyFileProvider.overrideWithValue(std::make_shared<SemanticKeyFile>(
                                       std::optional<std::string>(keyHomes_.back()->path().string())))});
    signIn(computer);
    return computer;
  }
  // Returns once the computer is at rest: subscribed, first pull done, outbox on the signed-in
  // user. Without the wait, a notice could be missed or a start-up pull taken for an effect of the
  // test. EXPECT is used because ASSERT cannot stand in a function that returns a value.
  test::AccountComputer& syncing(const std::string& label) {
    auto& computer = signedIn(label);
    auto& container = *computer.container;
    computer.watches.push_back(container.listen(devicePreferencesProvider, [](const auto&, const auto&) {}));
    computer.watches.push_back(container.listen(navigationSyncProvider, [](const auto&, const auto&) {}));
    EXPECT_TRUE(runUntil([&] {
      auto live = container.read(navigationSyncProvider);
      return live->activeUserId() == computer.userId() && live->isSubscribed() && !live->bootstrapArmed() &&
             !computer.downlink()->isRunning() && outbox(computer).currentProfile() == computer.userId();
    }));
    return computer;
  }
  SemanticKey ownKey(test::AccountComputer& computer) {
    return run(computer.container->read(ownSemanticKeyFileProvider)->ensure());
  }
  std::string keyText(test::AccountComputer& owner) { return encodeSemanticKeyJson(ownKey(owner)); }
  // Files the key under its owner's installation id, which is the keyMachineId that a sealed row
  // names. The tests call it before saving, so the other computer has the key when the row
  // arrives.
  void giveKey(test::AccountComputer& owner, test::AccountComputer& to) {
    run(to.container->read(semanticKeyCacheProvider)->write(installationId(owner), keyText(owner)));
  }
  static IdeasStore& ideas(test::AccountComputer& computer) { return *computer.container->read(ideasStoreProvider); }
  static IdeasOutbox& outbox(test::AccountComputer& computer) { return *computer.container->read(ideasOutboxProvider); }
  IdeaRow save(test::AccountComputer& computer, const std::string& text) {
    return run(ideas(computer).save(text, "local", kProject));
  }
  std::optional<IdeaRow> row(test::AccountComputer& computer, const std::string& id) {
    return run(computer.database()->ideaRow(*computer.userId(), id));
  }
  // The version check matters as much as the flag: an idea held back by the sync limit is not
  // pending either, though it was never uploaded.
  bool acknowledged(test::AccountComputer& computer, const std::string& id, std::int64_t version) {
    const auto idea = row(computer, id);
    return idea && idea->version == version && !idea->localPendingSync;
  }
  // Refused calls are in the list too, which lets the tests time the retries.
  static std::vector<test::NotingClient::Call> uploads(test::AccountComputer& computer) {
    return computer.client->callsOf("upsert_idea");
  }
  // Reads of one idea, the way a notice is followed up.
  static std::size_t noticeReads(test::AccountComputer& computer, const std::string& id) {
    // Counts selects on the ideas table that filter on exactly this id; a select with other
    // filters does not add to it.
    std::size_t reads = 0;
    for (const auto& select : computer.client->selects) {
      for (const auto& [column, value] : select.filters) {
        if (select.table == "ideas" && column == "id" && value == "eq." + id) ++reads;
      }
    }
    return reads;
  }
  // What the backend keeps on disk, its write-ahead log included.
  std::string backendBytes() {
    std::string bytes;
    for (const char* name : {"backend.sqlite3", "backend.sqlite3-wal"}) {
      // A file that cannot be opened reads as empty, so a missing log adds nothing.
      bytes += fileBytes(std::filesystem::path(backend_.dataDir()) / name);
    }
    return bytes;
  }
  // The first file below the folder whose bytes hold the text: journals and
  // any other store a program adds count, not only its known database.
  static std::optional<std::filesystem::path> fileHolding(const std::filesystem::path& dir, const std::string& text) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
      if (entry.is_regular_file() && fileBytes(entry.path()).find(text) != std::string::npos) return entry.path();
    }
    return std::nullopt;
  }
  static std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The project's ideas as the strip on that computer is given them.
  std::optional<std::vector<IdeaRow>> listed(test::AccountComputer& computer) {
    // Keeps "no value yet" apart from an empty list: the first gives nullopt.
    const auto* rows = computer.container->read(projectIdeasProvider(kProject)).valueOrNull();
    if (rows == nullptr) return std::nullopt;
    return *rows;
  }
  // Asks the backend through the real client, not the noting one whose calls the tests count and
  // refuse. If the idea is not found the check fails and a null Json is returned, so the caller
  // does not index an empty array.
  Json accountIdea(test::AccountComputer& computer, const std::string& id) {
    TableSelect select;
    select.table = "ideas";
    select.filters.emplace_back("id", "eq." + id);
    const Json rows = run(computer.real->selectRows(std::move(select)));
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? Json() : rows[0];
  }
  // Gives nullopt when the key does not fit, when the content cannot be decoded, or when it has no
  // body.
  std::optional<std::string> openedBody(const Json& sealed, const SemanticKey& key) {
    const auto opened = unsealJson(sealed, key.key);
    if (!opened) return std::nullopt;
    const auto content = decodeIdeaContent(*opened);
    return content ? content->body : std::nullopt;
  }
  void expectNotLogged(const std::string& text) {
    for (const auto& line : log_.lines()) EXPECT_EQ(line.find(text), std::string::npos) << line;
  }

  std::vector<std::unique_ptr<test::TempDir>> keyHomes_;
};

TEST_F(CrossDeviceIdeasTest, a_saved_idea_reaches_the_account_sealed_and_opens_on_a_computer_with_the_key) {
  auto& a = syncing("a");
  auto& b = syncing("b");
  giveKey(a, b);
  const std::string text = "Rewrite the billing reconciler in small steps";
  const IdeaRow idea = save(a, text);
  ASSERT_TRUE(runUntil([&] { return acknowledged(a, idea.id, 1); }));

  // The first upload of a new idea expects version 0 and is stored as version 1. The key's version
  // travels twice, beside the seal and inside it as "v", and both must agree with the key.
  const Json sent = uploads(a).at(0).params;
  EXPECT_EQ(toJsonText(sent).find("billing"), std::string::npos) << "no clear text on the wire";
  EXPECT_EQ(sent["p_sealed_key_version"], ownKey(a).version);
  EXPECT_EQ(sent["p_content_sealed"]["v"], ownKey(a).version);
  EXPECT_EQ(sent["p_key_machine_id"], installationId(a));
  EXPECT_EQ(sent["p_origin_installation_id"], installationId(a));
  EXPECT_EQ(sent["p_expected_version"], 0);
  EXPECT_EQ(sent["p_deleted_at"], nullptr);
  const Json stored = accountIdea(a, idea.id);
  EXPECT_EQ(openedBody(stored["content_sealed"], ownKey(a)), text);
  EXPECT_EQ(backendBytes().find("billing"), std::string::npos) << "the backend's file holds no clear text";
  EXPECT_EQ(row(a, idea.id)->contentSealed->find("\"v\""), std::string::npos) << "the row keeps the seal without its version";

  // Waits for the text, not just the row: b has to open the seal with the key it was given.
  ASSERT_TRUE(runUntil([&] { return row(b, idea.id) && row(b, idea.id)->body == text; }));
  EXPECT_EQ(row(b, idea.id)->title, text);
  EXPECT_EQ(row(b, idea.id)->version, 1);
  EXPECT_FALSE(row(b, idea.id)->localPendingSync) << "a received idea is not sent back";
  // Longer than the three seconds the outbox keeps between uploads, so one wrongly queued by b
  // would have shown.
  advance(seconds(5));
  EXPECT_TRUE(uploads(b).empty());
  expectNotLogged("billing");
}

TEST_F(CrossDeviceIdeasTest, an_idea_stays_locked_without_the_key_and_opens_once_it_arrives) {
  auto& a = syncing("a");
  auto& b = syncing("b");
  const std::string text = "Ask about the migration window";
  const IdeaRow idea = save(a, text);
  // Waits for the row alone, because without the key its body stays empty.
  ASSERT_TRUE(runUntil([&] { return row(b, idea.id).has_value(); }));
  const IdeaRow locked = *row(b, idea.id);
  EXPECT_EQ(locked.body, std::nullopt);
  EXPECT_EQ(locked.title, std::nullopt);
  EXPECT_TRUE(locked.contentSealed.has_value());
  EXPECT_EQ(locked.keyMachineId, installationId(a));
  // What the ideas list shows in its place, naming the computer that holds the key.
  EXPECT_EQ(lookupAppLocalizations(AppLocale{"en"})->sessionConnectUnlock("a"), "Connect to a to unlock");
  // A locked idea cannot be changed here, and the refusal comes back as a result instead of an
  // exception.
  EXPECT_EQ(run(ideas(b).setPinned(idea.id, true)), SetIdeaPinnedResult::locked);

  // The host pull stores the key and opens what it sealed.
  run(applyPulledSemanticKey(b.container->read(semanticKeyCacheProvider), b.database(), installationId(a),
                             *b.userId(), keyText(a)));
  // No waiting is needed: applying the key opens the stored rows before it finishes. Opening is
  // not an edit, so the row must not become pending.
  EXPECT_EQ(row(b, idea.id)->body, text);
  EXPECT_EQ(row(b, idea.id)->title, text);
  EXPECT_FALSE(row(b, idea.id)->localPendingSync);
}

TEST_F(CrossDeviceIdeasTest, a_computer_that_signs_in_later_pulls_the_idea_locked_and_the_backend_never_holds_its_text) {
  auto& desk = syncing("desk");
  const std::string text = "Move the nightly export onto the spare disk";
  const IdeaRow idea = save(desk, text);
  ASSERT_TRUE(runUntil([&] { return acknowledged(desk, idea.id, 1); }));
  EXPECT_EQ(row(desk, idea.id)->body, text) << "the saving computer keeps the text it can read";
  EXPECT_EQ(accountIdea(desk, idea.id)["key_machine_id"], installationId(desk));

  // Signed in after the upload, the laptop hears no notice of it: downlink rounds bring it.
  auto& laptop = syncing("laptop");
  laptop.watches.push_back(laptop.container->listen(projectIdeasProvider(kProject), [](const auto&, const auto&) {}));
  // Asks for the pull explicitly, then waits until the project's list, and not just the database,
  // shows the idea.
  pull(laptop);
  ASSERT_TRUE(runUntil([&] { return listed(laptop) && listed(laptop)->size() == 1; }));
  const IdeaRow pulled = listed(laptop)->front();
  EXPECT_EQ(pulled.id, idea.id);
  EXPECT_EQ(pulled.version, 1);
  EXPECT_FALSE(pulled.localPendingSync);
  // The laptop holds no copy of desk's key: the row keeps only the seal.
  EXPECT_EQ(pulled.body, std::nullopt);
  EXPECT_EQ(pulled.title, std::nullopt);
  EXPECT_TRUE(pulled.contentSealed.has_value());
  EXPECT_EQ(pulled.keyMachineId, installationId(desk));

  // The laptop has no host entry for desk, so its strip names the key machine by id.
  const auto texts = lookupAppLocalizations(AppLocale{"en"});
  // The strip is given the laptop's own id, so an idea sealed by desk falls among the others and
  // is shown as locked.
  IdeasStripInputs inputs;
  inputs.ideas = *listed(laptop);
  inputs.installationId = installationId(laptop);
  const auto layout = ideasStripLayout(*texts, inputs);
  ASSERT_EQ(layout.others.size(), 1u);
  const IdeaCard& card = layout.others.front();
  EXPECT_TRUE(card.locked);
  EXPECT_EQ(card.hostName, installationId(desk));
  EXPECT_EQ(card.text, texts->sessionConnectUnlock(installationId(desk)));

  // The same search finds the text in desk's own files, so its absence elsewhere means something.
  EXPECT_NE(fileHolding(desk.dir.path(), text), std::nullopt);
  EXPECT_EQ(fileHolding(backend_.dataDir(), text), std::nullopt);
  EXPECT_EQ(fileHolding(laptop.dir.path(), text), std::nullopt);
  expectNotLogged(text);
}

TEST_F(CrossDeviceIdeasTest, a_version_conflict_refetches_and_the_account_copy_wins_without_a_retry) {
  auto& a = syncing("a");
  auto& b = syncing("b");
  giveKey(a, b);
  const IdeaRow idea = save(a, "first words");
  ASSERT_TRUE(runUntil([&] { return row(b, idea.id) && row(b, idea.id)->body == "first words"; }));

  // A misses B's change: it cannot read the row the notice names.
  a.client->refused.insert("ideas");
  // The count is taken before B's edit. Once it has grown, A is known to have heard the notice and
  // tried the read, so its row still being at version 1 is the result of the refusal and not of a
  // check made too early.
  const std::size_t readsBefore = noticeReads(a, idea.id);
  run(ideas(b).updateBody("B's words", idea.id));
  ASSERT_TRUE(runUntil([&] { return acknowledged(b, idea.id, 2) && noticeReads(a, idea.id) > readsBefore; }));
  EXPECT_EQ(row(a, idea.id)->version, 1);

  // A edits on top of version 1 while the account is at 2, which is what makes the server refuse
  // the upload.
  run(ideas(a).updateBody("A's words", idea.id));
  ASSERT_TRUE(runUntil([&] { return row(a, idea.id)->localSyncError == "version_conflict"; }));
  EXPECT_EQ(row(a, idea.id)->body, "A's words") << "refused, the edit waits for the account's copy";
  // Reading is allowed again only after the refused edit was checked, as the pull replaces A's
  // words with the account's.
  a.client->refused.erase("ideas");
  pull(a);
  ASSERT_EQ(row(a, idea.id)->body, "B's words");
  const auto settled = *row(a, idea.id);
  EXPECT_EQ(settled.version, 2);
  EXPECT_FALSE(settled.localPendingSync);
  EXPECT_EQ(settled.localSyncError, std::nullopt);
  // Two in all: the first save, which expected 0, and the refused edit, which expected 1.
  EXPECT_EQ(uploads(a).size(), 2u) << "the refused upload is the last";
  EXPECT_EQ(uploads(a).back().params["p_expected_version"], 1);
  // Well past the longest back-off of 60 seconds, so a retry still planned would have gone out.
  advance(minutes(5));
  EXPECT_EQ(uploads(a).size(), 2u) << "no retry over the account's copy";
  EXPECT_EQ(openedBody(accountIdea(a, idea.id)["content_sealed"], ownKey(a)), "B's words");

  // The next change of the row goes up over the account's version.
  run(ideas(a).updateBody("A's words, again", idea.id));
  ASSERT_TRUE(runUntil([&] { return acknowledged(a, idea.id, 3); }));
  EXPECT_EQ(uploads(a).back().params["p_expected_version"], 2);
  expectNotLogged("B's words");
  expectNotLogged("A's words");
}

TEST_F(CrossDeviceIdeasTest, the_fifty_first_idea_waits_on_this_computer_until_a_synced_one_is_deleted) {
  auto& a = syncing("a");
  std::vector<IdeaRow> saved;
  for (int i = 0; i < 50; ++i) saved.push_back(save(a, "idea number " + std::to_string(i)));
  // With 50 ideas taken, this one is saved locally with the sync_limit mark and is not queued.
  const IdeaRow extra = save(a, "the one over the limit");
  EXPECT_EQ(extra.localSyncError, "sync_limit");
  EXPECT_FALSE(extra.localPendingSync);
  // All fifty must be on the account first; this also gives the extra one time to go up wrongly
  // before the next check.
  ASSERT_TRUE(runUntil([&] {
    for (const auto& idea : saved) {
      if (!acknowledged(a, idea.id, 1)) return false;
    }
    return true;
  }));
  const auto uploaded = [&](const std::string& id) {
    for (const auto& call : uploads(a)) {
      if (call.params["p_id"] == id) return true;
    }
    return false;
  };
  EXPECT_FALSE(uploaded(extra.id));

  run(ideas(a).deleteIdea(saved[0].id));
  // A deletion is an upload of its own: the row stays and moves from version 1 to 2. The extra
  // idea then goes up as version 1 without being saved again.
  ASSERT_TRUE(runUntil([&] { return acknowledged(a, saved[0].id, 2) && acknowledged(a, extra.id, 1); }));
  const auto calls = uploads(a);
  // The size stands for "not found", since no index can reach it. The ASSERT below makes sure the
  // deletion was found before its entry is read.
  std::size_t deletion = calls.size();
  std::size_t promoted = calls.size();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].params["p_id"] == saved[0].id && !calls[i].params["p_deleted_at"].is_null()) deletion = i;
    if (calls[i].params["p_id"] == extra.id) promoted = i;
  }
  ASSERT_LT(deletion, calls.size());
  // A deletion sends neither the sealed content nor a key version.
  EXPECT_EQ(calls[deletion].params["p_content_sealed"], nullptr);
  EXPECT_EQ(calls[deletion].params["p_sealed_key_version"], nullptr);
  EXPECT_LT(deletion, promoted) << "the slot is taken only after the server accepted the deletion";
  EXPECT_EQ(row(a, extra.id)->localSyncError, std::nullopt);
}

TEST_F(CrossDeviceIdeasTest, failed_uploads_back_off_and_two_edits_go_up_three_seconds_apart) {
  // Resumed by the test alone: a channel that subscribes again would retry at once.
  auto& a = signedIn("a");
  outbox(a).resume(*a.userId());
  a.client->refused.insert("upsert_idea");
  const IdeaRow idea = save(a, "retry me");
  // Nine uploads give eight waits. They add up to 1 + 2 + 4 + 8 + 16 + 32 + 60 + 60 = 183 seconds,
  // far inside the hour allowed; doubling 32 would give 64, but the wait is capped at 60.
  ASSERT_TRUE(runUntil([&] { return uploads(a).size() == 9; }, hours(1)));
  const auto calls = uploads(a);
  std::vector<Duration> waits;
  for (std::size_t i = 1; i < calls.size(); ++i) waits.push_back(calls[i].at - calls[i - 1].at);
  EXPECT_EQ(waits, (std::vector<Duration>{seconds(1), seconds(2), seconds(4), seconds(8), seconds(16), seconds(32),
                                          seconds(60), seconds(60)}));
  // Sends at once as upload 9, counting from 0. That one fails too, and upload 10 follows after
  // the first wait of one second, not after 60.
  outbox(a).retryNow();
  ASSERT_TRUE(runUntil([&] { return uploads(a).size() == 11; }, minutes(5)));
  EXPECT_EQ(uploads(a)[10].at - uploads(a)[9].at, seconds(1)) << "retryNow starts the back-off again";
  EXPECT_TRUE(row(a, idea.id)->localPendingSync);

  a.client->refused.erase("upsert_idea");
  outbox(a).retryNow();
  ASSERT_TRUE(runUntil([&] { return acknowledged(a, idea.id, 1); }));
  // Lets the spacing after the last upload run out, so that the first edit is not held back by it.
  advance(seconds(10));

  run(ideas(a).updateBody("first edit", idea.id));
  ASSERT_TRUE(runUntil([&] { return acknowledged(a, idea.id, 2); }));
  const MonoTime first = uploads(a).back().at;
  // Moves to exactly one second after the first edit went up, whatever time the wait above took.
  // The second edit then has to wait the remaining two seconds, which makes three between the
  // uploads.
  advance(first + seconds(1) - now());
  run(ideas(a).updateBody("second edit", idea.id));
  ASSERT_TRUE(runUntil([&] { return acknowledged(a, idea.id, 3); }));
  EXPECT_EQ(uploads(a).back().at - first, seconds(3));
}

TEST_F(CrossDeviceIdeasTest, the_notice_of_its_own_upload_is_ignored) {
  auto& a = syncing("a");
  auto& b = syncing("b");
  const IdeaRow idea = save(a, "heard by both");
  // That b has read the idea shows the notice went out, so a's lack of reads means it ignored the
  // notice and not that none was sent. The extra seconds leave room for a late one.
  ASSERT_TRUE(runUntil([&] { return acknowledged(a, idea.id, 1) && noticeReads(b, idea.id) > 0; }));
  advance(seconds(3));
  EXPECT_EQ(noticeReads(a, idea.id), 0u);
  EXPECT_EQ(row(a, idea.id)->body, "heard by both");
}

}  // namespace
}  // namespace vessa
