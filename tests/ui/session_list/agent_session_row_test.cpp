#include "ui/session_list/agent_session_row.h"

#include "domain/session_catalog/session_catalog_entry.h"
#include "ui/session_list/session_cards.h"
#include "ui/session_list/session_list_fixture.h"

namespace vessa {
namespace {

constexpr const char* kHost = "box";
constexpr const char* kPath = "/w/app";

class AgentSessionRowTest : public test::SessionListViewTest {
 protected:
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
  ui::AgentSessionRow* row(const AgentSessionRef& ref) {
    ui::AgentRowInputs inputs{
        .entry = {.project = {.id = "p1", .name = "app", .hostId = kHost, .path = kPath}},
        .catalogKey = {.hostId = kHost, .projectPath = kPath},
        .sessionKey = {.agent = ref.agent, .hostId = kHost, .sessionId = ref.id},
        .ref = ref,
        .onSessionOpened = [this] { ++opened_; }};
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

}  // namespace
}  // namespace vessa
