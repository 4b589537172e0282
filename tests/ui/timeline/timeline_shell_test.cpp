/*
 * Drives the whole application window with one open chat and checks actions that reach beyond the
 * timeline: overlays, stored preferences and the selected session. openChat() has to come first,
 * since it fills the container, the project and the tab that the other helpers use. deliver() then
 * plays the transcript into a stream picked by file path. The tests hover, tap and turn the wheel
 * like a reader, then look for the outcome in the widgets and in the database.
 */
#include "ui/timeline/timeline.h"

#include <gtest/gtest.h>
#include <gtkmm/fixed.h>
#include <gtkmm/label.h>
#include <gtkmm/switch.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/stream.h"
#include "database/app_database.h"
#include "domain/session_catalog/session_catalog_entry.h"
#include "state/chat/chat_session_stream.h"
#include "state/connection/connection_manager.h"
#include "state/navigation/shell_nav.h"
#include "state/settings/device_preferences.h"
#include "state/terminal/open_tabs.h"
#include "state/terminal/terminal_session_controller.h"
#include "test_paths.h"
#include "ui/chat_bubbles/peer_chips.h"
#include "ui/chat_screen/chat_screen.h"
#include "ui/frame/app_shell_fixture.h"
#include "ui/frame/detail_pane.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/kit/virtual_list.h"
#include "ui/reply_preview/reply_preview.h"
#include "ui/reply_preview/tail_scroll_window.h"
#include "ui/timeline/timeline_banners.h"
#include "ui/timeline/turn_item.h"
#include "ui/turn_section/turn_section.h"
#include "ui/tool_cards/tool_card.h"
#include "ui/work_runs/work_header.h"

namespace vessa {
namespace {

// The project is stored under this profile, and the selected session is read back under it.
constexpr const char* kProfile = "user-1";
constexpr const char* kHost = "local";
const std::string kOwn = "7e57c0de-1111-4000-8000-00000000aa01";
// Its first eight characters return in the tmux target of the peer test, "vc-5eedbeef", and link
// the typed command to this session.
const std::string kPeer = "5eedbeef-2222-4000-8000-00000000bb02";
// Both the opened tab and deliver() use this path, so the data arrives at the chat on screen.
const std::string kOwnPath = "/home/u/.codex/sessions/2026/01/02/rollout-own.jsonl";

ChatBlockPtr prompt(const std::string& id, const std::string& text) {
  return std::make_shared<UserTextBlock>(id, std::nullopt, text);
}
ChatBlockPtr reply(const std::string& id, const std::string& text) {
  return std::make_shared<AssistantTextBlock>(id, std::nullopt, text);
}
// Any kind other than shell is named "Read", so the helper fits just shell calls and file reads.
// The call counts as finished successfully.
ChatBlockPtr toolCall(const std::string& id, ToolKind kind, const std::string& title,
                      std::optional<std::string> command = std::nullopt) {
  auto call = std::make_shared<ToolCallBlock>(id, std::nullopt, kind == ToolKind::shell ? "Bash" : "Read", kind, title);
  call->status = ToolStatus::success;
  call->command = std::move(command);
  return call;
}
// A reply of `lines` paragraphs, taller than its preview's window.
std::string longText(int lines) {
  std::string text;
  // Each step ends in a blank line, which makes it a Markdown paragraph: longText(2) gives "Step
  // 0" and "Step 1" as two paragraphs.
  for (int i = 0; i < lines; ++i) text += "Step " + std::to_string(i) + " of the change is done.\n\n";
  return text;
}
AgentSessionRef sessionRef(AgentKind agent, const std::string& id, const std::string& path,
                           std::optional<std::string> title = std::nullopt) {
  AgentSessionRef ref;
  ref.agent = agent;
  ref.id = id;
  ref.title = std::move(title);
  ref.filePath = path;
  return ref;
}
ChatSessionData chatOf(ChatBlocks blocks) {
  ChatSessionData data;
  // The session id is fixed, so this data suits only the chat that openChat() opens.
  data.sessionId = kOwn;
  data.blocks = makeChatBlockList(std::move(blocks));
  return data;
}

// The whole window, signed in, with the project "App" of this computer and
// its Codex session open as a chat; the transcript's chat data comes from
// the test.
class TimelineShellTest : public test::AppShellTest {
 protected:
  void TearDown() override {
    if (container_) {
      // The controllers are disposed here because the tabs can be read only while the container
      // exists, before the base tear-down.
      for (const auto& tab : container_->read(tabsProvider)->tabs) tab->controller->dispose();
    }
    AppShellTest::TearDown();
  }

  void openChat(bool bubbleView = false) {
    // The brand marks load from the program's assets, once per process.
    environment_.set("VESSA_ASSETS_DIR", std::string(VESSA_TESTS_DIR) + "/../assets");
    // The chat provider is replaced by streams of the test, one per transcript path, so no
    // transcript is read from disk.
    open(true, 1100,
         {chatSessionProvider.overrideWith([this](Ref, const ChatSessionKey& key) { return chatAt(key.filePath).stream(); }),
          // Nothing is set up on this computer's host.
          hostIntegrationHooksProvider.overrideWithValue(std::make_shared<const HostIntegrationHooks>())},
         900);
    // The preferences must have loaded before one of them is changed.
    ASSERT_TRUE(pumpUntil([&] { return container_->read(devicePreferencesRowProvider).hasValue(); }));
    if (bubbleView) {
      auto written = container_->read(devicePreferencesProvider.notifier())->setChatBubbleView(true);
      // Waits for the write and for the provider to report it, so the chat opens in the bubble
      // view from the start.
      ASSERT_TRUE(pumpUntil([&] { return written.isCompleted() && *container_->read(chatBubbleViewProvider); }));
    }
    // The project is stored before it is selected, and selected before the session opens in it.
    run(database().upsertProject({"p1", "App", kHost, "/w/app", std::nullopt, std::nullopt}, kProfile, false));
    run(container_->read(shellNavProvider.notifier())->selectProject("p1"));
    container_->read(tabsProvider.notifier())
        ->openAgentSession(std::nullopt, nullptr, kHost, "p1", "/w/app",
                           sessionRef(AgentKind::codex, kOwn, kOwnPath, "Fix it"));
    ASSERT_TRUE(pumpUntil([&] { return timeline() != nullptr && timeline()->get_mapped(); }));
  }
  void deliver(ChatSessionData data) {
    // Waits for a listener, so the data has a receiver. A failed ASSERT leaves only this helper,
    // and the test itself runs on.
    ASSERT_TRUE(pumpUntil([&] { return chatAt(kOwnPath).hasListener(); }));
    chatAt(kOwnPath).add(std::move(data));
  }
  // Broadcast: the timeline and the providers around it listen each.
  StreamController<ChatSessionData>& chatAt(const std::string& path) {
    // An existing controller is kept and the newly made one is dropped. References stay valid when
    // other paths are added, as a std::map doesn't move its elements.
    return chats_.try_emplace(path, StreamController<ChatSessionData>::broadcast()).first->second;
  }

  AppDatabase& database() { return *container_->read(databaseProvider); }
  ui::Timeline* timeline() {
    // Null until a chat is open, so the helpers that poll must check it first.
    const auto* chat = shell().detail().chat();
    return chat ? chat->mainTimeline() : nullptr;
  }
  ui::UnifiedOverlay& overlay() { return root_->overlay(); }

  // The first shown widget of type W in the chat that `wanted` accepts.
  template <class W>
  W* shownInChat(const std::function<bool(W&)>& wanted = {}) {
    auto* view = timeline();
    if (!view) return nullptr;
    return findWidget<W>(*view, [&](W& widget) { return widget.get_mapped() && (!wanted || wanted(widget)); });
  }
  std::vector<std::string> shownToolTitles() {
    std::vector<std::string> titles;
    if (!timeline()) return titles;
    // The titles come in the order of the widget search, which need not be the order on screen. A
    // caller comparing several should sort them.
    for (auto* card : findAllWidgets<ui::ToolCard>(*timeline())) {
      if (card->get_mapped()) titles.push_back(card->headerFace().title);
    }
    return titles;
  }
  // Wheel turns over a list, as the reader gives them with the pointer on it.
  void wheelOver(ui::VirtualList& list, double dy) {
    auto* viewport = findWidget<Gtk::Fixed>(list, [](Gtk::Fixed& fixed) { return fixed.get_has_window(); });
    ASSERT_NE(viewport, nullptr);
    guint32 time = 1000;
    for (int turn = 0; turn < 4; ++turn) {
      sendWheel(viewport->get_window()->gobj(), viewport->get_allocated_width() / 2.0,
                viewport->get_allocated_height() / 2.0, dy, time += 16);
      // Lets the list handle each wheel turn before the next one is sent.
      runUntilIdle();
    }
  }
  // None before the device's row is first written.
  std::int64_t storedScrollHints() {
    const auto row = run(database().devicePreferencesRow());
    return row ? row->chatBriefScrollHints : 0;
  }

 private:
  std::map<std::string, StreamController<ChatSessionData>> chats_;
};

TEST_F(TimelineShellTest, the_reply_previews_open_full_badge_shows_the_whole_reply_in_the_reply_overlay) {
  openChat(true);
  // Forty paragraphs are more than the preview's window can show, and the badge depends on that
  // overflow.
  deliver(chatOf({prompt("p0", "Walk me through it"), reply("r0", longText(40))}));
  ui::ReplyPreview* preview = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (preview = shownInChat<ui::ReplyPreview>()) != nullptr; }));
  ASSERT_EQ(overlay().routeCount(), 0);
  // The badge is offered while the pointer is over the preview, so an enter event is sent first.
  crossWidget(*preview, GDK_ENTER_NOTIFY);
  ASSERT_TRUE(pumpUntil([&] {
    // Waits for the badge's width to reach 40, so the tap isn't aimed at a badge that is still
    // being laid out.
    return preview->openFullBadge()->get_visible() && preview->openFullBadge()->get_allocated_width() == 40;
  })) << "an overflowing preview under the pointer offers the whole reply";
  tapWidget(*preview->openFullBadge());

  ASSERT_TRUE(pumpUntil([&] { return overlay().routeCount() == 1 && overlay().topPanel(); }));
  auto& panel = *overlay().topPanel();
  EXPECT_NE(findWidget<Gtk::Label>(panel, [](Gtk::Label& label) { return label.get_text() == "Reply"; }), nullptr);
  auto* content = findWidget<ui::SegmentReplyContent>(panel);
  ASSERT_NE(content, nullptr);
  ASSERT_EQ(content->sections().size(), 1u);
  std::vector<std::string> shown;
  for (const auto& row : content->sections().front()->plan().rows) {
    // Rows that carry no block are skipped, which leaves the ids of the transcript blocks on show.
    if (row.block) shown.push_back(row.block->id);
  }
  EXPECT_EQ(shown, std::vector<std::string>{"r0"}) << "the whole reply, without its prompt";
}

TEST_F(TimelineShellTest, the_tune_action_opens_tool_visibility_whose_switch_stores_and_applies_the_choice) {
  openChat();
  // Two finished turns of commands and reads, their work collapsed.
  deliver(chatOf({prompt("p0", "Build it"), toolCall("c0", ToolKind::shell, "make", "make"),
                  toolCall("f0", ToolKind::fileRead, "Makefile"), reply("r0", "Built."),
                  prompt("p1", "Test it"), toolCall("c1", ToolKind::shell, "make test", "make test"),
                  toolCall("f1", ToolKind::fileRead, "test.log"), reply("r1", "Tested.")}));
  ui::WorkHeader* header = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (header = shownInChat<ui::WorkHeader>()) != nullptr; }));
  // Nothing is shown yet, so any card that appears later is due to the switch.
  EXPECT_EQ(shownToolTitles(), std::vector<std::string>{}) << "both turns' work collapsed";

  crossWidget(*header, GDK_ENTER_NOTIFY);
  // The header may have no tune button before the pointer enters it, hence the null check in the
  // poll.
  ASSERT_TRUE(pumpUntil([&] { return header->tuneButton() && header->tuneButton()->get_allocated_width() > 1; }));
  tapWidget(*header->tuneButton());
  ASSERT_TRUE(pumpUntil([&] { return overlay().routeCount() == 1 && overlay().topPanel(); }));
  auto* setting = findWidget<ui::ToolVisibilitySetting>(*overlay().topPanel());
  ASSERT_NE(setting, nullptr);
  EXPECT_NE(findWidget<Gtk::Label>(*overlay().topPanel(),
                                   [](Gtk::Label& label) { return label.get_text() == "Tool visibility"; }),
            nullptr);
  std::vector<std::string> rows;
  Gtk::Switch* commands = nullptr;
  // The switches are told apart by their accessible names. Each starts off, so the tap below can
  // only turn one on.
  for (auto* toggle : setting->switches()) {
    rows.push_back(toggle->get_accessible()->get_name());
    if (rows.back() == "Always show 1 command") commands = toggle;
    EXPECT_FALSE(toggle->get_active()) << rows.back();
  }
  // The header's turn ran one command and one read, which gives exactly these two rows.
  EXPECT_EQ(rows, (std::vector<std::string>{"Always show 1 command", "Always show 1 read"}));
  ASSERT_NE(commands, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return commands->get_allocated_width() > 1; }));
  tapWidget(*commands);

  ASSERT_TRUE(pumpUntil([&] { return commands->get_active(); }));
  // Read back from the database, not from the widget, to show that the choice was stored. The
  // quotes in the search match a whole JSON string and not part of a longer name.
  ASSERT_TRUE(pumpUntil([&] {
    const auto row = run(database().devicePreferencesRow());
    return row && row->alwaysShowToolCategoriesJson &&
           row->alwaysShowToolCategoriesJson->find("\"command\"") != std::string::npos;
  })) << "kept in the device preferences";
  overlay().closeTop();
  // Every turn now shows its commands and keeps its reads folded away.
  ASSERT_TRUE(pumpUntil([&] { return shownToolTitles().size() == 2; })) << ::testing::PrintToString(shownToolTitles());
  // Of the four calls two are commands, one in each turn, so the choice also applies to the turn
  // whose header was not used.
  auto titles = shownToolTitles();
  // Sorted because the search promises no order.
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"make", "make test"}));
}

TEST_F(TimelineShellTest, the_newest_replys_scroll_hint_and_a_readers_scroll_each_count_one_use) {
  openChat(true);
  ASSERT_EQ(storedScrollHints(), 0);
  deliver(chatOf({prompt("p0", "First"), reply("r0", longText(30)), prompt("p1", "Second"),
                  reply("r1", longText(30))}));
  std::vector<ui::ReplyPreview*> previews;
  ASSERT_TRUE(pumpUntil([&] {
    // Each round starts from an empty list, since pointers of an earlier round may belong to
    // widgets that are gone.
    previews.clear();
    if (!timeline()) return false;
    for (auto* preview : findAllWidgets<ui::ReplyPreview>(*timeline())) {
      if (preview->get_mapped()) previews.push_back(preview);
    }
    return previews.size() == 2;
  }));
  ASSERT_TRUE(pumpUntil([&] { return storedScrollHints() == 1; })) << "the newest reply played the hint";
  // A plain wait of 300 ms, which gives a hint from the older reply time to be counted if one were
  // played.
  pumpUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(storedScrollHints(), 1) << "an older reply plays none";
  // One use is stored and four are left, so the allowance is five in all.
  EXPECT_EQ(*container_->read(chatBubbleScrollHintsLeftProvider), 4);

  // The reader turns the wheel inside the older reply's window.
  auto* older = previews.front();
  // The older reply is the one higher up. Both positions are converted to the timeline's
  // coordinates, because the order of the search says nothing about the place on screen.
  for (auto* preview : previews) {
    int y = 0, ignored = 0, otherY = 0;
    preview->translate_coordinates(*timeline(), 0, 0, ignored, y);
    older->translate_coordinates(*timeline(), 0, 0, ignored, otherY);
    if (y < otherY) older = preview;
  }
  ASSERT_NE(older->window(), nullptr);
  // Turns the wheel over the preview's inner list, not the timeline's. All four turns together
  // count as one use, taking the total from 1 to 2.
  wheelOver(older->window()->list(), -3);
  ASSERT_TRUE(pumpUntil([&] { return storedScrollHints() == 2; })) << "the reader's own scroll uses one up too";
}

TEST_F(TimelineShellTest, a_shell_call_that_typed_into_a_peer_shows_its_chip_which_opens_that_session) {
  openChat();
  const auto own = sessionRef(AgentKind::codex, kOwn, kOwnPath);
  const auto peer = sessionRef(AgentKind::claude, kPeer, "/t/peer.jsonl", "Reviewer");
  // Both sessions are put in the host's catalog before the transcript arrives, so the chip can
  // find the peer and its title.
  run(database().applyHostCatalogRefresh(
      {SessionCatalogEntry{.projectPath = "/w/app", .ref = own, .mtimeMs = 1'767'225'600'000, .size = 100},
       SessionCatalogEntry{.projectPath = "/w/app", .ref = peer, .mtimeMs = 1'767'225'500'000, .size = 100}},
      kHost, {}));
  // The newest turn is still working: its calls are shown.
  deliver(chatOf({prompt("p0", "Ask the reviewer"),
                  toolCall("c0", ToolKind::shell, "tmux send-keys", "tmux send-keys -t vc-5eedbeef 'look' Enter"),
                  toolCall("c1", ToolKind::shell, "ls", "ls")}));
  ui::PeerSendChip* chip = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (chip = shownInChat<ui::PeerSendChip>()) != nullptr; }, std::chrono::seconds(10)));
  // The agent's name comes from the peer's kind and "Reviewer" from its catalog title, as the
  // command itself holds only the start of the id.
  EXPECT_EQ(chip->face().text, "Sent to Claude · Reviewer");
  EXPECT_EQ(findAllWidgets<ui::PeerSendChip>(*timeline()).size(), 1u) << "only the call that typed into a peer";

  // The body is tapped, so it must have been laid out first: an unallocated GTK 3 widget reports a
  // width of 1.
  ASSERT_TRUE(pumpUntil([&] { return chip->body().get_allocated_width() > 1; }));
  tapWidget(chip->body());
  ASSERT_TRUE(pumpUntil([&] {
    // The selection is checked in the database under the profile and project, and then in the
    // detail pane, which may follow a little later.
    const auto state = run(database().projectNavigationState(kProfile, "p1"));
    return state && state->selectedSessionKind == "agent" && state->selectedSessionId == kPeer;
  })) << "the peer's session is selected in its project";
  ASSERT_TRUE(pumpUntil([&] { return shell().detail().content().sessionId == kPeer; }));
  EXPECT_EQ(shell().detail().content().kind, DetailPaneChoiceKind::restoring);
}

}  // namespace
}  // namespace vessa
