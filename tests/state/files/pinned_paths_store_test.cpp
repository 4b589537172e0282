#include "state/files/pinned_paths_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/app_database.h"
#include "database/row_queries.h"
#include "domain/devices/pinned_path_meta.h"
#include "state/device_keys/device_key_providers.h"
#include "state/files/pinned_nav_writer.h"
#include "state/files/pinned_paths_provider.h"

#include "../connection/connection_fixture.h"

namespace vessa {
namespace {

constexpr char kMachine[] = "machine-1";

// Pins of the signed-out profile in a real database, sealed under a machine
// key that the secret store holds only when a test puts it there.
class PinnedPathsStoreTest : public test::ConnectionFixture {
 protected:
  void SetUp() override {
    ConnectionFixture::SetUp();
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
  }
  void knowKey() { run(container_->read(semanticKeyCacheProvider)->write(kMachine, encodeSemanticKeyJson(key_))); }
  PinnedPathRow row() {
    return firstRow(run(database()->store().select(
                        database()->pinnedPaths(), matching("user_id = ? AND id = ?", {SqlValue("local"), SqlValue("pin-1")}))))
        .value();
  }
  Task<void> update(std::string id, FileBrowserNavState state) {
    return container_->read(pinnedPathsStoreProvider)->updateNav(std::move(id), std::move(state));
  }

  SemanticKey key_ = newSemanticKey(3);
  const FileBrowserNavState state_{.open = true, .dirPath = "/srv/app/src", .fileLine = 12, .showHidden = true};
};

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
  EXPECT_EQ(meta->nav, pinnedNavJson(state_.toJson()));
  EXPECT_FALSE(meta->nav->contains("open")) << "the open flag is never sealed";

  // Only the open flag differs: the sealed state is the same.
  auto reopened = state_;
  reopened.open = false;
  run(update("pin-1", reopened));
  EXPECT_EQ(row().sealedMeta, written.sealedMeta);
  EXPECT_EQ(row().pinnedAt, written.pinnedAt);
}

TEST_F(PinnedPathsStoreTest, an_unknown_pin_is_nothing_and_an_unknown_key_fails) {
  const auto before = row();
  run(update("pin-gone", state_));
  EXPECT_EQ(row(), before);

  auto error = failureOf(update("pin-1", state_));
  ASSERT_NE(errorAs<StateError>(error), nullptr);
  EXPECT_EQ(errorAs<StateError>(error)->message(), "Semantic key unavailable");
  EXPECT_EQ(row(), before);
}

TEST_F(PinnedPathsStoreTest, the_provided_writer_writes_through_the_store) {
  knowKey();
  auto writer = container_->read(pinnedNavWriterProvider);
  writer->writeDebounced("pin-1", state_);
  advance(seconds(2));
  ASSERT_TRUE(runUntil([&] { return unsealPinnedPathMeta(row().sealedMeta, key_)->nav.has_value(); }));
  EXPECT_EQ(unsealPinnedPathMeta(row().sealedMeta, key_)->nav, pinnedNavJson(state_.toJson()));
}

PinnedPathRow pinRow(std::string id, std::string scope, double rank, std::string project = "project-1",
                     std::optional<std::string> session = std::nullopt) {
  const Instant at = Instant::fromSecondsSinceEpoch(1000, true);
  PinnedPathRow row{.pinnedAt = at, .updatedAt = at};
  row.id = std::move(id);
  row.projectId = std::move(project);
  row.scope = std::move(scope);
  row.pinRank = rank;
  if (session) {
    row.sessionKind = "agent";
    row.sessionId = std::move(session);
  }
  return row;
}

std::vector<std::string> idsOf(const std::vector<PinnedPathRow>& rows) {
  std::vector<std::string> ids;
  for (const auto& row : rows) ids.push_back(row.id);
  return ids;
}

TEST(PinnedPathsFor, shows_the_sessions_pins_then_the_projects_each_by_rank) {
  const std::vector<PinnedPathRow> visible{
      pinRow("project-late", "project", 5),      pinRow("session-late", "session", 9, "project-1", "s1"),
      pinRow("other-project", "project", 0, "project-2"), pinRow("project-early", "project", 1),
      pinRow("other-session", "session", 0, "project-1", "s2"), pinRow("session-early", "session", 2, "project-1", "s1")};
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
  const PinnedPathsQuery query{"project-1", "agent", "s1"};
  std::vector<std::string> shown;
  auto watching = container_->listen(pinnedPathsProvider(query), [&](const auto&, const auto& next) {
    if (const auto* rows = next.valueOrNull()) shown = idsOf(*rows);
  });
  ASSERT_TRUE(runUntil([&] { return shown == std::vector<std::string>{"pin-1"}; }));
  run(container_->read(pinnedPathsStoreProvider)->unpin("pin-1"));
  ASSERT_TRUE(runUntil([&] { return shown.empty(); }));
  EXPECT_TRUE(row().deletedAt.has_value());
  EXPECT_TRUE(row().localPendingCloudSync);
}

}  // namespace
}  // namespace vessa
