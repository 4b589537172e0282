/*
 * Drives the draft store against a real database file and a test clock, checking both what
 * composers read at once and what ends up in the row. Typed text is held in memory, written after
 * a pause, and marked for upload; drafts received from other devices either replace the row or
 * wait beside it as a candidate. An editing lease delays that decision until the user has been
 * away for a while, after which the three texts (agreed, local, candidate) settle it or leave a
 * conflict. Later tests cover sealed drafts, which stay locked until a matching key is found.
 */
#include "state/composer/composer_draft_store.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/text/json.h"
#include "database/app_database.h"
#include "domain/composer/composer_draft_payload.h"
#include "state/app_core/core_providers.h"
#include "state/auth/project_scope.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"

namespace vessa {
namespace {

constexpr const char* kUser = "user-1";
constexpr const char* kOtherUser = "user-2";
constexpr const char* kMachine = "machine-a";
constexpr const char* kProject = "3f1c2b9e-5d7a-4c1e-9b2f-0a8d6e4c3b21";
constexpr const char* kDraft = "session:s1";

// The draft store over a real database file. The profile scope stays
// unknown, so each test names the store's profile itself.
class ComposerDraftStoreTest : public test::LoopTest {
 protected:
  void SetUp() override {
    container_.emplace(std::vector<ProviderOverride>{
        test::pathsInsideOverride(directory_), test::databaseInsideOverride(directory_),
        projectScopeProfileIdProvider.overrideWithValue(std::make_shared<const std::optional<std::string>>())});
    // A container closed while the database still opens would break its
    // start-up steps.
    await(database().ready());
    // Collects the keys announced as changed from outside. Listening starts before the profile is
    // set, so announcements from the first load are caught too; tests clear the list before the
    // step they check.
    changes_ = store().remoteChanges().listen([this](const std::string& key) { changed_.push_back(key); });
    store().useProfile(kUser);
    settle();
  }
  // Dropping the container does not finish work already under way, so the loop runs until none is
  // left. The temporary directory is a member and is destroyed only after this, so late writes
  // still find their folder.
  void TearDown() override {
    changes_.cancel();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }

  ComposerDraftStore& store() { return *container_->read(composerDraftStoreProvider); }
  AppDatabase& database() { return *container_->read(databaseProvider); }
  // Lets the loads and writes in progress finish without moving time.
  void settle() { runUntil([&] { return loop().externalWork() == 0; }, Duration(0)); }
  // The parameters are ordered by how often tests vary them, while the key itself is built as
  // profile, machine, draft.
  static ComposerDraftKey key(const std::string& draft = kDraft, const std::string& user = kUser,
                              const std::string& machine = kMachine) {
    return {user, machine, draft};
  }
  // Reads the database directly, so it shows what has been written, whereas peek shows what the
  // store holds in memory.
  std::optional<ComposerDraftRow> row(const ComposerDraftKey& at = key()) { return run(database().composerDraftRow(at)); }
  // Only schedules the text: the row stays as it was until the pause has passed or flush is
  // called.
  void type(const std::string& text, const std::string& draft = kDraft) { store().schedule(draft, text, kMachine, kProject); }
  // The account acknowledged `text` at `version`; the store has it loaded.
  void storeAgreed(const std::string& text, std::int64_t version, const std::string& draft = kDraft) {
    // The acknowledgement names the revision just written, so it is read back from the row first.
    // Both calls go past the store, which is why the profile is then dropped and set again: that
    // makes the store load the rows anew.
    run(database().setComposerDraft(key(draft), text, 1000, "this-install", true));
    run(database().acknowledgeComposerDraft(key(draft), row(key(draft))->localRevision, text, version));
    store().useProfile(std::nullopt);
    store().useProfile(kUser);
    settle();
  }
  // A missing text stands for a sealed draft whose content is not readable yet; sealedDraft below
  // builds on that.
  static RemoteComposerDraft received(std::optional<std::string> text, std::int64_t version,
                                      const std::string& draftKey = kDraft) {
    RemoteComposerDraft draft;
    draft.key = key(draftKey);
    draft.text = std::move(text);
    draft.originInstallationId = "other-install";
    draft.updatedAtMs = 5000;
    draft.version = version;
    return draft;
  }
  // The text travels only in sealed form, as JSON, next to the version of the key that sealed it.
  // That version is what later tells a fitting key from an older one.
  static RemoteComposerDraft sealedDraft(const std::string& text, const SemanticKey& sealingKey, std::int64_t version) {
    RemoteComposerDraft draft = received(std::nullopt, version);
    draft.contentSealed = toJsonText(sealComposerDraftText(text, sealingKey));
    draft.sealedKeyVersion = sealingKey.version;
    return draft;
  }
  // Gives the first value the watch delivers, without moving the clock. An absent conflict is a
  // valid value, so the separate flag is needed to tell "no conflict" from "nothing delivered
  // yet".
  std::optional<ComposerDraftConflict> conflict(const std::string& draft = kDraft) {
    std::optional<ComposerDraftConflict> latest;
    bool seen = false;
    auto watching = store().watchConflict(draft).listen([&](const std::optional<ComposerDraftConflict>& value) {
      latest = value;
      seen = true;
    });
    EXPECT_TRUE(runUntil([&] { return seen; }, Duration(0)));
    return latest;
  }
  // The user types `local` over the agreed "base" (version 1) with the field
  // focused, `candidate` (version 2) arrives, then the user leaves the field.
  // Gives the time of the keystroke.
  Instant meetWhileFocused(const std::string& draft, const std::string& local, const std::string& candidate) {
    // The order matters: the focus opens the lease before the candidate arrives, so the candidate
    // is stored and the typed text stays. Time does not move in between, so leaving the field
    // happens at the same instant as the keystroke.
    storeAgreed("base", 1, draft);
    store().updateEditingLease(draft, false, true);
    const Instant typedAt = clock().now();
    type(local, draft);
    EXPECT_TRUE(run(store().applyRemote(received(candidate, 2, draft))));
    store().updateEditingLease(draft, false, false);
    return typedAt;
  }

  test::TempDir directory_;
  std::optional<ProviderContainer> container_;
  StreamSubscription changes_;
  std::vector<std::string> changed_;
};

TEST_F(ComposerDraftStoreTest, typing_is_written_once_per_pause_and_ignored_without_a_profile) {
  // Text typed without a profile has no owner: it is neither kept in memory nor written later,
  // even after more than a full pause.
  store().useProfile(std::nullopt);
  type("lost");
  EXPECT_EQ(store().peek(kDraft), std::nullopt);
  advance(seconds(1));
  settle();
  EXPECT_FALSE(row());

  store().useProfile(kUser);
  settle();
  // Each keystroke restarts the 400 ms pause. "a" comes at 0 and "ab" at 200, so nothing is
  // written at 599 and a single write follows at 600, which leaves the revision at 1.
  type("a");
  advance(milliseconds(200));
  type("ab");
  EXPECT_EQ(store().peek(kDraft), "ab") << "composers read at once";
  EXPECT_TRUE(store().isDirty(kDraft));
  advance(milliseconds(399));
  settle();
  EXPECT_FALSE(row());
  advance(milliseconds(1));
  settle();
  const auto written = row();
  ASSERT_TRUE(written);
  EXPECT_EQ(written->draftText, "ab");
  EXPECT_EQ(written->localRevision, 1) << "one write for the whole pause";
  EXPECT_TRUE(written->localPendingSync);
  EXPECT_EQ(written->originInstallationId, await(database().installationId()));
  EXPECT_FALSE(store().isDirty(kDraft));
  EXPECT_TRUE(changed_.empty()) << "typing is not announced as a remote change";
}

TEST_F(ComposerDraftStoreTest, drafts_of_the_signed_out_profile_stay_on_this_computer) {
  store().useProfile("local");
  settle();
  // For a draft on this computer the machine id "local" is replaced by the installation id in the
  // stored key, as the first expected key shows; a real host's id is kept. The flush below writes
  // both without waiting for the pause.
  store().schedule("session:here", "on this computer", "local", kProject);
  store().schedule("session:host", "on a host", kMachine, kProject);
  run(store().flush());
  const std::string installation = await(database().installationId());
  struct Case {
    ComposerDraftKey key;
    const char* text;
  };
  const std::vector<Case> cases = {{key("session:here", "local", installation), "on this computer"},
                                   {key("session:host", "local"), "on a host"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto stored = row(c.key);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->draftText, c.text);
    EXPECT_FALSE(stored->localPendingSync) << "never marked for upload";
    EXPECT_EQ(stored->originInstallationId, std::nullopt);
  }
}

TEST_F(ComposerDraftStoreTest, a_profile_switch_writes_the_typed_text_under_the_old_profile_and_loads_the_new_one) {
  run(database().setComposerDraft(key("session:stored", kOtherUser), "stored", 1000, std::nullopt, false));
  run(database().setComposerDraft(key(kDraft, kOtherUser), "stored earlier", 1000, std::nullopt, false));
  // Still unwritten when the profile changes, so the switch itself has to save it under the first
  // user, or the text would be lost or land under the second.
  type("typed by user 1");
  store().useProfile(kOtherUser);
  // Typed before the new profile's rows are read: it wins over them.
  type("typed while loading");
  EXPECT_EQ(store().peek("session:stored"), std::nullopt);
  settle();

  EXPECT_EQ(row()->draftText, "typed by user 1");
  EXPECT_EQ(store().peek(kDraft), "typed while loading");
  EXPECT_EQ(store().peek("session:stored"), "stored");
  // Rows loaded after a switch are announced, so that a composer already open can pick up its
  // text.
  EXPECT_NE(std::find(changed_.begin(), changed_.end(), "session:stored"), changed_.end());
  advance(milliseconds(400));
  settle();
  EXPECT_EQ(row(key(kDraft, kOtherUser))->draftText, "typed while loading");
}

TEST_F(ComposerDraftStoreTest, clear_empties_a_stored_draft_but_never_one_typed_after_it) {
  // Clearing a draft that has no row must not create an empty one.
  run(store().clear("session:never-stored"));
  EXPECT_FALSE(row(key("session:never-stored")));

  type("to be sent");
  run(store().flush());
  run(store().clear(kDraft));
  EXPECT_EQ(store().peek(kDraft), std::nullopt);
  EXPECT_EQ(row()->draftText, "");
  EXPECT_TRUE(row()->localPendingSync) << "the empty draft clears the other devices";

  run(database().setComposerDraft(key(kDraft, kOtherUser), "stored", 1000, std::nullopt, false));
  store().useProfile(kOtherUser);
  // Started but not awaited, so the next keystroke falls between the clear and the end of the
  // load. The clear may only remove what was there when it was called.
  Future<void> cleared = store().clear(kDraft).start();
  type("typed during the load");
  await(cleared);
  run(store().flush());
  EXPECT_EQ(store().peek(kDraft), "typed during the load");
  EXPECT_EQ(row(key(kDraft, kOtherUser))->draftText, "typed during the load");
}

TEST_F(ComposerDraftStoreTest, a_draft_sent_while_the_rows_load_stays_cleared) {
  run(database().setComposerDraft(key(kDraft, kOtherUser), "stored", 1000, std::nullopt, false));
  store().useProfile(kOtherUser);
  // Here the order is reversed: the load is asked for first, then text is typed and cleared. The
  // pending load must answer with nothing, since giving back "stored" would refill a composer
  // whose text was just sent.
  Future<std::optional<std::string>> restored = store().load(kDraft).start();
  type("sent while loading");
  Future<void> cleared = store().clear(kDraft).start();
  EXPECT_EQ(await(restored), std::nullopt);
  await(cleared);
  run(store().flush());
  EXPECT_EQ(store().peek(kDraft), std::nullopt);
  EXPECT_EQ(row(key(kDraft, kOtherUser))->draftText, "");
}

TEST_F(ComposerDraftStoreTest, is_dirty_takes_the_key_as_given_while_reads_take_the_raw_key) {
  // The raw key names the host, while the store files the draft under "new:" and the project. peek
  // and load convert the raw key themselves; isDirty does not, so its callers have to pass the
  // converted form.
  const std::string raw = composerDraftKeyForNewSession("host-1", kProject);
  store().schedule(raw, "a new session", "host-1", kProject);
  EXPECT_FALSE(store().isDirty(raw));
  EXPECT_TRUE(store().isDirty(std::string("new:") + kProject));
  EXPECT_EQ(store().peek(raw), "a new session");
  EXPECT_EQ(run(store().load(raw)), "a new session");
}

TEST_F(ComposerDraftStoreTest, a_received_draft_replaces_a_quiet_row_and_meets_an_unsent_edit_as_a_candidate) {
  struct Case {
    const char* name;
    std::optional<std::string> agreed;
    std::int64_t agreedVersion;
    std::optional<std::string> editedTo;
    std::int64_t remoteVersion;
    bool remoteWins;
    bool taken;
    std::string text;
    std::int64_t version;
    bool conflict;
  };
  // Without an unsent edit the higher version wins, unless remoteWins is set: then 2 replaces 3
  // and the stored version goes down to 2. With an unsent edit the text is never replaced here:
  // version 2 over an agreed 1 becomes a candidate, and since "base", "mine" and "theirs" all
  // differ it ends as a conflict with the row still at version 1. Over an equal version the
  // received draft is refused.
  const std::vector<Case> cases = {
      {"no local row", std::nullopt, 0, std::nullopt, 2, false, true, "theirs", 2, false},
      {"an older quiet row", "base", 1, std::nullopt, 2, false, true, "theirs", 2, false},
      {"a newer quiet row", "base", 3, std::nullopt, 2, false, false, "base", 3, false},
      {"a newer quiet row, the remote winning", "base", 3, std::nullopt, 2, true, true, "theirs", 2, false},
      {"an unsent edit over an older row", "base", 1, "mine", 2, false, true, "mine", 1, true},
      {"an unsent edit over the same version", "base", 2, "mine", 2, false, false, "mine", 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string draft = std::string("session:") + c.name;
    if (c.agreed) storeAgreed(*c.agreed, c.agreedVersion, draft);
    if (c.editedTo) store().schedule(draft, *c.editedTo, kMachine, kProject);
    // Away from the field long enough that no lease holds the draft.
    advance(seconds(8));
    // Storing the agreed text reloads the rows, which can announce keys as well. Clearing the list
    // leaves only what applyRemote announces.
    changed_.clear();

    RemoteComposerDraft remote = received("theirs", c.remoteVersion, draft);
    remote.remoteWins = c.remoteWins;
    EXPECT_EQ(run(store().applyRemote(remote)), c.taken);

    const auto stored = row(key(draft));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->draftText, c.text);
    EXPECT_EQ(stored->version, c.version);
    EXPECT_EQ(stored->localConflict, c.conflict);
    EXPECT_EQ(store().peek(draft), c.text);
    EXPECT_EQ(!changed_.empty(), c.text == "theirs") << "only a taken text is announced";
  }
  // A received draft is refused when no profile is set or when its key belongs to another one, and
  // no row is made for it.
  store().useProfile(std::nullopt);
  EXPECT_FALSE(run(store().applyRemote(received("theirs", 9))));
  store().useProfile(kUser);
  RemoteComposerDraft other = received("theirs", 9);
  other.key.profileId = kOtherUser;
  EXPECT_FALSE(run(store().applyRemote(other)));
  EXPECT_FALSE(row(other.key));
}

TEST_F(ComposerDraftStoreTest, a_draft_met_while_editing_is_reconciled_seven_seconds_after_the_last_keystroke) {
  struct Case {
    const char* name;
    std::string local;
    std::string candidate;
    std::string shown;
    bool pending;
  };
  // The agreed text is "base" in both rows. A local text equal to it means only the other side
  // changed, so theirs is taken. A candidate equal to it means only this side changed, so ours
  // stays, moves to version 2 and is marked for upload again.
  const std::vector<Case> cases = {
      {"unchanged here: theirs is taken silently", "base", "theirs", "theirs", false},
      {"changed here only: ours goes up over theirs", "mine", "base", "mine", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string draft = std::string("session:") + c.name;
    const Instant typedAt = meetWhileFocused(draft, c.local, c.candidate);
    EXPECT_EQ(store().peek(draft), c.local) << "typing is never replaced";
    // Leaving the field does not end the lease; it runs on for seven seconds after the keystroke.
    // At 6999 ms the candidate still waits, and one millisecond later it is reconciled.
    advance(typedAt + milliseconds(6999) - clock().now());
    settle();
    EXPECT_TRUE(store().isLeased(draft));
    EXPECT_TRUE(row(key(draft))->localCandidateVersion.has_value()) << "still waiting";
    advance(milliseconds(1));
    settle();
    EXPECT_FALSE(store().isLeased(draft));
    const auto stored = row(key(draft));
    EXPECT_FALSE(stored->localCandidateVersion.has_value());
    EXPECT_EQ(stored->version, 2);
    EXPECT_EQ(stored->localPendingSync, c.pending);
    EXPECT_EQ(store().peek(draft), c.shown);
  }
}

TEST_F(ComposerDraftStoreTest, both_sides_changed_gives_a_conflict_that_use_or_keep_mine_settles) {
  struct Case {
    const char* name;
    bool use;
    bool keystrokeBeforeLeaseEnd;
    std::string text;
    std::int64_t version;
    bool pending;
  };
  // All three end at version 2, so a later upload of the local text builds on the other device's
  // draft and not on version 1. A keystroke made after "use" but before the lease ends outranks
  // the accepted text and is what goes up.
  const std::vector<Case> cases = {
      {"use", true, false, "theirs", 2, false},
      {"use, then a keystroke while focused", true, true, "mine again", 2, true},
      {"keep mine", false, false, "mine", 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string draft = std::string("session:") + c.name;
    meetWhileFocused(draft, "mine", "theirs");
    EXPECT_EQ(conflict(draft), std::nullopt) << "no hint while the user types";
    advance(seconds(7));
    settle();
    EXPECT_EQ(conflict(draft), (ComposerDraftConflict{"theirs", 2, "mine"}));
    EXPECT_FALSE(row(key(draft))->localPendingSync) << "a draft in conflict is not uploaded";

    // The hint is pressed while the field has the focus again.
    store().updateEditingLease(draft, false, true);
    // Accepting replaces the text, so with the field focused it has to wait for the lease to end,
    // seven seconds after leaving. Keeping one's own text changes nothing on screen, so it settles
    // at once.
    if (c.use) {
      run(store().acceptRemote(draft));
      EXPECT_EQ(store().peek(draft), "mine") << "taken only when the lease ends";
      if (c.keystrokeBeforeLeaseEnd) type(c.text, draft);
      store().updateEditingLease(draft, false, false);
      advance(seconds(7));
      settle();
    } else {
      run(store().dismissRemote(draft));
    }
    const auto stored = row(key(draft));
    EXPECT_EQ(stored->draftText, c.text);
    EXPECT_EQ(stored->version, c.version);
    EXPECT_EQ(stored->localPendingSync, c.pending);
    EXPECT_FALSE(stored->localConflict);
    EXPECT_EQ(store().peek(draft), c.text);
    EXPECT_EQ(conflict(draft), std::nullopt);
  }
}

// The hint reads its conflict from the database, so it can be pressed before
// this store has read the rows that say where the draft belongs.
TEST_F(ComposerDraftStoreTest, a_choice_pressed_while_the_drafts_load_still_settles_the_conflict) {
  struct Case {
    const char* name;
    bool use;
    std::string text;
    bool pending;
  };
  const std::vector<Case> cases = {{"use", true, "theirs", false}, {"keep mine", false, "mine", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Builds the conflict in the database alone: "base" agreed at version 1, then "mine" typed,
    // then "theirs" stored as candidate 2. The acknowledgement has to come before the second text,
    // or "mine" would count as agreed. The second case starts from the row the first one left, and
    // the ASSERT makes sure the conflict really exists again.
    run(database().setComposerDraft(key(), "base", 1000, "this-install", true));
    run(database().acknowledgeComposerDraft(key(), row()->localRevision, "base", 1));
    run(database().setComposerDraft(key(), "mine", 2000, "this-install", true));
    run(database().storeComposerDraftCandidate(key(), "theirs", 2));
    ASSERT_EQ(run(database().reconcileComposerDraftCandidate(key())), ComposerDraftReconcileDecision::conflict);
    // No settle follows, so the choice reaches the store while its rows are still being loaded.
    store().useProfile(std::nullopt);
    store().useProfile(kUser);
    run(c.use ? store().acceptRemote(kDraft) : store().dismissRemote(kDraft));
    settle();
    const auto stored = row();
    EXPECT_EQ(stored->draftText, c.text);
    EXPECT_EQ(stored->localPendingSync, c.pending);
    EXPECT_FALSE(stored->localConflict);
    EXPECT_EQ(store().peek(kDraft), c.text);
  }
}

TEST_F(ComposerDraftStoreTest, a_newer_draft_arriving_while_the_user_is_away_ends_a_conflict) {
  meetWhileFocused(kDraft, "mine", "theirs");
  advance(seconds(7));
  settle();
  ASSERT_TRUE(conflict());
  changed_.clear();
  // Version 3 replaces "mine" outright and does not become another candidate: the lease is over,
  // and a draft in conflict is not pending upload.
  EXPECT_TRUE(run(store().applyRemote(received("third", 3))));
  EXPECT_EQ(store().peek(kDraft), "third");
  EXPECT_EQ(changed_, std::vector<std::string>{kDraft});
  EXPECT_EQ(conflict(), std::nullopt);
}

TEST_F(ComposerDraftStoreTest, a_locked_draft_opens_only_with_the_machine_key_of_its_version) {
  const SemanticKey older = newSemanticKey(1);
  const SemanticKey current = newSemanticKey(2);
  EXPECT_TRUE(run(store().applyRemote(sealedDraft("sealed text", current, 2))));
  EXPECT_EQ(row()->draftText, "");
  EXPECT_EQ(store().peek(kDraft), std::nullopt) << "sealed content is never shown";

  std::map<std::string, SemanticKey> keys;
  // The map is captured by reference, so keys added in later steps are found. A coroutine lambda
  // keeps its captures in the lambda object, so the lookup has to stay alive while its tasks run;
  // the machine id is taken by value and is held by the coroutine itself.
  ComposerDraftStore::KeyLookup lookup = [&keys](std::string machineId) -> Task<std::optional<SemanticKey>> {
    const auto found = keys.find(machineId);
    if (found == keys.end()) co_return std::nullopt;
    co_return found->second;
  };
  struct Step {
    const char* name;
    std::optional<SemanticKey> key;
    std::string text;
  };
  // The steps build on one row. A missing key or one of version 1 leaves the draft locked,
  // unannounced and open to another try; the key of version 2 then opens it.
  const std::vector<Step> steps = {
      {"no key", std::nullopt, ""}, {"an older key", older, ""}, {"the sealing key", current, "sealed text"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.key) keys[kMachine] = *step.key;
    changed_.clear();
    run(store().rehydrateLocked(lookup));
    EXPECT_EQ(row()->draftText, step.text);
    EXPECT_EQ(store().peek(kDraft).value_or(""), step.text);
    EXPECT_EQ(changed_.empty(), step.text.empty());
  }
}

TEST_F(ComposerDraftStoreTest, a_locked_draft_typed_in_meanwhile_stays_as_typed) {
  const SemanticKey key = newSemanticKey(1);
  EXPECT_TRUE(run(store().applyRemote(sealedDraft("sealed text", key, 2))));
  // No time passes before the unlock, so the typed text exists only in memory and the row is still
  // the locked one. The unlock has to respect the unwritten edit too.
  type("typed here");
  ComposerDraftStore::KeyLookup lookup = [key](std::string) -> Task<std::optional<SemanticKey>> { co_return key; };
  run(store().rehydrateLocked(lookup));
  EXPECT_EQ(store().peek(kDraft), "typed here");
}

TEST_F(ComposerDraftStoreTest, a_locked_candidate_opens_into_the_candidate_and_is_reconciled) {
  const SemanticKey key = newSemanticKey(1);
  storeAgreed("base", 1);
  type("mine");
  // Long enough for the edit to be written and for any lease to run out, so only the sealed
  // content holds back the decision.
  advance(seconds(8));
  RemoteComposerDraft sealed = sealedDraft("base", key, 2);
  EXPECT_TRUE(run(store().applyRemote(sealed)));
  // The candidate's version is known but its text is not. Without the text it cannot be compared
  // with "base", so it waits unreconciled until a key opens it.
  ASSERT_EQ(row()->localCandidateVersion, 2);
  EXPECT_EQ(row()->localCandidateText, std::nullopt);

  ComposerDraftStore::KeyLookup lookup = [key](std::string) -> Task<std::optional<SemanticKey>> { co_return key; };
  run(store().rehydrateLocked(lookup));

  // The other device still holds the agreed text, so the local edit goes up
  // again over its version.
  const auto stored = row();
  EXPECT_EQ(stored->draftText, "mine");
  EXPECT_EQ(stored->localCandidateText, std::nullopt);
  EXPECT_FALSE(stored->localConflict);
  EXPECT_TRUE(stored->localPendingSync);
}

}  // namespace
}  // namespace vessa
