#include <gtest/gtest.h>

#include <algorithm>

#include "domain/session_catalog/session_catalog_window.h"
#include "services/session_catalog/host_catalog_sshd_test.h"
#include "support/session_index_entries.h"

namespace vessa {
namespace {

constexpr std::int64_t kBase = 1700000000000;
constexpr std::int64_t kStep = 200;
constexpr int kSessions = 450;
const std::string kProject = "/w/app";

using test::idsOf;

class HostSessionCatalogOverSshdTest : public test::HostCatalogSshdTest {
 protected:
  // The project's live sessions in the host's own page order.
  std::vector<std::string> hostOrder() const { return idsOf(store_->page(std::nullopt, 2000, kProject).entries); }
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
  awaitReal(server_->start());
  const HostSessionCatalogClient client(handle_, "host-1", endpoints_);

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
