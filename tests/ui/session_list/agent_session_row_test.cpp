/*
 * Checks a session row on screen: what it announces, what its card shows, and what a tap or Enter
 * does. The fixture writes a session into the catalog database and builds the row from that same
 * session, so the stored entry and the row's keys agree on host, path and id. The tests show the
 * row in a window, wait where its text arrives late, and then read the accessible name, the card
 * data, the open counter or the search jump provider.
 */
#include "ui/session_list/agent_session_row.h"

#include "domain/session_catalog/session_catalog_entry.h"
#include "state/session_search/chat_search_maps.h"
#include "ui/session_list/session_cards.h"
#include "ui/session_list/session_list_fixture.h"

namespace vessa {
namespace {

constexpr const char* kHost = "box";
constexpr const char* kPath = "/w/app";

class AgentSessionRowTest : public test::SessionListViewTest {
 protected:
  // Times are counted back from the test loop's clock, so the age a row shows follows from idle
  // and not from the real time.
  AgentSessionRef stored(std::optional<std::string> title, std::chrono::minutes idle) {
    AgentSessionRef ref;
    ref.id = "0a1b2c3d-0000-4000-8000-000000000001";
    ref.filePath = "/home/u/.claude/projects/app/" + ref.id + ".jsonl";
    ref.title = std::move(title);
    ref.activityState = SessionActivityState::completed;
    ref.activityAt = (loop().clock().now() - idle).toUtc();
    ref.updatedAt = ref.activityAt;
    run(database().applyHostCatalogRefresh({{.projectPath = kPath, .ref = ref, .mtimeMs = 1, .size = 10}}, kHost, {}));
    return ref;
  }
  ui::AgentSessionRow* row(const AgentSessionRef& ref,
                           std::shared_ptr<const SessionSearchResults> searchResults = nullptr) {
    ui::AgentRowInputs inputs{
        .entry = {.project = {.id = "p1", .name = "app", .hostId = kHost, .path = kPath}},
        .catalogKey = {.hostId = kHost, .projectPath = kPath},
        .sessionKey = {.agent = ref.agent, .hostId = kHost, .sessionId = ref.id},
        .ref = ref,
        .query = "flaky",
        .searchResults = std::move(searchResults),
        .onSessionOpened = [this] { ++opened_; }};
    // The container that takes the managed row owns it, so the pointer holds only as long as that
    // container does.
    return Gtk::make_managed<ui::AgentSessionRow>(*context_, std::move(inputs));
  }
  std::string accessibleName(Gtk::Widget& widget) { return widget.get_accessible()->get_name(); }

  int opened_ = 0;
};

// A host's title is never read as markup: what it says is what the row says.
TEST_F(AgentSessionRowTest, names_itself_by_its_title_and_status_in_plain_text) {
  const auto ref = stored("<b>x</b> &amp;", std::chrono::minutes(5));
  auto* view = row(ref);
  show(*view, 360);
  ASSERT_TRUE(pumpUntil([&] { return accessibleName(view->card()).find("replied") != std::string::npos; }));
  EXPECT_EQ(accessibleName(view->card()), "<b>x</b> &amp;, Claude replied 5m ago");
  EXPECT_EQ(view->card().card().title, "<b>x</b> &amp;");
}

TEST_F(AgentSessionRowTest, an_untitled_session_is_named_after_its_agent_terminal) {
  const auto ref = stored(std::nullopt, std::chrono::minutes(90));
  auto* view = row(ref);
  show(*view, 360);
  // The name is vc- and the id's first eight characters, 0a1b2c3d. The 90 minutes are rounded down
  // to one whole hour.
  EXPECT_EQ(accessibleName(view->card()), "Session vc-0a1b2c3d, Claude replied 1h ago");
}

TEST_F(AgentSessionRowTest, a_tap_or_enter_opens_the_session) {
  const auto ref = stored("build fix", std::chrono::minutes(5));
  auto* view = row(ref);
  show(*view, 360);
  view->card().tap();
  runUntilIdle();
  EXPECT_EQ(opened_, 1);
  view->card().grab_focus();
  sendKey(*window_, GDK_KEY_Return);
  runUntilIdle();
  EXPECT_EQ(opened_, 2);
}

// The chat opens at the match only when the hit has one; the snippet shows
// under the status either way.
TEST_F(AgentSessionRowTest, a_tap_jumps_to_a_search_hit_that_has_a_match) {
  const auto ref = stored("build fix", std::chrono::minutes(5));
  const AgentSessionKey key{.agent = ref.agent, .hostId = kHost, .sessionId = ref.id};
  // Size 0 is the hit without a match. Both passes use the same key, so the jump is cleared first
  // and cannot carry over from one pass to the next.
  for (const std::int64_t size : {0, 5}) {
    SCOPED_TRACE(size);
    container_->read(sessionSearchJumpProvider.notifier())->clear(key);
    auto results = std::make_shared<SessionSearchResults>();
    results->byPath[ref.filePath] = {.offset = 120, .lineOffset = 100, .size = size, .snippet = "the flaky test"};
    auto* view = row(ref, results);
    show(*view, 360);
    EXPECT_EQ(view->card().card().lines.back().text, "the flaky test");
    view->card().tap();
    runUntilIdle();
    const auto jumps = container_->read(sessionSearchJumpProvider);
    if (size == 0) {
      EXPECT_FALSE(jumps->contains(key));
    } else {
      ASSERT_TRUE(jumps->contains(key));
      EXPECT_EQ(jumps->at(key), (SessionSearchJump{.lineOffset = 100, .offset = 120, .query = "flaky", .size = 5,
                                                   .snippet = "the flaky test"}));
    }
    // The overlay leaves the window first, because destroying a GTK container destroys the
    // children still in it.
    overlay_->remove();
    window_.reset();
  }
}

}  // namespace
}  // namespace vessa
