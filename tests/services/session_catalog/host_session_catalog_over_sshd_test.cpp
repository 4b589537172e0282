#include <gtest/gtest.h>

#include <algorithm>

#include "database/session_catalog/host_session_catalog_store.h"
#include "domain/session_catalog/session_catalog_window.h"
#include "services/session_catalog/host_session_catalog_client.h"
#include "services/session_catalog/host_session_catalog_server.h"
#include "support/real_time_run.h"
#include "support/session_index_entries.h"
#include "support/sshd_session.h"

namespace vessa {
namespace {

constexpr std::int64_t kBase = 1700000000000;
constexpr std::int64_t kStep = 200;
constexpr int kSessions = 450;
const std::string kProject = "/w/app";

std::vector<std::string> idsOf(const std::vector<SessionCatalogEntry>& entries) {
  std::vector<std::string> ids;
  for (const auto& each : entries) ids.push_back(each.ref.id);
  return ids;
}

class HostSessionCatalogOverSshdTest : public test::SshdSessionTest {
 protected:
  void SetUp() override {
    test::SshdSessionTest::SetUp();
    if (IsSkipped()) return;
    HostSessionCatalogClient::resetSharedState();
    store_ = HostSessionCatalogStore::open(dir_ / "host" / "session-catalog-v2.sqlite3",
                                           dir_ / "host" / "session-catalog-v1.sqlite3");
  }
  void TearDown() override {
    if (server_) awaitReal(server_->dispose());
    HostSessionCatalogClient::resetSharedState();
    test::SshdSessionTest::TearDown();
  }

  template <class T>
  T awaitReal(Task<T> task) {
    auto future = std::move(task).start();
    if (!test::runUntilRealTime(loop(), clock(), [&] { return future.isCompleted(); })) {
      throw StateError("the call did not end in real time");
    }
    return future.value();
  }

  // The project's live sessions in the host's own page order.
  std::vector<std::string> hostOrder() const { return idsOf(store_->page(std::nullopt, 2000, kProject).entries); }

  std::unique_ptr<HostSessionCatalogStore> store_;
  std::unique_ptr<HostSessionCatalogServer> server_;
};

// A device walks a host's project a window limit at a time, as load-more
// asks, then follows the host's changes by deltas; the window must hold
// what the host holds, in its order.
TEST_F(HostSessionCatalogOverSshdTest, a_device_pages_a_hosts_sessions_and_follows_its_changes_into_one_window) {
  constexpr AgentKind kAgents[] = {AgentKind::claude, AgentKind::codex, AgentKind::grok};
  std::vector<SessionIndexEntry> sessions;
  // Three sessions share each moment, so the ties' order crosses pages.
  for (int i = 0; i < kSessions; ++i) {
    sessions.push_back(test::indexEntryAt(kAgents[i % 3], "s-" + std::to_string(i), kBase - (i / 3) * 1000));
  }
  store_->upsertProjectEntries(kProject, sessions);
  store_->upsertProjectEntries("/w/other", {test::indexEntryAt(AgentKind::claude, "elsewhere", kBase + 5000)});
  server_ = std::make_unique<HostSessionCatalogServer>(*store_, sshd_->home() / ".vessalink" /
                                                                     "session-catalog-endpoint-v1.json");
  awaitReal(server_->start());
  const HostSessionCatalogClient client(handle_, "host-1");

  auto page = awaitReal(client.page(kProject, kStep));
  ASSERT_TRUE(page.has_value());
  auto window = SessionCatalogWindow::fromPage(kProject, *page, kStep);
  EXPECT_EQ(window.entries().size(), static_cast<std::size_t>(kStep));
  EXPECT_TRUE(window.hasMore());
  for (std::int64_t limit = 2 * kStep; page->next; limit += kStep) {
    page = awaitReal(client.page(kProject, kStep, page->next));
    ASSERT_TRUE(page.has_value());
    window = window.mergePage(*page, limit);
  }
  EXPECT_FALSE(window.hasMore());
  EXPECT_EQ(idsOf(window.entries()), hostOrder());

  const auto seenAt = window.revision();
  store_->upsertProjectEntries(kProject, {test::indexEntryAt(AgentKind::codex, "new", kBase + 9000)});
  store_->upsertProjectEntries("/w/other", {test::indexEntryAt(kAgents[10 % 3], "s-10", kBase)});
  std::optional<SessionCatalogDeltaCursor> after;
  do {
    const auto delta = awaitReal(client.delta(after, seenAt));
    ASSERT_TRUE(delta.has_value());
    window = window.mergeDelta(*delta);
    after = delta->next;
  } while (after);

  const auto expected = hostOrder();
  EXPECT_EQ(idsOf(window.entries()), expected);
  EXPECT_EQ(window.entries().front().ref.id, "new");
  EXPECT_EQ(std::count(expected.begin(), expected.end(), "s-10"), 0);
  EXPECT_EQ(window.revision(), store_->revision());
  EXPECT_FALSE(window.hasMore());
}

}  // namespace
}  // namespace vessa
