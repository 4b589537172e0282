/*
 * Runs the pinned paths store against a real database and follows a change from the call that
 * makes it to the stored row and back to the list that readers see. The fixture starts with one
 * row, pin-1, already listed. A change shows first in the table, once its call has run, and later
 * in the list, once the store has read the table again, so tests wait for the list with runUntil.
 * Pinning or editing on the foreign host needs its key, so tests that expect this to work call
 * knowKey first. The order in which pins are shown comes from a plain function, tested at the end
 * without a database.
 */
#include "state/files/pinned_paths_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "database/app_database.h"
#include "database/row_queries.h"
#include "domain/devices/pinned_path_meta.h"
#include "services/devices/semantic_key_file.h"
#include "state/device_keys/device_key_providers.h"
#include "state/files/pinned_nav_writer.h"
#include "state/files/pinned_paths_provider.h"

#include "../connection/connection_fixture.h"

namespace vessa {
namespace {

// Neither "local" nor this installation's id, so pins keep it as their host, and sealing for it
// needs the key that knowKey stores.
constexpr char kMachine[] = "machine-1";

// Pins of the signed-out profile in a real database: one stored as another
// device would have left it, sealed under a machine key that the secret
// store holds only when a test puts it there, and the rest made through the
// store.
class PinnedPathsStoreTest : public test::ConnectionFixture {
 protected:
  void SetUp() override {
    ConnectionFixture::SetUp();
    // Nobody is signed in, which is why the rows in this file are written and looked up under the
    // user id "local".
    users_.add(std::nullopt);
    NewPinnedPath pin{.userId = "local",
                      .id = "pin-1",
                      .projectId = "project-1",
                      .hostId = kMachine,
                      .scope = "project",
                      .isDir = true,
                      .path = "/srv/app",
                      .sealedMeta = sealPinnedPathMeta({.path = "/srv/app"}, key_),
                      .sealedKeyVersion = key_.version};
    ASSERT_TRUE(run(database()->insertPinnedPath(pin)));
    // Built here, so that its first read of the table is under way.
    store();
    // This wait also succeeds in tests that do not call knowKey: a row is listed with its path
    // before its sealed part can be opened.
    ASSERT_TRUE(runUntil([&] { return listed("pin-1").has_value(); }));
  }
  // This computer's own key in the test's home, not the user's.
  std::vector<ProviderOverride> extraOverrides() override {
    return {ownSemanticKeyFileProvider.overrideWithValue(
        std::make_shared<SemanticKeyFile>((directory_ / "home").string()))};
  }
  // Stores the same key that sealed pin-1 in SetUp, so that row can be opened and new states can
  // be sealed for kMachine. Tests that leave this call out see the store without the host's key.
  void knowKey() { run(container_->read(semanticKeyCacheProvider)->write(kMachine, encodeSemanticKeyJson(key_))); }
  std::shared_ptr<PinnedPathsStore> store() { return container_->read(pinnedPathsStoreProvider.notifier()); }
  std::vector<PinnedPath> pins() { return *container_->read(pinnedPathsStoreProvider); }
  std::optional<PinnedPath> listed(const std::string& id) {
    for (const auto& pin : pins()) {
      if (pin.id == id) return pin;
    }
    return std::nullopt;
  }
  // Leaves out unpinned rows, which stay in the table with deleted_at set, so a count taken here
  // is the number of live pins in the project.
  std::vector<PinnedPathRow> rows(const std::string& projectId) {
    return run(database()->store().select(database()->pinnedPaths(),
                                          matching("user_id = ? AND project_id = ? AND deleted_at IS NULL",
                                                   {SqlValue("local"), SqlValue(projectId)})));
  }
  // Has no condition on deleted_at, unlike rows(), so it still finds a pin after it was unpinned.
  // A missing id has no row to return, and value() then fails the test.
  PinnedPathRow row(const std::string& id = "pin-1") {
    return firstRow(run(database()->store().select(database()->pinnedPaths(),
                                                   matching("user_id = ? AND id = ?", {SqlValue("local"), SqlValue(id)}))))
        .value();
  }
  // The pin of `path` in that project once the store lists it.
  PinnedPath pinned(const std::string& projectId, const std::string& path) {
    // The search compares project and path but not scope, so when a project and a session both pin
    // the path, the last one in list order is returned. If none appears in time, the expectation
    // fails and the caller goes on with an empty pin.
    std::optional<PinnedPath> found;
    EXPECT_TRUE(runUntil([&] {
      for (const auto& pin : pins()) {
        if (pin.projectId == projectId && pin.path == path) found = pin;
      }
      return found.has_value();
    })) << path;
    return found.value_or(PinnedPath{});
  }
  Task<void> update(std::string id, FileBrowserNavState state) { return store()->updateNav(std::move(id), std::move(state)); }
  static PinnedPathTarget inProject(std::string projectId, std::string path) {
    return PinnedPathTarget{.hostId = kMachine, .projectId = std::move(projectId), .path = std::move(path)};
  }
  static PinnedPathTarget inSession(std::string projectId, std::string path, std::string sessionId) {
    // Scope, kind and id are set together because the store refuses a session pin that lacks its
    // session.
    auto target = inProject(std::move(projectId), std::move(path));
    target.scope = PinScope::session;
    target.sessionKind = "agent";
    target.sessionId = std::move(sessionId);
    return target;
  }

  // Initialized before SetUp runs, which already seals pin-1 with it. Tests unseal rows with it
  // too, so the store must have sealed under this very key for their checks to pass.
  SemanticKey key_ = newSemanticKey(3);
  const FileBrowserNavState state_{.open = true, .dirPath = "/srv/app/src", .fileLine = 12, .showHidden = true};
};

TEST_F(PinnedPathsStoreTest, a_path_pins_once_in_each_scope) {
  knowKey();
  // The path is pinned twice in a row and, after the wait for the list, a third time, so a repeat
  // is tried both right after the first pin and once that pin is known to be listed. None of the
  // repeats may add a row.
  run(store()->pin(inProject("project-2", "/srv/app/README.md")));
  run(store()->pin(inProject("project-2", "/srv/app/README.md")));
  pinned("project-2", "/srv/app/README.md");
  run(store()->pin(inProject("project-2", "/srv/app/README.md")));
  run(store()->pin(inSession("project-2", "/srv/app/README.md", "s1")));
  // Two rows belong to project-2, one for the project and one for session s1. The list holds three
  // because pin-1 of project-1 is in it as well.
  ASSERT_TRUE(runUntil([&] { return rows("project-2").size() == 2 && pins().size() == 3; }));

  EXPECT_TRUE(store()->isPinned(inProject("project-2", "/srv/app/README.md")));
  EXPECT_TRUE(store()->isPinned(inSession("project-2", "/srv/app/README.md", "s1")));
  // A session pin counts for its own session alone: s2 is not pinned although s1 and the project
  // both pin the same path.
  EXPECT_FALSE(store()->isPinned(inSession("project-2", "/srv/app/README.md", "s2")));
  auto otherHost = inProject("project-2", "/srv/app/README.md");
  otherHost.hostId = "machine-2";
  EXPECT_TRUE(store()->isPinned(otherHost)) << "the project decides the host";
  for (const auto& stored : rows("project-2")) {
    EXPECT_TRUE(stored.localPendingCloudSync);
    EXPECT_EQ(unsealPinnedPathMeta(stored.sealedMeta, key_).value().path, "/srv/app/README.md");
    if (stored.scope == "project") EXPECT_EQ(stored.sessionId, std::nullopt);
  }
}

// Ranks follow from what is live at the time of the call. With /srv/a at 1 and /srv/b at 2,
// unpinning /srv/b leaves 1 as the highest, so /srv/c gets 1 + 1 = 2 and not 3, although the
// deleted row is still stored with its old rank.
TEST_F(PinnedPathsStoreTest, a_new_pin_ranks_one_above_the_highest_live_pin_of_its_scope) {
  knowKey();
  run(store()->pin(inProject("project-2", "/srv/a")));
  run(store()->pin(inProject("project-2", "/srv/b")));
  EXPECT_EQ(pinned("project-2", "/srv/a").pinRank, 1);
  const auto second = pinned("project-2", "/srv/b");
  EXPECT_EQ(second.pinRank, 2);

  run(store()->unpin(second.id));
  ASSERT_TRUE(runUntil([&] { return !listed(second.id); }));
  run(store()->pin(inProject("project-2", "/srv/c")));
  EXPECT_EQ(pinned("project-2", "/srv/c").pinRank, 2);
  run(store()->pin(inSession("project-2", "/srv/a", "s1")));
  EXPECT_EQ(pinned("project-2", "/srv/a").pinRank, 1) << "the project's pin of that path";
  // The live rows are /srv/a and /srv/c of the project and /srv/a of session s1. The unpinned
  // /srv/b is not counted.
  EXPECT_EQ(rows("project-2").size(), 3u);
}

TEST_F(PinnedPathsStoreTest, this_installations_own_pins_list_as_local) {
  // Both spellings of this computer, "local" and the installation id, must end as the same thing:
  // the id in the table and "local" in the list. No knowKey is needed, since that key belongs to
  // kMachine and this computer has its own key file in the test's home.
  const std::string installation = await(database()->installationId());
  for (const std::string& host : {std::string("local"), installation}) {
    SCOPED_TRACE(host);
    const std::string path = "/home/me/" + host;
    auto target = inProject("project-2", path);
    target.hostId = host;
    target.isDir = true;
    run(store()->pin(target));
    const auto pin = pinned("project-2", path);
    EXPECT_EQ(pin.hostId, "local");
    EXPECT_TRUE(pin.isDir);
    EXPECT_EQ(row(pin.id).hostId, installation) << "stored by its installation id";
  }
  EXPECT_EQ(listed("pin-1").value().hostId, kMachine);
}

TEST_F(PinnedPathsStoreTest, a_pin_that_cannot_be_made_writes_nothing) {
  // The host's key is missing in both cases, so the first one also shows that an incomplete
  // session is reported before the key is looked for.
  const struct {
    const char* name;
    PinnedPathTarget target;
    bool argumentError;
    std::string message;
  } cases[] = {
      {"a session pin without its session",
       {.hostId = kMachine, .projectId = "project-2", .path = "/srv/a", .scope = PinScope::session, .sessionKind = "agent"},
       true,
       "Session pins require a session kind and id"},
      {"no key of the host", inProject("project-2", "/srv/a"), false, "Semantic key unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto error = failureOf(store()->pin(c.target));
    // The two error types are brought to their common base so that one pointer serves both cases.
    // It is null when the failure is of another type than the case expects, and the assertion then
    // stops before the message is read.
    const AppError* failure = c.argumentError ? static_cast<const AppError*>(errorAs<ArgumentError>(error))
                                              : static_cast<const AppError*>(errorAs<StateError>(error));
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->message(), c.message);
  }
  EXPECT_TRUE(rows("project-2").empty());
}

TEST_F(PinnedPathsStoreTest, seals_the_new_state_for_upload_and_leaves_an_equal_one_alone) {
  knowKey();
  const auto before = row();
  run(update("pin-1", state_));
  const auto written = row();
  EXPECT_TRUE(written.localPendingCloudSync);
  EXPECT_GT(written.pinnedAt, before.pinnedAt);
  const auto meta = unsealPinnedPathMeta(written.sealedMeta, key_);
  ASSERT_TRUE(meta.has_value());
  EXPECT_EQ(meta->path, "/srv/app");
  // The expected value goes through pinnedNavJson because the sealed form is not the plain JSON of
  // the state: the open flag is taken out.
  EXPECT_EQ(meta->nav, pinnedNavJson(state_.toJson()));
  EXPECT_FALSE(meta->nav->contains("open")) << "the open flag is never sealed";

  // Only the open flag differs: the sealed state is the same.
  ASSERT_TRUE(runUntil([&] { return listed("pin-1")->nav.has_value(); }));
  auto reopened = state_;
  reopened.open = false;
  run(update("pin-1", reopened));
  // The row is compared as stored, without unsealing, and its time must stand still too, so
  // writing an equal state again would be noticed even if it unsealed to the same content.
  EXPECT_EQ(row().sealedMeta, written.sealedMeta);
  EXPECT_EQ(row().pinnedAt, written.pinnedAt);
}

TEST_F(PinnedPathsStoreTest, a_stored_state_reads_back_closed_and_windowed) {
  knowKey();
  auto state = state_;
  state.fullscreen = true;
  run(update("pin-1", state));
  ASSERT_TRUE(runUntil([&] { return listed("pin-1")->nav.has_value(); }));
  auto expected = state;
  expected.open = false;
  expected.fullscreen = false;
  EXPECT_EQ(listed("pin-1")->nav, expected);
  EXPECT_EQ(listed("pin-1")->path, "/srv/app");
}

TEST_F(PinnedPathsStoreTest, an_unknown_pin_is_nothing_and_an_unknown_key_fails) {
  const auto before = row();
  // The key is missing here as well, yet an unknown id ends without an error: there is nothing to
  // seal for a pin that does not exist.
  run(update("pin-gone", state_));
  run(store()->updatePath("pin-gone", "/srv/elsewhere"));
  EXPECT_EQ(row(), before);

  // The unary plus turns each lambda into a plain function pointer. Without it the two lambdas
  // would have different types, and the list could not be deduced.
  for (auto* change : {+[](PinnedPathsStore& store) { return store.updateNav("pin-1", FileBrowserNavState{.dirPath = "/x"}); },
                       +[](PinnedPathsStore& store) { return store.updatePath("pin-1", "/srv/moved"); }}) {
    auto error = failureOf(change(*store()));
    ASSERT_NE(errorAs<StateError>(error), nullptr);
    EXPECT_EQ(errorAs<StateError>(error)->message(), "Semantic key unavailable");
    EXPECT_EQ(row(), before);
  }
}

TEST_F(PinnedPathsStoreTest, the_provided_writer_writes_through_the_store) {
  knowKey();
  auto writer = container_->read(pinnedNavWriterProvider);
  writer->writeDebounced("pin-1", state_);
  // The writer holds a state back until things are quiet, so virtual time must pass before the
  // store is called. pin-1 was sealed without a place, so a place found in its row can only come
  // from this write.
  advance(seconds(2));
  ASSERT_TRUE(runUntil([&] { return unsealPinnedPathMeta(row().sealedMeta, key_)->nav.has_value(); }));
  EXPECT_EQ(unsealPinnedPathMeta(row().sealedMeta, key_)->nav, pinnedNavJson(state_.toJson()));
}

// Kind and id are filled in together or not at all, but the scope is taken as given, so a caller
// making a session pin has to pass both the scope and the session.
PinnedPath pinOf(std::string id, PinScope scope, double rank, std::string project = "project-1",
                 std::optional<std::string> session = std::nullopt) {
  PinnedPath pin{.id = std::move(id), .projectId = std::move(project), .scope = scope, .pinRank = rank};
  if (session) {
    pin.sessionKind = "agent";
    pin.sessionId = std::move(session);
  }
  return pin;
}

std::vector<std::string> idsOf(const std::vector<PinnedPath>& pins) {
  std::vector<std::string> ids;
  for (const auto& pin : pins) ids.push_back(pin.id);
  return ids;
}

TEST(PinnedPathsFor, shows_the_sessions_pins_then_the_projects_each_by_rank) {
  const auto session = PinScope::session;
  const auto project = PinScope::project;
  // The ranks are chosen to catch mistakes. The pins of another project and another session have
  // rank 0 and would come first if they slipped through. session-early has rank 2 and
  // project-early rank 1, so sorting by rank alone would put the project's pin ahead of the
  // session's.
  const std::vector<PinnedPath> visible{
      pinOf("project-late", project, 5),       pinOf("session-late", session, 9, "project-1", "s1"),
      pinOf("other-project", project, 0, "project-2"), pinOf("project-early", project, 1),
      pinOf("other-session", session, 0, "project-1", "s2"), pinOf("session-early", session, 2, "project-1", "s1")};
  const struct {
    PinnedPathsQuery query;
    std::vector<std::string> ids;
  } cases[] = {
      {{"project-1", "agent", "s1"}, {"session-early", "session-late", "project-early", "project-late"}},
      {{"project-1", std::nullopt, std::nullopt}, {"project-early", "project-late"}},
      // A session id without its kind names no session.
      {{"project-1", std::nullopt, "s1"}, {"project-early", "project-late"}},
      {{"project-3", "agent", "s1"}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(idsOf(pinnedPathsFor(visible, c.query)), c.ids) << c.query.projectId;
}

TEST_F(PinnedPathsStoreTest, an_unpinned_path_leaves_the_list_and_waits_to_be_deleted_in_the_account) {
  knowKey();
  run(store()->pin(inSession("project-1", "/srv/app/notes.md", "s1")));
  const PinnedPathsQuery query{"project-1", "agent", "s1"};
  // Declared before the subscription whose callback writes to it, so it is destroyed after it.
  std::vector<std::string> shown;
  auto watching = container_->listen(
      pinnedPathsProvider(query), [&](const auto&, const auto& next) { shown = idsOf(*next); }, true);
  ASSERT_TRUE(runUntil([&] { return shown.size() == 2; }));
  EXPECT_EQ(shown.back(), "pin-1") << "the session's pin comes first";
  run(store()->unpin("pin-1"));
  ASSERT_TRUE(runUntil([&] { return shown.size() == 1; }));
  // Unpinning marks the row instead of removing it. The mark and the pending flag must both be
  // there, because the account still has to learn of the deletion.
  EXPECT_TRUE(row().deletedAt.has_value());
  EXPECT_TRUE(row().localPendingCloudSync);
}

}  // namespace
}  // namespace vessa
