#include "ui/chat_screen/chat_screen.h"

#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/stream.h"
#include "state/chat_screen/chat_screen_layout.h"
#include "state/chat_screen/chat_screen_state.h"
#include "state/chat/chat_session_stream.h"
#include "state/terminal/open_tabs.h"
#include "state/timeline/subagent_drilldown.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "ui/gtk_test.h"
#include "ui/kit/virtual_list.h"
#include "ui/private_gdk_display.h"
#include "ui/timeline/timeline.h"

namespace vessa {
namespace {

AgentSessionRef sessionAt(const std::string& id, const std::string& path) {
  AgentSessionRef session;
  session.agent = AgentKind::claude;
  session.id = id;
  session.filePath = path;
  return session;
}

std::shared_ptr<const OpenTab> tabOf(const std::string& id, const AgentSessionRef& session) {
  auto tab = std::make_shared<OpenTab>();
  tab->id = id;
  tab->hostId = "box";
  tab->agentSession = session;
  return tab;
}

ChatSessionData turns(const std::string& sessionId, int count) {
  ChatBlocks blocks;
  for (int i = 0; i < count; ++i) {
    const auto n = sessionId + std::to_string(i);
    blocks.push_back(std::make_shared<UserTextBlock>("p" + n, std::nullopt, "Question " + n));
    blocks.push_back(std::make_shared<AssistantTextBlock>("r" + n, std::nullopt, "Answer " + n));
  }
  ChatSessionData data;
  data.sessionId = sessionId;
  data.blocks = makeChatBlockList(std::move(blocks));
  return data;
}

// A chat screen in a window; every transcript's data comes from the test.
class ChatScreenViewTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    if (IsSkipped()) return;
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    container_.emplace(std::vector<ProviderOverride>{
        test::pathsInsideOverride(dir_),
        chatSessionProvider.overrideWith([this](Ref, const ChatSessionKey& key) { return chats_[key.filePath].stream(); }),
    });
    display_ = std::make_unique<test::PrivateGdkDisplay>();
    window_ = std::make_unique<Gtk::Window>();
    display_->take(*window_);
    window_->set_default_size(480, 600);
    ownedScreen_ = std::make_unique<ui::ChatScreen>(*container_, tabOf("tab-1", main_), [] {
      return AppTheme::light(0xFF4682B4);
    });
    screen_ = ownedScreen_.get();
    window_->add(*screen_);
    window_->show_all();
    ASSERT_TRUE(pumpUntil([&] { return window_->get_mapped(); }));
  }
  void TearDown() override {
    ownedScreen_.reset();
    window_.reset();
    display_.reset();
    container_.reset();
    GtkTest::TearDown();
  }

  void deliver(const std::string& path, ChatSessionData data) {
    ASSERT_TRUE(pumpUntil([&] { return chats_[path].hasListener(); })) << path;
    chats_[path].add(std::move(data));
  }

  std::shared_ptr<SubagentDrilldownNotifier> drills() { return container_->read(subagentDrilldownProvider.notifier()); }

  test::TempDir dir_;
  AgentSessionRef main_ = sessionAt("m1", "/t/main.jsonl");
  AgentSessionRef sub_ = sessionAt("a7", "/t/main/subagents/agent-a7.jsonl");
  std::map<std::string, StreamController<ChatSessionData>> chats_;
  std::optional<ProviderContainer> container_;
  std::unique_ptr<test::PrivateGdkDisplay> display_;
  std::unique_ptr<Gtk::Window> window_;
  std::unique_ptr<ui::ChatScreen> ownedScreen_;
  ui::ChatScreen* screen_ = nullptr;
};

TEST_F(ChatScreenViewTest, drilling_lays_the_sub_agent_over_the_main_timeline_which_keeps_its_place) {
  deliver(main_.filePath, turns("m1", 60));
  auto* main = screen_->mainTimeline();
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return main->list() && main->list()->builtRow(0); }));
  // Away from the bottom, as a reader's drag leaves it.
  main->list()->setFollowing(false);
  main->list()->scrollBy(300);
  ASSERT_TRUE(pumpUntil([&] { return main->list()->scrollOffset() > 200; }));
  const double offset = main->list()->scrollOffset();

  drills()->push("tab-1", SubagentDrill{sub_});
  ASSERT_TRUE(pumpUntil([&] { return screen_->drilledTimeline() != nullptr; }));
  EXPECT_EQ(screen_->drilledTimeline()->session().filePath, sub_.filePath);
  EXPECT_EQ(screen_->mainTimeline(), main) << "the main timeline stays mounted";
  EXPECT_FALSE(main->get_visible()) << "hidden under the drilled one";
  EXPECT_EQ(screen_->bar().kind, ChatScreenBarKind::backBar);
  EXPECT_TRUE(screen_->bar().firstLevel);
  deliver(sub_.filePath, turns("a7", 2));

  drills()->pop("tab-1");
  ASSERT_TRUE(pumpUntil([&] { return screen_->drilledTimeline() == nullptr; }));
  EXPECT_TRUE(main->get_visible());
  ASSERT_TRUE(pumpUntil([&] { return main->get_mapped(); }));
  EXPECT_NEAR(main->list()->scrollOffset(), offset, 1) << "back where the reader was";
  EXPECT_EQ(screen_->bar().kind, ChatScreenBarKind::composer);
}

TEST_F(ChatScreenViewTest, another_tab_or_the_screen_going_clears_the_drill_down) {
  deliver(main_.filePath, turns("m1", 1));
  drills()->push("tab-1", SubagentDrill{sub_});
  ASSERT_TRUE(pumpUntil([&] { return screen_->drilledTimeline() != nullptr; }));

  screen_->setTab(tabOf("tab-2", main_));
  EXPECT_TRUE(drills()->stackFor("tab-1").empty());
  EXPECT_EQ(screen_->drilledTimeline(), nullptr);

  drills()->push("tab-2", SubagentDrill{sub_});
  ASSERT_TRUE(pumpUntil([&] { return screen_->drilledTimeline() != nullptr; }));
  window_->remove();
  ownedScreen_.reset();
  EXPECT_TRUE(drills()->stackFor("tab-2").empty()) << "drilling never outlives the screen";
}

TEST_F(ChatScreenViewTest, new_data_with_the_same_footer_keeps_the_first_data_and_another_session_replaces_it) {
  deliver(main_.filePath, turns("m1", 1));
  ASSERT_TRUE(pumpUntil([&] { return screen_->state().mainData != nullptr; }));
  const auto first = screen_->state().mainData;
  const auto sig = screen_->state().mainSig;
  auto* main = screen_->mainTimeline();

  chats_[main_.filePath].add(turns("m1", 2));
  ASSERT_TRUE(pumpUntil([&] { return main->list() && main->list()->itemCount() > 1; }));
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(screen_->state().mainData, first) << "same session id and footer label: no rebuild";
  EXPECT_EQ(screen_->state().mainSig, sig);
  EXPECT_EQ(screen_->mainTimeline(), main);

  chats_[main_.filePath].add(turns("m2", 1));
  ASSERT_TRUE(pumpUntil([&] { return screen_->state().mainData->sessionId == "m2"; }));
}

}  // namespace
}  // namespace vessa
