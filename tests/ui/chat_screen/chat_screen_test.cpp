/*
 * Drives a chat screen inside a GTK window and checks which timeline and which bar under it are
 * shown while sub-agent drills, search state and transcript data change. The tests act from
 * outside: they feed transcripts by file path with deliver or chatAt, change notifiers in the
 * provider container, or emit a button's clicked signal. They then pump the main loop until the
 * screen has caught up, since most changes arrive asynchronously. One fixture shows a screen
 * without an overlay, another puts a project session's screen with its composer under an overlay,
 * and a third extends that one with a stream of sub-agent metadata that the test controls.
 */
#include "ui/chat_screen/chat_screen.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "state/agent_control/agent_tui.h"
#include "state/chat/subagent_agent_ids.h"
#include "state/chat_screen/chat_screen_layout.h"
#include "state/chat_screen/chat_screen_state.h"
#include "state/composer/composer_path_insert.h"
#include "state/composer/attachments/composer_image_preview.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/session_search/chat_search_maps.h"
#include "state/timeline/subagent_drilldown.h"
#include "support/work_blocks.h"
#include "ui/chat_screen/chat_screen_bars.h"
#include "ui/chat_screen/usage_footer.h"
#include "ui/sheet_window.h"
#include "ui/composer/agent_composer.h"
#include "ui/composer/attachments/composer_image_preview_host.h"
#include "ui/composer/chat_composer.h"
#include "ui/composer/pinned_paths_row.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/kit/virtual_list.h"
#include "ui/timeline/timeline_window_fixture.h"

namespace vessa {
namespace {

// The path matters as much as the id: the tests deliver transcript data by file path, so two
// sessions in one test need different paths.
AgentSessionRef sessionAt(const std::string& id, const std::string& path) {
  return test::agentSessionAt(AgentKind::claude, id, path);
}

// Block ids and texts are built from the session id and the turn's index, so a longer chat of the
// same session starts with the same ids as a shorter one. With "m1" and a count of 2, n is "m10"
// and then "m11", which gives the blocks pm10, rm10, pm11 and rm11: two blocks for a turn.
ChatSessionData turns(const std::string& sessionId, int count) {
  ChatBlocks blocks;
  for (int i = 0; i < count; ++i) {
    const auto n = sessionId + std::to_string(i);
    blocks.push_back(std::make_shared<UserTextBlock>("p" + n, std::nullopt, "Question " + n));
    blocks.push_back(std::make_shared<AssistantTextBlock>("r" + n, std::nullopt, "Answer " + n));
  }
  return test::chatOf(sessionId, std::move(blocks));
}

// A chat screen in a window; every transcript's data comes from the test.
class ChatScreenViewTest : public test::TimelineWindowTest {
 protected:
  // A skip in the base SetUp returns only from that function, so it has to be checked here before
  // the container and window are used.
  void SetUp() override {
    TimelineWindowTest::SetUp();
    if (IsSkipped()) return;
    // The screen is handed over as a unique_ptr, and screen_ merely borrows it. The tab id "tab-1"
    // is also the key under which the tests push and read the drill-down stack.
    screen_ = &showInWindow(
        std::make_unique<ui::ChatScreen>(*container_, test::tabShowing("tab-1", main_), test::lightTimelineTheme));
    ASSERT_TRUE(window_->get_mapped());
  }

  std::shared_ptr<SubagentDrilldownNotifier> drills() { return container_->read(subagentDrilldownProvider.notifier()); }
  // This and searchBar() cast the same alternate bar, so null means either that there is no such
  // bar or that it is of the other kind. Call them afresh after a change instead of keeping the
  // pointer, as the bar comes and goes with the screen's state.
  ui::BackToMainTaskButton* backButton() { return dynamic_cast<ui::BackToMainTaskButton*>(screen_->alternateBar()); }
  ui::ChatSearchControlBar* searchBar() { return dynamic_cast<ui::ChatSearchControlBar*>(screen_->alternateBar()); }

  AgentSessionRef main_ = sessionAt("m1", "/t/main.jsonl");
  AgentSessionRef sub_ = sessionAt("a7", "/t/main/subagents/agent-a7.jsonl");
  ui::ChatScreen* screen_ = nullptr;
};

// Covers the round trip of a drill: the main timeline is hidden but not rebuilt, so its scroll
// offset has to survive until the stack is popped. The widget pointer and the offset are recorded
// before the push and compared afterwards.
TEST_F(ChatScreenViewTest, drilling_lays_the_sub_agent_over_the_main_timeline_which_keeps_its_place) {
  deliver(main_.filePath, turns("m1", 60));
  auto* main = screen_->mainTimeline();
  ASSERT_NE(main, nullptr);
  // The list may not exist yet just after delivery, and scrolling needs rows, so the test waits
  // for row 0 to be built first.
  ASSERT_TRUE(pumpUntil([&] { return main->list() && main->list()->builtRow(0); }));
  // Away from the bottom, as a reader's drag leaves it.
  main->list()->setFollowing(false);
  main->list()->scrollBy(300);
  ASSERT_TRUE(pumpUntil([&] { return main->list()->scrollOffset() > 200; }));
  // The offset really reached is recorded, not the 300 asked for, so the comparison after the pop
  // does not depend on how the list rounds or limits a scroll.
  const double offset = main->list()->scrollOffset();

  drills()->push("tab-1", SubagentDrill{sub_});
  ASSERT_TRUE(pumpUntil([&] { return screen_->drilledTimeline() != nullptr; }));
  EXPECT_EQ(screen_->drilledTimeline()->session().filePath, sub_.filePath);
  // Comparing pointers shows that this is the very same widget; a rebuilt timeline with equal
  // content would fail here.
  EXPECT_EQ(screen_->mainTimeline(), main) << "the main timeline stays mounted";
  EXPECT_FALSE(main->get_visible()) << "hidden under the drilled one";
  EXPECT_EQ(screen_->bar().kind, ChatScreenBarKind::backBar);
  EXPECT_TRUE(screen_->bar().firstLevel);
  deliver(sub_.filePath, turns("a7", 2));

  drills()->pop("tab-1");
  ASSERT_TRUE(pumpUntil([&] { return screen_->drilledTimeline() == nullptr; }));
  EXPECT_TRUE(main->get_visible());
  // Visible is just the widget's own flag. Mapped means that it is on screen again, which is when
  // the kept offset is worth reading.
  ASSERT_TRUE(pumpUntil([&] { return main->get_mapped(); }));
  EXPECT_NEAR(main->list()->scrollOffset(), offset, 1) << "back where the reader was";
  EXPECT_EQ(screen_->bar().kind, ChatScreenBarKind::composer);
}

// Drill stacks are kept by tab id in a provider outside the screen, so the screen has to clear its
// own entry both when it gets another tab and when it is destroyed.
TEST_F(ChatScreenViewTest, another_tab_or_the_screen_going_clears_the_drill_down) {
  deliver(main_.filePath, turns("m1", 1));
  drills()->push("tab-1", SubagentDrill{sub_});
  ASSERT_TRUE(pumpUntil([&] { return screen_->drilledTimeline() != nullptr; }));

  // The new tab shows the same session, so the tab id alone must be enough to drop the drill. The
  // two checks that follow run without pumping: the clearing has to happen within setTab itself.
  screen_->setTab(test::tabShowing("tab-2", main_));
  EXPECT_TRUE(drills()->stackFor("tab-1").empty());
  EXPECT_EQ(screen_->drilledTimeline(), nullptr);

  drills()->push("tab-2", SubagentDrill{sub_});
  ASSERT_TRUE(pumpUntil([&] { return screen_->drilledTimeline() != nullptr; }));
  // The screen is destroyed here, so from this line on screen_ must not be used; the stack is read
  // through the container, which is still alive.
  dropView();
  EXPECT_TRUE(drills()->stackFor("tab-2").empty()) << "drilling never outlives the screen";
}

// The screen's state keeps the first chat data it received as long as the session id and footer
// signature stay the same, while the timeline itself follows the newer data. Otherwise a growing
// transcript would rebuild the screen again and again.
TEST_F(ChatScreenViewTest, new_data_with_the_same_footer_keeps_the_first_data_and_another_session_replaces_it) {
  deliver(main_.filePath, turns("m1", 1));
  ASSERT_TRUE(pumpUntil([&] { return screen_->state().mainData != nullptr; }));
  const auto first = screen_->state().mainData;
  const auto sig = screen_->state().mainSig;
  auto* main = screen_->mainTimeline();

  chatAt(main_.filePath).add(turns("m1", 2));
  // More than one item in the list proves that the second delivery has arrived. Without this wait
  // the checks for unchanged state could pass merely because nothing had happened yet.
  ASSERT_TRUE(pumpUntil([&] { return main->list() && main->list()->itemCount() > 1; }));
  // The predicate is never true, so this pumps for the whole 100 ms and gives an unwanted rebuild
  // time to show itself.
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(screen_->state().mainData, first) << "same session id and footer label: no rebuild";
  EXPECT_EQ(screen_->state().mainSig, sig);
  EXPECT_EQ(screen_->mainTimeline(), main);

  // The data comes in on the same file path, so the changed session id inside it is what makes the
  // state take it over.
  chatAt(main_.filePath).add(turns("m2", 1));
  ASSERT_TRUE(pumpUntil([&] { return screen_->state().mainData->sessionId == "m2"; }));
}

// Traces the stack from [a1, a2] to [a1] to empty. The top entry is the one shown, and the label
// depends on what lies below it: "Back" while another sub-agent does, "Main task" when the next
// step leaves the drill-down.
TEST_F(ChatScreenViewTest, two_drill_levels_read_back_then_main_task_then_give_way) {
  deliver(main_.filePath, turns("m1", 1));
  drills()->push("tab-1", SubagentDrill{test::agentSessionAt(AgentKind::claude, "a1", "/t/main/subagents/agent-a1.jsonl")});
  drills()->push("tab-1", SubagentDrill{test::agentSessionAt(AgentKind::claude, "a2", "/t/main/subagents/agent-a2.jsonl")});
  ASSERT_TRUE(pumpUntil([&] { return backButton() && screen_->drilledTimeline(); }));
  EXPECT_EQ(backButton()->label(), "Back");
  EXPECT_EQ(screen_->drilledTimeline()->session().id, "a2");

  backButton()->button().clicked();
  // The bar is looked up anew on each pass and checked for null, because the pop may replace it
  // before the new label can be read.
  ASSERT_TRUE(pumpUntil([&] { return backButton() && backButton()->label() == "Main task"; }));
  EXPECT_EQ(screen_->drilledTimeline()->session().id, "a1");

  backButton()->button().clicked();
  ASSERT_TRUE(pumpUntil([&] { return screen_->alternateBar() == nullptr; }));
  EXPECT_EQ(screen_->drilledTimeline(), nullptr);
  EXPECT_EQ(screen_->bar().kind, ChatScreenBarKind::composer);
  EXPECT_TRUE(drills()->stackFor("tab-1").empty());
}

// The footer inside the back button has to describe the drilled session. The model is therefore
// set on the sub-agent's data alone, and its name must turn up there.
TEST_F(ChatScreenViewTest, the_back_button_carries_the_sub_agents_footer_as_plain_text) {
  deliver(main_.filePath, turns("m1", 1));
  drills()->push("tab-1", SubagentDrill{sub_});
  ASSERT_TRUE(pumpUntil([&] { return backButton() && screen_->drilledTimeline(); }));
  auto data = turns("a7", 1);
  data.model = "claude-haiku-4-5";
  deliver(sub_.filePath, data);
  ui::UsageFooter* footer = nullptr;
  // The footer is searched for on each pass, since it may be created late or replaced; the pointer
  // left by the last pass is the one checked below.
  ASSERT_TRUE(pumpUntil([&] {
    const auto found = test::descendants<ui::UsageFooter>(backButton());
    footer = found.empty() ? nullptr : found.front();
    return footer && !footer->entryTexts().empty();
  }));
  EXPECT_EQ(footer->entryTexts().front(), "Claude Haiku 4.5") << "the sub-agent's model, not the main one's";
  // A nested button would take the click meant for the back button around it, so the entries must
  // hold none.
  EXPECT_TRUE(test::descendants<Gtk::Button>(footer).empty()) << "no entry opens a sheet";
}

// The bar needs two pieces of state under the same session key: the jump, which holds the query,
// and the navigation, which holds the cursor and the number of matches. Closing has to remove
// both.
TEST_F(ChatScreenViewTest, one_match_reads_1_of_1_with_both_arrows_inactive_and_closing_clears_the_search) {
  deliver(main_.filePath, turns("m1", 1));
  const auto key = agentSessionKeyOf("box", main_);
  SessionSearchJump jump;
  jump.query = "answer";
  container_->read(sessionSearchJumpProvider.notifier())->set(key, jump);
  // The cursor counts from zero and the display from one: cursor 0 of 1 reads "1/1", which is the
  // first and the last match at once, so neither arrow has anywhere to go.
  container_->read(chatSearchNavProvider.notifier())->publish(key, ChatSearchNav{"The Answer here", 0, 1});
  ASSERT_TRUE(pumpUntil([&] { return searchBar() != nullptr; }));
  EXPECT_EQ(searchBar()->face().counter, "1/1");
  EXPECT_EQ(searchBar()->face().context, "The Answer here");
  EXPECT_FALSE(searchBar()->previousButton().active());
  EXPECT_FALSE(searchBar()->nextButton().active());
  EXPECT_FALSE(searchBar()->previousButton().get_sensitive());
  EXPECT_DOUBLE_EQ(searchBar()->nextButton().get_opacity(), 0.4);

  searchBar()->closeButton().clicked();
  ASSERT_TRUE(pumpUntil([&] { return screen_->alternateBar() == nullptr; }));
  EXPECT_FALSE(container_->read(sessionSearchJumpProvider)->contains(key));
  EXPECT_FALSE(container_->read(chatSearchNavProvider)->contains(key));
}

TEST_F(ChatScreenViewTest, the_arrows_move_the_search_cursor) {
  deliver(main_.filePath, turns("m1", 1));
  const auto key = agentSessionKeyOf("box", main_);
  // A query the transcript does not hold: the timeline leaves the cursor to the bar.
  container_->read(sessionSearchJumpProvider.notifier())->set(key, SessionSearchJump{0, 0, "zebra", 5, ""});
  // Cursor 1 of 3 reads "2/3". The context is empty, so the bar falls back to its fixed text. From
  // here next leads to cursor 2, the last one, and previous back to 1.
  container_->read(chatSearchNavProvider.notifier())->publish(key, ChatSearchNav{"", 1, 3});
  ASSERT_TRUE(pumpUntil([&] { return searchBar() != nullptr; }));
  EXPECT_EQ(searchBar()->face().counter, "2/3");
  EXPECT_EQ(searchBar()->face().context, "Match in original text");
  const auto cursorIs = [&](std::int64_t cursor) { return container_->read(chatSearchNavProvider)->at(key).cursor == cursor; };

  searchBar()->nextButton().clicked();
  ASSERT_TRUE(pumpUntil([&] { return cursorIs(2); }));
  ASSERT_TRUE(pumpUntil([&] { return searchBar() && searchBar()->face().counter == "3/3"; }));
  EXPECT_FALSE(searchBar()->nextButton().active()) << "the last match";
  searchBar()->previousButton().clicked();
  ASSERT_TRUE(pumpUntil([&] { return cursorIs(1); }));
}

// A project session's chat screen with its composer, under the window's
// overlay.
class ChatScreenComposerTest : public test::TimelineWindowTest {
 protected:
  void SetUp() override {
    TimelineWindowTest::SetUp();
    if (IsSkipped()) return;
    // The overlay is created before the screen because the screen's constructor takes a pointer to
    // it.
    overlay_ = std::make_unique<ui::UnifiedOverlay>(*container_->read(snackBarSlotProvider), test::lightTimelineTheme,
                                                    "OK");
    // The tab is copied so that the project id and path can be set on an object of the test's own
    // before the screen sees it.
    auto tab = std::make_shared<OpenTab>(*test::tabShowing("tab-1", main_));
    tab->projectId = "project-1";
    tab->path = "/w/app";
    screen_ = std::make_unique<ui::ChatScreen>(*container_, tab, test::lightTimelineTheme, L10nContext(), overlay_.get());
    overlay_->add(*screen_);
    window_->add(*overlay_);
    window_->show_all();
    ASSERT_TRUE(pumpUntil([&] { return window_->get_mapped() && screen_->composer(); }));
  }
  // The order matters. Overlays are closed and the screen is taken out of its parent while both
  // still exist; the screen goes before the overlay it points to, and the base class, which has
  // the container, comes last. The null checks cover a SetUp that returned early.
  void TearDown() override {
    if (overlay_) {
      overlay_->closeAll();
      overlay_->remove();
    }
    screen_.reset();
    if (window_) window_->remove();
    overlay_.reset();
    TimelineWindowTest::TearDown();
  }
  // Walks the tree depth first from the root, which is itself tested, and returns matches in that
  // order. The pointers are borrowed and hold only as long as the widget tree does not change.
  template <class T>
  std::vector<T*> within(Gtk::Widget& root) {
    std::vector<T*> found;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
      if (auto* hit = dynamic_cast<T*>(&widget)) found.push_back(hit);
      if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
        for (auto* child : container->get_children()) walk(*child);
      }
    };
    walk(root);
    return found;
  }

  AgentSessionRef main_ = sessionAt("m1", "/t/main.jsonl");
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  std::unique_ptr<ui::ChatScreen> screen_;
};

// The content rectangle is published through a provider for others to place things by, so it is
// compared with the place and size the main timeline really has.
TEST_F(ChatScreenComposerTest, the_composer_has_the_projects_pins_and_their_toggle_and_the_timelines_are_its_content) {
  auto& input = screen_->composer()->input();
  EXPECT_EQ(within<ui::PinnedPathsRow>(input.pinnedPathsSlot()).size(), 1u);
  EXPECT_EQ(within<ui::ComposerFoldersButton>(input).size(), 1u);

  deliver(main_.filePath, turns("m1", 3));
  auto* main = screen_->mainTimeline();
  ASSERT_NE(main, nullptr);
  const auto rect = [&] { return container_->read(composerContentRectProvider)->value(); };
  // GTK reports a size of 1 for a widget that has not been laid out, so a height above 1 shows
  // that a real allocation has taken place.
  ASSERT_TRUE(pumpUntil([&] { return rect().has_value() && main->get_allocated_height() > 1; }));
  int x = 0, y = 0;
  // Brings the timeline's origin into window coordinates, the system in which the rectangle is
  // compared.
  main->translate_coordinates(*window_, 0, 0, x, y);
  EXPECT_NEAR(rect()->height, main->get_allocated_height(), 1) << "the content area is the timelines'";
  EXPECT_NEAR(rect()->y, y, 1);
  EXPECT_LE(rect()->x, x) << "the timelines' side margins lie inside it";
}

TEST_F(ChatScreenComposerTest, the_composers_image_preview_lies_over_the_timelines) {
  // The owner key ties a preview to one composer. The screen shows the panel for its own key and
  // must drop it once the preview belongs to another.
  const std::string owner = screen_->composer()->controller().keys().previewOwner;
  ComposerImagePreview preview;
  preview.owner = owner;
  preview.hostId = "box";
  preview.path = "/w/app/.vessalink/pasted/a.png";
  preview.paths = {preview.path};
  container_->read(composerImagePreviewProvider.notifier())->toggle(preview);
  auto hosts = within<ui::ComposerImagePreviewHost>(*screen_);
  ASSERT_EQ(hosts.size(), 1u);
  ASSERT_TRUE(pumpUntil([&] { return hosts[0]->panel() != nullptr; }));
  EXPECT_TRUE(within<ui::Timeline>(*hosts[0]).size() >= 1) << "the preview's host holds the timelines";

  preview.owner = "chat:another";
  container_->read(composerImagePreviewProvider.notifier())->toggle(preview);
  // The panel may be destroyed or merely hidden; either counts as gone.
  ASSERT_TRUE(pumpUntil([&] { return hosts[0]->panel() == nullptr || !hosts[0]->panel()->get_visible(); }));
}

// The footer's live tasks, for a session whose agent is not running: shown
// only while its sub-agents write (their meta files say so), as the user
// would otherwise read a stale count of a stopped chat.
class ChatScreenLiveTasksTest : public ChatScreenComposerTest {
 protected:
  std::vector<ProviderOverride> moreOverrides() override {
    // The same stream is given for any transcript key, so the test decides when sub-agents count
    // as writing without any meta files.
    return {subagentAgentIdsProvider.overrideWith([this](Ref, const TranscriptKey&) { return meta_.stream(); })};
  }
  StreamController<SubagentMeta> meta_ = StreamController<SubagentMeta>::broadcast();
};

TEST_F(ChatScreenLiveTasksTest, a_stopped_sessions_footer_counts_live_sub_agents_only_while_they_write) {
  auto data = turns("m1", 1);
  const auto task = test::toolCall("toolu_1", ToolKind::subagent, "Task", "Review", ToolStatus::running);
  // The delivered block list is copied before the running sub-agent call is appended, and then
  // wrapped again as a list for the data.
  ChatBlocks blocks(data.blocks->begin(), data.blocks->end());
  blocks.push_back(task);
  data.blocks = makeChatBlockList(std::move(blocks));
  data.model = "claude-sonnet-4-5";
  deliver(main_.filePath, data);
  ui::UsageFooter* footer = nullptr;
  auto texts = [&] {
    const auto found = within<ui::UsageFooter>(*screen_);
    footer = found.empty() ? nullptr : found.front();
    return footer ? footer->entryTexts() : std::vector<std::string>{};
  };
  auto counted = [&] {
    for (const auto& text : texts()) {
      if (text.find("subagent") != std::string::npos) return true;
    }
    return false;
  };
  ASSERT_TRUE(pumpUntil([&] { return !texts().empty(); }));
  // The footer already has entries at this point; the extra 100 ms let a wrong count appear before
  // the test states that there is none.
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_FALSE(counted()) << ::testing::PrintToString(texts());

  // The ids stay empty in both events, so the activity flag is the one thing that can make the
  // count appear and vanish again.
  meta_.add(SubagentMeta{.ids = {}, .recentActivity = true});
  EXPECT_TRUE(pumpUntil(counted)) << ::testing::PrintToString(texts());
  meta_.add(SubagentMeta{.ids = {}, .recentActivity = false});
  EXPECT_TRUE(pumpUntil([&] { return !counted(); })) << ::testing::PrintToString(texts());
}

}  // namespace
}  // namespace vessa
