/*
 * Covers how composer drafts are kept and synced. The book is a value: put and remove return a new
 * book and leave the old one as it was. Other tests settle which drafts may sync, how long a
 * recent edit holds a draft, and which side wins when the local text and the remote one differ.
 * Times are passed in, so no test waits or reads a clock.
 */
#include "domain/composer/composer_draft.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "domain/composer/composer_draft_reconcile.h"

namespace vessa {
namespace {

// The hyphenated UUID form marks an account project; a name such as my-app does not, and its
// drafts do not sync.
constexpr const char* kProject = "3f1c2b9e-5d7a-4c1e-9b2f-0a8d6e4c3b21";

// Times rise with the number, so session:0 is the oldest draft and the first to go.
ComposerDraftBook bookOf(int drafts) {
  ComposerDraftBook book;
  for (int i = 0; i < drafts; ++i) book = book.put("session:" + std::to_string(i), "draft", 1000 + i);
  return book;
}

TEST(ComposerDraftBook, a_put_stores_the_text_as_typed_removes_a_blank_one_and_keeps_the_newest_fifty) {
  const ComposerDraftBook full = bookOf(50);
  EXPECT_EQ(full.entries().size(), 50u);

  // This is the 51st draft, so one has to leave.
  const ComposerDraftBook over = full.put("session:new", "newest", 5000);
  EXPECT_EQ(over.entries().size(), 50u);
  EXPECT_EQ(over.get("session:0"), std::nullopt) << "the oldest draft goes";
  EXPECT_EQ(over.get("session:1"), "draft");
  EXPECT_EQ(over.get("session:new"), "newest");
  EXPECT_EQ(full.entries().size(), 50u) << "the earlier book is unchanged";

  const ComposerDraftBook spaced = full.put("session:3", "  two spaces  ", 6000);
  EXPECT_EQ(spaced.get("session:3"), "  two spaces  ");
  // Text of blanks, line breaks and tabs alone counts as empty and removes the entry, whereas
  // blanks around real words are stored untouched.
  const ComposerDraftBook blanked = spaced.put("session:3", " \n\t ", 7000);
  EXPECT_EQ(blanked.get("session:3"), std::nullopt);
  EXPECT_FALSE(blanked.entries().contains("session:3"));

  EXPECT_EQ(full.get("session:absent"), std::nullopt);
  // Removing an absent key gives back the same book and not merely an equal one, so a caller can
  // tell that nothing changed.
  EXPECT_TRUE(full.remove("session:absent").isSameBook(full));
  EXPECT_EQ(full.remove("session:4").get("session:4"), std::nullopt);
}

TEST(ComposerDraftBook, the_stored_json_form_is_read_whole_and_pruned_only_by_the_next_put) {
  Json stored = Json::object();
  // Sixty entries exceed the limit of fifty on purpose, to show that reading does not prune.
  for (int i = 0; i < 60; ++i) stored["session:" + std::to_string(i)] = Json{{"t", "text"}, {"u", 100 + i}};
  stored["session:blank"] = Json{{"t", "   "}, {"u", 999}};
  stored["session:not-an-object"] = "text";
  stored["session:no-text"] = Json{{"u", 999}};
  stored["session:fraction"] = Json{{"t", "kept"}, {"u", 12.75}};
  stored["session:no-time"] = Json{{"t", "untimed"}};
  stored["session:beyond-any-time"] = Json{{"t", "kept"}, {"u", 1e300}};

  const ComposerDraftBook book = ComposerDraftBook::fromJson(stored);
  // The 60 numbered entries stay, along with the fraction, no-time and beyond-any-time ones. The
  // blank text, the plain string and the entry without text are dropped. A fractional time is cut
  // to 12, and a missing time or one too large for the integer becomes 0, which makes those drafts
  // the oldest.
  EXPECT_EQ(book.entries().size(), 63u);
  EXPECT_EQ(book.entries().at("session:fraction").updatedAtMs, 12);
  EXPECT_EQ(book.entries().at("session:no-time").updatedAtMs, 0);
  EXPECT_EQ(book.entries().at("session:beyond-any-time").updatedAtMs, 0);
  EXPECT_EQ(ComposerDraftBook::fromJson(book.toJson()).entries(), book.entries());

  // The put brings the book to 64 entries and then cuts it to the newest 50: the typed draft and
  // session:59 down to session:11, with times 159 to 111. The entries with times 12 and 0 go.
  const ComposerDraftBook pruned = book.put("session:typed", "now", 10'000);
  EXPECT_EQ(pruned.entries().size(), 50u);
  EXPECT_TRUE(pruned.entries().contains("session:59"));
  EXPECT_FALSE(pruned.entries().contains("session:no-time"));
}

TEST(ComposerDraftTarget, only_composer_keys_of_account_projects_on_a_named_machine_sync) {
  struct Case {
    const char* name;
    std::string key;
    std::string machine;
    std::string project;
    std::string storageKey;
    bool syncable;
  };
  const std::string upper = "3F1C2B9E-5D7A-4C1E-9B2F-0A8D6E4C3B21";
  // Sync needs a session or new-session key, a UUID project and a machine that is not empty. The
  // storage key is worked out even when the draft may not sync. A missing host in the key does not
  // matter: new:: keeps both colons and still syncs, because the machine is given separately.
  const std::vector<Case> cases = {
      {"session of an account project", composerDraftKeyForSession("s1"), "host-1", kProject, "session:s1", true},
      {"new session, host dropped", composerDraftKeyForNewSession("host-1", upper), "host-1", upper, "new:" + upper,
       true},
      {"new session of a device project", composerDraftKeyForNewSession("host-1", "my-app"), "host-1", "my-app",
       "new:host-1:my-app", false},
      {"new session without a host", composerDraftKeyForNewSession("", kProject), "host-1", kProject,
       std::string("new::") + kProject, true},
      {"no machine", "session:s1", "", kProject, "session:s1", false},
      {"another kind of key", "quote:s1", "host-1", kProject, "quote:s1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(composerDraftTarget(c.key, c.machine, c.project), (ComposerDraftTarget{c.storageKey, c.machine, c.syncable}));
  }
}

TEST(ComposerDraftLease, the_last_edit_holds_the_draft_for_strictly_less_than_seven_seconds) {
  const Instant edit = Instant::fromMillisecondsSinceEpoch(1'000'000);
  struct Case {
    const char* name;
    bool composing;
    bool hasFocus;
    std::optional<Instant> lastEdit;
    std::chrono::milliseconds after;
    bool active;
  };
  // The edge at 7000 ms is already outside the lease. Focus or composing holds the draft however
  // old the edit is, here after five minutes. With no edit, no focus and no composing there is no
  // lease, even at zero elapsed time.
  const std::vector<Case> cases = {
      {"6.999 s after typing", false, false, edit, std::chrono::milliseconds(6999), true},
      {"7 s after typing", false, false, edit, std::chrono::milliseconds(7000), false},
      {"never typed", false, false, std::nullopt, std::chrono::milliseconds(0), false},
      {"focused long after", false, true, edit, std::chrono::minutes(5), true},
      {"composing long after", true, false, edit, std::chrono::minutes(5), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(composerDraftLeaseActive(c.composing, c.hasFocus, c.lastEdit, edit + c.after), c.active);
  }
}

TEST(ReconcileComposerDraft, the_side_that_kept_the_agreed_text_gives_way) {
  using Decision = ComposerDraftReconcileDecision;
  struct Case {
    const char* name;
    std::optional<std::string> base;
    std::string local;
    std::string candidate;
    Decision decision;
  };
  // The base is the text both sides last agreed on. If the local text still equals it, the remote
  // one is taken, which also settles the case where nothing changed; otherwise, if the remote text
  // equals it, the local one is sent again. Anything else is a conflict, even when both sides hold
  // the same text, as in a, b, b. Without a base, equal texts are a conflict too.
  const std::vector<Case> cases = {
      {"only the other device changed it", "a", "a", "b", Decision::acceptRemote},
      {"only this device changed it", "a", "b", "a", Decision::retryLocal},
      {"both changed it", "a", "b", "c", Decision::conflict},
      {"both changed it alike", "a", "b", "b", Decision::conflict},
      {"neither changed it", "a", "a", "a", Decision::acceptRemote},
      {"nothing agreed yet", std::nullopt, "a", "a", Decision::conflict},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reconcileComposerDraft(c.base, c.local, c.candidate), c.decision);
  }
}

}  // namespace
}  // namespace vessa
