/*
 * Feeds rows as the account would send them into the merges and checks what reaches the database
 * and the signals. Each row is judged by its origin, its version, the fields it carries and
 * whether the account's project is known here. The merges come from a provider whose callbacks
 * read the running test's harness, which decides whether a merge is still current and which
 * machine keys exist. Most scenarios first store an acknowledged local version, so that the
 * incoming one has something to be compared with.
 */
#include "state/navigation_sync/navigation_remote_merges.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/text/json.h"
#include "state/composer/composer_draft_store.h"
#include "state/navigation/navigation_remote_signals.h"
#include "../projects/projects_fixture.h"

namespace vessa {
namespace {

// Both installation ids and the project id are spelled out again inside JSON rows below, so a
// change here has to be made there too.
constexpr const char* kThis = "install-this";
constexpr const char* kOther = "install-other";
constexpr const char* kProject = "7d3c2b1a-0000-4000-8000-00000000000a";
constexpr const char* kMachine = "machine-a";

// The merges over a real database, current while `current` holds, with the
// machine keys a test puts in `keys`.
struct MergeHarness {
  bool current = true;
  std::map<std::string, SemanticKey> keys;
};
// The provider below is a global whose callbacks capture nothing, so they reach the running test
// through this pointer. It is valid from SetUp to the end of TearDown and null otherwise.
MergeHarness* harness = nullptr;

// The first callback answers whether a merge may still write, whatever user it is asked about. The
// second looks a key up by machine, and an absent machine gives no key. The last never has a key,
// so a draft can open only with one from `keys`.
const Provider<NavigationRemoteMerges> testMergesProvider("testMerges", [](Ref ref) {
  return std::make_shared<NavigationRemoteMerges>(
      ref, [](std::uint64_t, const std::string&) { return harness->current; },
      [](std::string machineId) -> Task<std::optional<SemanticKey>> {
        // The machine id is a by-value parameter, so the coroutine owns its copy for as long as it
        // runs.
        const auto found = harness->keys.find(machineId);
        if (found == harness->keys.end()) co_return std::nullopt;
        co_return found->second;
      },
      [](std::string, std::string) -> Task<std::optional<SemanticKey>> { co_return std::nullopt; });
});

class NavigationRemoteMergesTest : public test::ProjectsTest<> {
 protected:
  void SetUp() override {
    test::ProjectsTest<>::SetUp();
    harness = &harness_;
    // The tests call the database directly, so it has to be open before their first statement.
    await(database().ready());
  }
  void TearDown() override {
    // The base is torn down first, while the callbacks can still reach harness_; the pointer is
    // cleared after that.
    test::ProjectsTest<>::TearDown();
    harness = nullptr;
  }

  NavigationRemoteMerges& merges() { return *container_->read(testMergesProvider); }
  // remoteWins stays false for a notice and is set by the test of the first download.
  static NavigationMergeScope scope(const std::string& user, bool remoteWins = false) {
    return NavigationMergeScope{1, kThis, user, remoteWins};
  }
  // A user whose active navigation the account acknowledged at `version`.
  void activeAt(const std::string& user, std::int64_t version) {
    // The seeded row is changed, which gives a pending write, and the write's own revision is then
    // acknowledged. After activeAt(user, 4) the row shows the profile pane at "devices" with
    // navVersion 4.
    run(database().seedNavigationProfile(user));
    const auto write = run(database().setActiveNavigation(user, "profile", std::nullopt, "devices", kThis, true));
    run(database().acknowledgeActiveNavigation(user, write.revision, version));
  }
  void accountProject(const std::string& user, const std::string& id) {
    run(database().upsertProject({id, "p", "local", "/w/" + id, std::nullopt, std::nullopt}, user, true));
  }
  const NavigationRemoteSignals& signals() { return *watched(navigationRemoteSignalsProvider); }

  MergeHarness harness_;
};

TEST_F(NavigationRemoteMergesTest, an_active_navigation_notice_is_applied_recorded_or_ignored_by_its_origin_and_project) {
  // `row` and `projectInAccount` are the input. The fields after them are what must be stored, and
  // `pointer` says whether the project must appear in projectPointers.
  struct Case {
    const char* name;
    const char* row;
    bool projectInAccount;
    std::optional<std::string> kind;
    std::string section;
    std::int64_t version;
    bool pointer;
  };
  const std::string project = kProject;
  // All cases start from version 4 and "devices". Version 6 from this installation raises the
  // number but does not bring in "hosts"; version 5 from the other one brings in both. Version 7
  // naming a missing project still raises the number, and version 3 changes nothing. The second
  // row uses the nav_ names for version and origin, so both spellings must be understood.
  const std::vector<Case> cases = {
      {"own upload only raises the version",
       R"({"version":6,"origin_installation_id":"install-this","active_nav_item_kind":"profile","active_profile_section":"hosts"})",
       false, "profile", "devices", 6, false},
      {"a profile pane from another device needs no project",
       R"({"nav_version":5,"nav_origin_installation_id":"install-other","active_nav_item_kind":"profile","active_profile_section":"hosts"})",
       false, "profile", "hosts", 5, false},
      {"a project this device lacks keeps the navigation",
       R"({"version":7,"origin_installation_id":"install-other","active_nav_item_kind":"project","active_project_id":"7d3c2b1a-0000-4000-8000-00000000000a"})",
       false, "profile", "devices", 7, false},
      {"an account project from another device is opened",
       R"({"version":7,"origin_installation_id":"install-other","active_nav_item_kind":"project","active_project_id":"7d3c2b1a-0000-4000-8000-00000000000a"})",
       true, "project", "devices", 7, true},
      {"an older version from another device is ignored",
       R"({"version":3,"origin_installation_id":"install-other","active_nav_item_kind":"profile","active_profile_section":"hosts"})",
       false, "profile", "devices", 4, false},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one database, so each gets its own user and starts from a fresh row.
    const std::string user = "user-" + std::to_string(++index);
    activeAt(user, 4);
    if (c.projectInAccount) accountProject(user, project);
    // Changing the user has to drop the pointers of the previous one: the case after the opened
    // project expects none for the same project id.
    container_->read(navigationRemoteSignalsProvider.notifier())->useUser(user);

    run(merges().mergeActive(parseJson(c.row), scope(user)));

    const auto stored = run(database().activeNavigationState(user));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->activeNavItemKind, c.kind);
    EXPECT_EQ(stored->activeProfileSection, c.section);
    EXPECT_EQ(stored->navVersion, c.version);
    EXPECT_EQ(signals().projectPointers.contains(project), c.pointer);
  }
}

TEST_F(NavigationRemoteMergesTest, the_first_download_queues_the_local_navigation_when_the_account_has_none) {
  const std::string user = "user-1";
  accountProject(user, kProject);
  run(database().seedNavigationProfile(user));
  // Stored without asking for a sync, so the row is not pending and it must be the merge that
  // queues it.
  run(database().setActiveNavigation(user, "project", std::string(kProject), "devices", std::nullopt, false));
  ASSERT_FALSE(run(database().activeNavigationState(user))->localPendingSync);

  // Version 0 with a null kind stands for an account without navigation. Even with remoteWins set,
  // that emptiness must not wipe the local project.
  run(merges().mergeActive(parseJson(R"({"nav_version":0,"active_nav_item_kind":null})"), scope(user, true)));

  const auto stored = run(database().activeNavigationState(user));
  EXPECT_EQ(stored->activeProjectId, kProject);
  EXPECT_TRUE(stored->localPendingSync);
  EXPECT_EQ(stored->navOriginInstallationId, kThis);
}

TEST_F(NavigationRemoteMergesTest, a_project_notice_keeps_what_it_does_not_carry_and_pulses_a_remote_session_choice) {
  const std::string user = "user-1";
  accountProject(user, kProject);
  container_->read(navigationRemoteSignalsProvider.notifier())->useUser(user);
  run(database().setProjectNavigation(user, kProject, "agent", "s0", kThis, false));
  run(database().setFileBrowserState(user, kProject, R"({"path":"/w/src"})", kThis, false));
  run(database().setCreatingSessionIdea(user, kProject, "idea-1", kThis, true));
  // Read after the last of the three writes, so the acknowledgement covers them all and leaves
  // version 2 with nothing pending.
  const auto uploaded = run(database().projectNavigationState(user, kProject));
  run(database().acknowledgeProjectNavigation(user, kProject, uploaded->localRevision, 2));

  // The row has neither a file browser state nor an idea, and a field that is absent keeps its
  // stored value.
  run(merges().mergeProject(kProject,
                            parseJson(R"({"version":3,"origin_installation_id":"install-other",
                                          "selected_session_kind":"agent","selected_session_id":"s1"})"),
                            scope(user)));
  auto stored = run(database().projectNavigationState(user, kProject));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->selectedSessionId, "s1");
  EXPECT_EQ(stored->fileBrowserState, R"({"path":"/w/src"})");
  EXPECT_EQ(stored->creatingSessionIdeaId, "idea-1");
  EXPECT_EQ(signals().sessionPulse, 1);
  EXPECT_EQ(signals().pulseProjectId, kProject);

  // Version 4 is newer than 3, but the row comes from this installation: s9 is not taken, and the
  // pulse stays at 1.
  run(merges().mergeProject(kProject,
                            parseJson(R"({"version":4,"origin_installation_id":"install-this",
                                          "selected_session_kind":"agent","selected_session_id":"s9"})"),
                            scope(user)));
  stored = run(database().projectNavigationState(user, kProject));
  EXPECT_EQ(stored->selectedSessionId, "s1") << "an echo changes nothing but the version";
  EXPECT_EQ(stored->version, 4);
  EXPECT_EQ(signals().sessionPulse, 1);

  // Here the idea is present as null, which clears it, unlike the absent field in the first
  // notice.
  run(merges().mergeProject(kProject,
                            parseJson(R"({"version":5,"origin_installation_id":"install-other",
                                          "creating_session_idea_id":null})"),
                            scope(user)));
  stored = run(database().projectNavigationState(user, kProject));
  EXPECT_EQ(stored->creatingSessionIdeaId, std::nullopt);
  EXPECT_EQ(signals().sessionPulse, 1) << "no session was chosen";
}

TEST_F(NavigationRemoteMergesTest, a_draft_opens_with_the_machine_key_of_its_version_and_stays_locked_without_it) {
  const std::string user = "user-1";
  container_->read(composerDraftStoreProvider)->useProfile(user);
  const SemanticKey key = newSemanticKey(2);
  // The machine has a key of version 2 only; the draft marked with version 1 finds none that fits.
  harness_.keys[kMachine] = key;
  // The content is always sealed with the same key, and only the stated version varies. So the
  // draft of version 1 stays locked because of its number, although this key would open the bytes.
  auto sealedRow = [&](const std::string& draft, std::int64_t keyVersion) {
    Json sealed = parseJson(sealJson(Json{{"schema", 2}, {"text", "hello"}}, key.key));
    sealed["v"] = keyVersion;
    return Json{{"machine_id", kMachine},       {"draft_key", draft},      {"version", 1},
                {"origin_installation_id", kOther}, {"content_sealed", sealed}, {"sealed_key_version", keyVersion},
                {"updated_at", "2026-12-19T10:00:00Z"}};
  };
  run(merges().mergeDraft(sealedRow("session:open", 2), scope(user)));
  run(merges().mergeDraft(sealedRow("session:locked", 1), scope(user)));
  // Content that is null gives an empty draft that is not locked, so the count of locked drafts
  // below stays at 1.
  run(merges().mergeDraft(Json{{"machine_id", kMachine}, {"draft_key", "session:empty"}, {"version", 1},
                               {"content_sealed", nullptr}},
                          scope(user)));
  // A version given as text instead of a number makes the row unusable, and no draft is stored for
  // it.
  run(merges().mergeDraft(Json{{"machine_id", kMachine}, {"draft_key", "session:bad"}, {"version", "1"}}, scope(user)));

  // No value means there is no row; an empty text means a row that is locked or truly empty.
  auto text = [&](const std::string& draft) -> std::optional<std::string> {
    const auto row = run(database().composerDraftRow({user, kMachine, draft}));
    return row ? std::optional(row->draftText) : std::nullopt;
  };
  EXPECT_EQ(text("session:open"), "hello");
  EXPECT_EQ(text("session:locked"), "");
  EXPECT_EQ(run(database().lockedComposerDrafts(user)).size(), 1u);
  EXPECT_EQ(text("session:empty"), "");
  EXPECT_EQ(text("session:bad"), std::nullopt);
}

TEST_F(NavigationRemoteMergesTest, merges_of_one_row_run_in_order_and_a_failed_one_does_not_stop_the_next) {
  // Holds the first merge open, so the test decides when the merge queued behind it may begin.
  Completer<void> release;
  std::vector<std::string> order;
  auto first = merges().serial("project:u:p", [&]() -> Task<void> {
    order.push_back("first started");
    co_await release.future();
    order.push_back("first finished");
    throw FormatError("mistyped");
  });
  auto second = merges().serial("project:u:p", [&]() -> Task<void> {
    order.push_back("second");
    co_return;
  });
  auto other = merges().serial("project:u:q", [&]() -> Task<void> {
    order.push_back("other row");
    co_return;
  });
  // A merge under another key finishes while the first is still held. "second" is missing from the
  // list at this point because it shares the first one's key.
  await(other);
  EXPECT_EQ(order, (std::vector<std::string>{"first started", "other row"}));
  release.complete();
  await(second);
  // The error stays with the task that threw it; `second` completed normally all the same.
  EXPECT_TRUE(first.error() != nullptr);
  EXPECT_EQ(order, (std::vector<std::string>{"first started", "other row", "first finished", "second"}));
  runUntilIdle();
  // A key must leave the queue once its last merge is done, also after a failure, or the queue
  // would grow with every row ever merged.
  EXPECT_EQ(merges().queuedKeys(), 0u);
}

TEST_F(NavigationRemoteMergesTest, a_merge_that_is_no_longer_current_writes_nothing) {
  const std::string user = "user-1";
  activeAt(user, 4);
  harness_.current = false;
  // Version 9 from another installation would beat the stored 4, so `current` being false is all
  // that keeps it out.
  run(merges().mergeActive(
      parseJson(R"({"version":9,"origin_installation_id":"install-other","active_profile_section":"hosts"})"),
      scope(user)));
  EXPECT_EQ(run(database().activeNavigationState(user))->navVersion, 4);
}

}  // namespace
}  // namespace vessa
