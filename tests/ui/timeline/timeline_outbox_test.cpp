/*
 * Follows a prompt from the send outbox through the timeline: waiting alone before any transcript,
 * sitting at the bottom of the list, showing a failed send, and leaving once the transcript has
 * its echo. Tests write attempts straight into the outbox notifier and feed the transcript through
 * deliver(), so both sides of the match are under their control. The last fixture adds a stream of
 * pane menus, to check a live question next to the waiting prompt.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/async/event_loop.h"
#include "state/agent_control/agent_tui.h"
#include "state/agent_control/send_outbox.h"
#include "state/observation/agent_prompt_queue.h"
#include "ui/chat_bubbles/user_bubble.h"
#include "ui/kit/virtual_list.h"
#include "ui/timeline/outbox_item.h"

#include "timeline_window_fixture.h"

namespace vessa {
namespace {

using namespace std::chrono_literals;

// The session is opened with this path and the transcript is delivered to it, so the two must stay
// equal for the data to reach the timeline.
constexpr const char* kPath = "/home/u/.claude/projects/-w/s1.jsonl";
// Used both as the attempt's text and as the text of its echo, so in these tests only the time
// decides whether they match.
const std::string kPrompt = "Run the parser tests";

// A timeline whose session has a prompt in the send outbox.
class TimelineOutboxTest : public test::TimelineWindowTest {
 protected:
  void SetUp() override {
    TimelineWindowTest::SetUp();
    // A skip in the base set-up doesn't end this function by itself, so it has to return here.
    if (IsSkipped()) return;
    session_ = test::agentSessionAt(AgentKind::claude, "s1", kPath);
    key_ = agentSessionKeyOf("box", session_);
  }
  void TearDown() override {
    // The outbox's last rows are stored before the database closes; a
    // loaded machine may take its time writing them.
    if (container_) {
      // The container is checked because a skipped test may have none. A failed wait is only an
      // EXPECT, so the base tear-down still runs.
      auto stored = container_->read(sendOutboxProvider.notifier())->persisted(key_);
      EXPECT_TRUE(pumpUntil([&] { return stored.isCompleted(); }, std::chrono::seconds(30)));
    }
    TimelineWindowTest::TearDown();
  }
  // Writes a list of one attempt for the session. The fixed id makes the row findable as
  // "outbox-send-1", and the creation time comes from the event loop's clock, against which the
  // echoes are timed.
  void sent(SendAttemptStatus status) {
    SendAttempt attempt;
    attempt.id = "send-1";
    attempt.text = kPrompt;
    attempt.createdAt = EventLoop::current().clock().now();
    attempt.status = status;
    container_->read(sendOutboxProvider.notifier())
        ->write(key_, std::make_shared<const std::vector<SendAttempt>>(std::vector<SendAttempt>{attempt}));
  }
  // Without a time the chat holds just the earlier question, so the transcript exists but has no
  // echo of the prompt.
  ChatSessionData chatWithPromptAt(std::optional<Instant> echoAt) {
    ChatBlocks blocks = {std::make_shared<UserTextBlock>("p0", std::nullopt, "An earlier question")};
    if (echoAt) blocks.push_back(std::make_shared<UserTextBlock>("p1", *echoAt, kPrompt));
    return test::chatOf("s1", std::move(blocks));
  }
  // Gives null as long as the list, the row or its item is missing, so it can be polled from the
  // start. A null row passes through the dynamic_cast as null.
  ui::OutboxItem* newestOutboxItem(ui::Timeline& timeline) {
    auto* list = timeline.list();
    // Above the presence row at the very bottom.
    auto* row = list ? dynamic_cast<Gtk::Container*>(list->builtRow(1)) : nullptr;
    if (!row || test::accessibleIdOf(*row) != "outbox-send-1") return nullptr;
    const auto children = row->get_children();
    return children.empty() ? nullptr : dynamic_cast<ui::OutboxItem*>(children.front());
  }
  // Searches the widget tree depth first and needs no list, so it also finds the item while no
  // transcript has arrived.
  static ui::OutboxItem* anyOutboxItem(Gtk::Widget* widget) {
    if (auto* item = dynamic_cast<ui::OutboxItem*>(widget)) return item;
    if (auto* container = dynamic_cast<Gtk::Container*>(widget)) {
      for (auto* child : container->get_children()) {
        if (auto* item = anyOutboxItem(child)) return item;
      }
    }
    return nullptr;
  }
  std::size_t outboxSize() { return container_->read(sendOutboxProvider.notifier())->attemptsFor(key_)->size(); }

  AgentSessionRef session_;
  AgentSessionKey key_;
};

TEST_F(TimelineOutboxTest, a_sent_prompt_sits_at_the_bottom_until_the_transcript_shows_it) {
  struct Case {
    const char* name;
    Duration echoBefore;
    bool dropped;
  };
  // The order matters: the second case empties the outbox, and each round begins by reading its
  // first attempt. With a send at second 100, an echo at 94 is too old to count while one at 96 is
  // accepted.
  const std::vector<Case> cases = {{"written 6 s before the send: another prompt", 6s, false},
                                   {"written 4 s before the send: its echo", 4s, true}};
  auto& timeline = showTimeline(test::tabShowing("t1", session_));
  sent(SendAttemptStatus::delivered);
  deliver(kPath, chatWithPromptAt(std::nullopt));
  ASSERT_TRUE(pumpUntil([&] { return newestOutboxItem(timeline) != nullptr; }));
  EXPECT_EQ(newestOutboxItem(timeline)->attempt().text, kPrompt);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Instant sentAt = container_->read(sendOutboxProvider.notifier())->attemptsFor(key_)->front().createdAt;
    deliver(kPath, chatWithPromptAt(sentAt - c.echoBefore));
    if (c.dropped) {
      // Checks the store and the screen together, as the row goes only after the outbox has
      // changed.
      ASSERT_TRUE(pumpUntil([&] { return outboxSize() == 0 && newestOutboxItem(timeline) == nullptr; }));
    } else {
      // The condition is never true, so this simply lets 300 ms of events pass. A wrongful drop
      // gets time to happen before the checks.
      pumpUntil([] { return false; }, 300ms);
      EXPECT_EQ(outboxSize(), 1u);
      EXPECT_NE(newestOutboxItem(timeline), nullptr);
    }
  }
}

TEST_F(TimelineOutboxTest, the_item_follows_its_attempt_through_delivery) {
  auto& timeline = showTimeline(test::tabShowing("t1", session_));
  sent(SendAttemptStatus::queued);
  deliver(kPath, chatWithPromptAt(std::nullopt));
  ASSERT_TRUE(pumpUntil([&] { return newestOutboxItem(timeline) != nullptr; }));
  // Kept to compare addresses later: an update must reach this very widget, not put a new one in
  // its place.
  auto* item = newestOutboxItem(timeline);
  const auto outbox = container_->read(sendOutboxProvider.notifier());
  // The failure is built from the current attempts and written back under the same id, so the row
  // keeps its identity.
  outbox->write(key_, markSendFailed(outbox->attemptsFor(key_), "send-1", SendFailureKind::unreachable));
  ASSERT_TRUE(pumpUntil([&] { return newestOutboxItem(timeline) && newestOutboxItem(timeline)->bubble().failureBadge(); }));
  EXPECT_EQ(newestOutboxItem(timeline), item) << "the same view takes the new state";
}

TEST_F(TimelineOutboxTest, before_any_transcript_the_newest_prompt_waits_alone_connecting) {
  auto& timeline = showTimeline(test::tabShowing("t1", session_));
  sent(SendAttemptStatus::delivered);
  ui::OutboxItem* item = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (item = anyOutboxItem(&timeline)) && item->get_mapped(); }));
  EXPECT_EQ(item->attempt().id, "send-1");
  auto* pending = item->bubble().pendingLabel();
  ASSERT_NE(pending, nullptr);
  EXPECT_EQ(pending->get_text(), "Connecting to AI…");
  // The transcript's first prompt takes its place.
  deliver(kPath, chatWithPromptAt(EventLoop::current().clock().now()));
  // The echo is timed at or after the send, so it is accepted, and the search covers the whole
  // timeline rather than the bottom row.
  ASSERT_TRUE(pumpUntil([&] { return outboxSize() == 0 && !anyOutboxItem(&timeline); }));
}

// The agent's pane asks a question before its transcript exists.
class TimelinePreTranscriptTest : public TimelineOutboxTest {
 protected:
  std::vector<ProviderOverride> moreOverrides() override {
    // Whatever pane is asked for, the answer is the test's own stream, so menus come only from
    // menus_.add().
    return {agentPromptQueueProvider.overrideWith([this](Ref, const AgentLiveKey&) { return menus_.stream(); })};
  }
  // Tests the widget itself before its children and returns the first match, or null when the id
  // is nowhere below it.
  static Gtk::Widget* withAccessibleId(Gtk::Widget* widget, const std::string& id) {
    if (test::accessibleIdOf(*widget) == id) return widget;
    if (auto* container = dynamic_cast<Gtk::Container*>(widget)) {
      for (auto* child : container->get_children()) {
        if (auto* found = withAccessibleId(child, id)) return found;
      }
    }
    return nullptr;
  }
  StreamController<std::vector<AgentPromptMenu>> menus_ = StreamController<std::vector<AgentPromptMenu>>::broadcast();
};

TEST_F(TimelinePreTranscriptTest, a_live_question_shows_under_the_prompt_on_its_way_before_any_transcript) {
  auto& timeline = showTimeline(test::tabShowing("t1", session_));
  sent(SendAttemptStatus::delivered);
  ASSERT_TRUE(pumpUntil([&] { return anyOutboxItem(&timeline) != nullptr; }));
  AgentPromptMenu menu;
  menu.question = "Overwrite the lock file?";
  menu.options = {AgentPromptOption{0, "Yes", true}, AgentPromptOption{1, "No"}};
  // The request id becomes the end of the card's accessible id, which is how the card is found
  // below.
  menu.sourceRequestId = "r";
  // The menu is added only once something listens, so the event has a receiver.
  ASSERT_TRUE(pumpUntil([&] { return menus_.hasListener(); }));
  menus_.add({menu});
  Gtk::Widget* card = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (card = withAccessibleId(&timeline, "live-question-card:live-question:r")); }));
  EXPECT_NE(anyOutboxItem(&timeline), nullptr) << "the prompt on its way stays above the question";
  // Answered in the pane: the question goes, the prompt stays.
  menus_.add({});
  ASSERT_TRUE(pumpUntil([&] { return !withAccessibleId(&timeline, "live-question-card:live-question:r"); }));
  EXPECT_NE(anyOutboxItem(&timeline), nullptr);
}

}  // namespace
}  // namespace vessa
