#include "state/composer/composer_draft_store.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "database/app_database.h"
#include "state/app/core_providers.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"

namespace vessa {
namespace {

constexpr const char* kUser = "user-1";
constexpr const char* kMachine = "machine-a";
constexpr const char* kDraft = "session:s1";

// The draft store over a real database file, pointed at one user.
class ComposerDraftStoreTest : public test::LoopTest {
 protected:
  void SetUp() override {
    container_.emplace(std::vector<ProviderOverride>{test::pathsInsideOverride(directory_),
                                                     test::databaseInsideOverride(directory_)});
    // A container closed while the database still opens would break its
    // start-up steps.
    await(database().ready());
    store().useProfile(kUser);
  }
  void TearDown() override {
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }

  ComposerDraftStore& store() { return *container_->read(composerDraftStoreProvider); }
  AppDatabase& database() { return *container_->read(databaseProvider); }
  static ComposerDraftKey key(const std::string& draft = kDraft) { return {kUser, kMachine, draft}; }
  std::optional<ComposerDraftRow> row(const std::string& draft = kDraft) {
    return run(database().composerDraftRow(key(draft)));
  }
  // A draft the account acknowledged at `version`, then edited here when
  // `editedTo` is given.
  void storeLocal(const std::string& text, std::int64_t version, std::optional<std::string> editedTo = {},
                  const std::string& draft = kDraft) {
    run(database().setComposerDraft(key(draft), text, 1000, "this-install", true));
    run(database().acknowledgeComposerDraft(key(draft), row(draft)->localRevision, text, version));
    if (editedTo) run(database().setComposerDraft(key(draft), *editedTo, 2000, "this-install", true));
  }
  static RemoteComposerDraft received(std::optional<std::string> text, std::int64_t version,
                                      std::optional<std::string> sealed = {},
                                      std::optional<std::int64_t> keyVersion = {},
                                      const std::string& draftKey = kDraft) {
    RemoteComposerDraft draft;
    draft.key = key(draftKey);
    draft.contentSealed = std::move(sealed);
    draft.sealedKeyVersion = keyVersion;
    draft.text = std::move(text);
    draft.originInstallationId = "other-install";
    draft.updatedAtMs = 5000;
    draft.version = version;
    return draft;
  }
  static std::string sealedPayload(const std::string& text, const SemanticKey& key) {
    Json sealed = parseJson(sealJson(Json{{"schema", 2}, {"text", text}, {"attachments", Json::array()}}, key.key));
    sealed["v"] = key.version;
    return toJsonText(sealed);
  }

  test::TempDir directory_;
  std::optional<ProviderContainer> container_;
};

TEST_F(ComposerDraftStoreTest, a_received_draft_replaces_a_quiet_row_and_meets_an_unsent_edit_as_a_candidate) {
  struct Case {
    const char* name;
    std::optional<std::string> localText;
    std::int64_t localVersion;
    std::optional<std::string> editedTo;
    std::int64_t remoteVersion;
    std::string text;
    std::int64_t version;
    bool conflict;
    std::optional<std::string> candidate;
  };
  const std::vector<Case> cases = {
      {"no local row", std::nullopt, 0, std::nullopt, 2, "theirs", 2, false, std::nullopt},
      {"an older quiet row", "base", 1, std::nullopt, 2, "theirs", 2, false, std::nullopt},
      {"a newer quiet row", "base", 3, std::nullopt, 2, "base", 3, false, std::nullopt},
      {"an unsent edit over an older row", "base", 1, "mine", 2, "mine", 1, true, "theirs"},
      {"an unsent edit over the same version", "base", 2, "mine", 2, "mine", 2, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string draft = std::string("session:") + c.name;
    if (c.localText) storeLocal(*c.localText, c.localVersion, c.editedTo, draft);

    EXPECT_TRUE(run(store().applyRemote(received("theirs", c.remoteVersion, {}, {}, draft))));

    const auto stored = row(draft);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->draftText, c.text);
    EXPECT_EQ(stored->version, c.version);
    EXPECT_EQ(stored->localConflict, c.conflict);
    EXPECT_EQ(stored->localCandidateText, c.candidate);
  }
}

TEST_F(ComposerDraftStoreTest, a_draft_of_another_profile_or_while_signed_out_is_not_applied) {
  auto other = received("theirs", 2);
  other.key.profileId = "user-2";
  EXPECT_FALSE(run(store().applyRemote(other)));
  store().useProfile(std::nullopt);
  EXPECT_FALSE(run(store().applyRemote(received("theirs", 2))));
  EXPECT_FALSE(row());
  EXPECT_FALSE(run(database().composerDraftRow({"user-2", kMachine, kDraft})));
}

TEST_F(ComposerDraftStoreTest, a_locked_draft_opens_only_with_the_machine_key_of_its_version) {
  const SemanticKey older = newSemanticKey(1);
  const SemanticKey current = newSemanticKey(2);
  EXPECT_TRUE(run(store().applyRemote(received(std::nullopt, 2, sealedPayload("sealed text", current), 2))));
  ASSERT_TRUE(row());
  EXPECT_EQ(row()->draftText, "");

  std::map<std::string, SemanticKey> keys;
  ComposerDraftStore::KeyLookup lookup = [&keys](std::string machineId) -> Task<std::optional<SemanticKey>> {
    const auto found = keys.find(machineId);
    if (found == keys.end()) co_return std::nullopt;
    co_return found->second;
  };
  run(store().rehydrateLocked(lookup));
  EXPECT_EQ(row()->draftText, "");
  keys[kMachine] = older;
  run(store().rehydrateLocked(lookup));
  EXPECT_EQ(row()->draftText, "");
  keys[kMachine] = current;
  store().useProfile(std::nullopt);
  run(store().rehydrateLocked(lookup));
  EXPECT_EQ(row()->draftText, "");

  store().useProfile(kUser);
  run(store().rehydrateLocked(lookup));
  EXPECT_EQ(row()->draftText, "sealed text");
  EXPECT_EQ(row()->localBaseText, "sealed text");
}

TEST_F(ComposerDraftStoreTest, a_locked_candidate_opens_into_the_candidate_and_is_reconciled) {
  const SemanticKey key = newSemanticKey(1);
  storeLocal("base", 1, "mine");
  EXPECT_TRUE(run(store().applyRemote(received(std::nullopt, 2, sealedPayload("base", key), 1))));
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
