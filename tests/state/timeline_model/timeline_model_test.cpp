/*
 * Drives a real TimelineModel with chat data, prompt menus and outbox entries chosen by the tests,
 * then checks the view state it publishes. open() builds a provider container in a fresh folder
 * and a model on top of it; show(), sent() and the menus_ controller feed input, while state() and
 * keysOf() read the result. Updates travel over the event loop, so input is followed by a run to
 * idle before anything is checked. close() undoes open() in a fixed order, which lets the table
 * tests open and close once per case on a single fixture.
 */
#include "state/timeline_model/timeline_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/async/stream.h"
#include "state/agent_control/agent_tui.h"
#include "state/agent_control/send_outbox.h"
#include "state/chat/chat_data_route.h"
#include "state/chat/chat_session_stream.h"
#include "state/observation/agent_prompt_queue.h"
#include "state/terminal/open_tabs.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"

namespace vessa {
namespace {

constexpr const char* kPath = "/home/u/.claude/projects/-w/s1.jsonl";
// The outbox attempt and the transcript block that echoes it both carry this text. The echo tests
// depend on the two being equal, because their ids differ: send-1 against p0 or p1.
const std::string kPrompt = "Run the parser tests";

// The id is s1 whatever the path, so two calls with different paths describe one session id with
// two transcript files.
AgentSessionRef sessionAt(const std::string& path) {
  AgentSessionRef session;
  session.agent = AgentKind::claude;
  session.id = "s1";
  session.filePath = path;
  return session;
}

// The host id has to agree with the one in key(), or attempts written under that key would belong
// to a different session than the tab's.
std::shared_ptr<const OpenTab> tabShowing(const AgentSessionRef& session) {
  auto tab = std::make_shared<OpenTab>();
  tab->id = "tab-1";
  tab->hostId = "box";
  tab->agentSession = session;
  return tab;
}

ChatSessionData chatOf(ChatBlocks blocks) {
  ChatSessionData data;
  data.sessionId = "s1";
  data.blocks = makeChatBlockList(std::move(blocks));
  return data;
}

// `count` turns of one prompt and one reply each, prompt ids "p<i>".
ChatBlocks turns(int count) {
  ChatBlocks blocks;
  for (int i = 0; i < count; ++i) {
    const auto n = std::to_string(i);
    blocks.push_back(std::make_shared<UserTextBlock>("p" + n, std::nullopt, "Question " + n));
    blocks.push_back(std::make_shared<AssistantTextBlock>("r" + n, std::nullopt, "Done " + n));
  }
  return blocks;
}

// The request id given here comes back in the view: "r" turns into the question id
// live-question:r.
AgentPromptMenu overwriteQuestion() {
  AgentPromptMenu menu;
  menu.question = "Overwrite the lock file?";
  menu.options = {AgentPromptOption{0, "Yes", true}, AgentPromptOption{1, "No"}};
  menu.sourceRequestId = "r";
  return menu;
}

// Item keys from the top of the list down.
std::vector<std::string> keysOf(const TimelineViewState& state) {
  std::vector<std::string> keys;
  // The model stores items newest first, so walking backwards gives the order on screen. With two
  // turns the presence row is items[0] and ends up last in the returned keys.
  for (auto item = state.items->items.rbegin(); item != state.items->items.rend(); ++item) keys.push_back(item->key);
  return keys;
}

// A timeline model of one Claude session over the real providers in a
// temporary folder; the chat data, the agent's prompt menus and whether the
// hosted database serves the history come from the test.
class TimelineModelTest : public test::LoopTest {
 protected:
  // Also covers a test that stopped at a failed ASSERT before its own close(). After a finished
  // close() this second call finds no container, skips the outbox wait and resets members that are
  // already empty.
  void TearDown() override { close(); }

  void open(bool hostedRoute = false) {
    dir_.emplace();
    container_.emplace(std::vector<ProviderOverride>{
        test::pathsInsideOverride(*dir_),
        test::databaseInsideOverride(*dir_),
        chatPostgresEnabledProvider.overrideWithValue(std::make_shared<const bool>(hostedRoute)),
        chatSessionProvider.overrideWith([this](Ref, const ChatSessionKey&) { return chat_.stream(); }),
        agentPromptQueueProvider.overrideWith([this](Ref, const AgentLiveKey&) { return menus_.stream(); }),
    });
    TimelineModelHooks hooks;
    // Reads model_, which stays null until the assignment below has finished. Inputs are therefore
    // set after that assignment and not while the model is being built.
    hooks.changed = [this] { handed_.push_back(model_->state()); };
    TimelineCallbacks callbacks;
    callbacks.onData = [this](const std::shared_ptr<const ChatSessionData>& data) { reported_.push_back(data); };
    model_ = std::make_unique<TimelineModel>(*container_, std::move(callbacks), std::move(hooks), L10nContext());
    model_->setInputs(tabShowing(session_), session_, {});
    // Lets the first build happen, so a test starts from a settled spinner and not from a state
    // still in motion.
    runUntilIdle();
  }
  // The order matters: the model goes first because it was built on the container, the container
  // must still be alive to report that the outbox is stored, and the folder can go only when the
  // worker has finished with the database inside it.
  void close() {
    model_.reset();
    if (container_) {
      // The outbox's rows are stored before the database closes.
      auto stored = container_->read(sendOutboxProvider.notifier())->persisted(key());
      runUntil([&] { return stored.isCompleted(); });
    }
    container_.reset();
    // The database closes on a worker; its folder goes after it.
    runUntil([&] { return loop().externalWork() == 0; });
    dir_.reset();
    // Table tests reuse the fixture, so what one case recorded must not count in the next.
    handed_.clear();
    reported_.clear();
  }

  AgentSessionKey key() const { return agentSessionKeyOf("box", session_); }
  // Returns when the loop is idle, so the model has already taken in the blocks and state() can be
  // read straight away.
  void show(ChatBlocks blocks) {
    chat_.add(chatOf(std::move(blocks)));
    runUntilIdle();
  }
  // Writes a list holding one attempt. Its fixed id send-1 gives the item key outbox-send-1 that
  // the tests look for.
  void sent(SendAttemptStatus status, const std::string& text = kPrompt) {
    SendAttempt attempt;
    attempt.id = "send-1";
    attempt.text = text;
    attempt.createdAt = EventLoop::current().clock().now();
    attempt.status = status;
    container_->read(sendOutboxProvider.notifier())
        ->write(key(), std::make_shared<const std::vector<SendAttempt>>(std::vector<SendAttempt>{attempt}));
    runUntilIdle();
  }
  std::size_t outboxSize() { return container_->read(sendOutboxProvider.notifier())->attemptsFor(key())->size(); }
  const TimelineViewState& state() { return *model_->state(); }

  // A new folder for each chat opened, so nothing stored carries over.
  std::optional<test::TempDir> dir_;
  AgentSessionRef session_ = sessionAt(kPath);
  // The two controllers outlive the containers: each open() makes new providers that listen to the
  // same controller again, hence broadcast streams.
  StreamController<ChatSessionData> chat_ = StreamController<ChatSessionData>::broadcast();
  StreamController<std::vector<AgentPromptMenu>> menus_ = StreamController<std::vector<AgentPromptMenu>>::broadcast();
  std::optional<ProviderContainer> container_;
  // Declared after container_, so plain member destruction also removes the model before the
  // container it refers to.
  std::unique_ptr<TimelineModel> model_;
  // Every state passed on by the changed hook, in order. The number of entries shows whether a
  // rebuild was handed on.
  std::vector<std::shared_ptr<const TimelineViewState>> handed_;
  std::vector<std::shared_ptr<const ChatSessionData>> reported_;
};

// Each row starts from a newly opened model, applies one input and names the complete view
// expected. In the two-turn row p0 is a single item, while the newest turn p1 is split into its
// prompt, a gap and the final reply.
TEST_F(TimelineModelTest, each_state_of_the_chat_gives_its_view) {
  struct Case {
    const char* name;
    bool hostedRoute;
    std::function<void()> arrange;
    TimelineViewKind kind;
    std::vector<std::string> keys;
    std::string errorText;
    PreTranscriptView preTranscript = PreTranscriptView::none;
  };
  // Code "io" and message "gone" reappear joined as "io: gone" in the hosted history's error text.
  // Without the hosted route the same error gives couldNotLoad and an empty text.
  const auto gone = std::make_exception_ptr(PlatformError("io", "gone"));
  const std::vector<Case> cases = {
      {"loading", false, [] {}, TimelineViewKind::spinner, {}, ""},
      {"two turns: the older one item, the newest in rows over the presence row", false,
       [this] { show(turns(2)); }, TimelineViewKind::list,
       {"p0", "p1", "p1 :: prompt-gap", "p1 :: final:r1", "agent-presence-row"}, ""},
      {"a chat without turns", false, [this] { show({}); }, TimelineViewKind::noMessages, {}, ""},
      {"an error before any data", false, [this, &gone] { chat_.addError(gone); },
       TimelineViewKind::couldNotLoad, {}, ""},
      {"an error of the hosted history", true, [this, &gone] { chat_.addError(gone); },
       TimelineViewKind::postgresUnavailable, {}, "PostgreSQL history unavailable: io: gone"},
      {"a prompt on its way before any transcript", false,
       [this] { sent(SendAttemptStatus::delivered); }, TimelineViewKind::preTranscript, {},
       "", PreTranscriptView::reachingPlaceholder},
      {"a question of the agent before any transcript", false,
       [this] { menus_.add({overwriteQuestion()}); }, TimelineViewKind::preTranscript, {},
       "", PreTranscriptView::liveQuestions},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.hostedRoute);
    c.arrange();
    // Some rows add to a stream directly and not through show() or sent(), so the loop has to run
    // here before the state is read.
    runUntilIdle();
    EXPECT_EQ(state().kind, c.kind);
    EXPECT_EQ(keysOf(state()), c.keys);
    EXPECT_EQ(state().errorText, c.errorText);
    EXPECT_EQ(state().preTranscript.kind, c.preTranscript);
    close();
  }
}

TEST_F(TimelineModelTest, before_a_transcript_the_prompt_waits_with_the_agents_question_under_it) {
  open();
  sent(SendAttemptStatus::delivered);
  menus_.add({overwriteQuestion()});
  runUntilIdle();
  const auto& view = state().preTranscript;
  // With both inputs present the question decides the kind, yet the waiting prompt is still filled
  // in, which is what lets the view draw one under the other.
  EXPECT_EQ(view.kind, PreTranscriptView::liveQuestions);
  ASSERT_TRUE(view.reaching.has_value());
  EXPECT_EQ(view.reaching->id, "send-1");
  ASSERT_EQ(view.questions.size(), 1u);
  EXPECT_EQ(view.questions.front()->id, "live-question:r");

  // The first transcript takes the stand-in's place; the prompt it echoes
  // leaves the outbox.
  menus_.add({});
  // This block has a time, unlike those from turns(), and that brings the date-p0 item into the
  // keys below.
  show({std::make_shared<UserTextBlock>("p0", EventLoop::current().clock().now(), kPrompt)});
  EXPECT_EQ(state().kind, TimelineViewKind::list);
  EXPECT_EQ(outboxSize(), 0u);
  EXPECT_EQ(keysOf(state()), (std::vector<std::string>{"date-p0", "p0", "agent-presence-row"}));
}

// The same echo arrives in all three cases and the status alone decides: delivered and failed
// attempts leave the outbox, while a queued one stays both there and in the list, even though the
// transcript holds equal text.
TEST_F(TimelineModelTest, a_sent_prompt_is_an_item_until_the_transcript_echoes_it_if_it_left_the_queue) {
  struct Case {
    const char* name;
    SendAttemptStatus status;
    bool dropped;
  };
  const std::vector<Case> cases = {{"delivered", SendAttemptStatus::delivered, true},
                                   {"failed", SendAttemptStatus::failed, true},
                                   {"still queued", SendAttemptStatus::queued, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open();
    show(turns(1));
    sent(c.status);
    EXPECT_EQ(keysOf(state()), (std::vector<std::string>{"p0", "p0 :: prompt-gap", "p0 :: final:r0", "outbox-send-1",
                                                         "agent-presence-row"}));
    // Must stop the test on failure, because at() on the next line throws for a missing id.
    ASSERT_TRUE(state().outboxShown.contains("send-1"));
    EXPECT_EQ(state().outboxShown.at("send-1").status, c.status);

    // Turn 0 is repeated because a chat update carries the whole block list. The added prompt p1
    // is what matches the attempt.
    auto echoed = turns(1);
    echoed.push_back(std::make_shared<UserTextBlock>("p1", EventLoop::current().clock().now(), kPrompt));
    show(std::move(echoed));
    EXPECT_EQ(outboxSize(), c.dropped ? 0u : 1u);
    const auto keys = keysOf(state());
    EXPECT_EQ(std::find(keys.begin(), keys.end(), "outbox-send-1") != keys.end(), !c.dropped);
    close();
  }
}

TEST_F(TimelineModelTest, the_newest_item_is_the_presence_row_or_the_compaction_a_compact_prompt_started) {
  struct Case {
    const char* prompt;
    std::string bottom;
    bool compacting;
  };
  const std::vector<Case> cases = {{"/compact", "compacting-indicator", true},
                                   {"Run the parser tests", "agent-presence-row", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prompt);
    open();
    show(turns(1));
    sent(SendAttemptStatus::delivered, c.prompt);
    ASSERT_FALSE(state().items->items.empty());
    // Items are stored newest first, so front() is the bottom of the screen.
    EXPECT_EQ(state().items->items.front().key, c.bottom);
    EXPECT_EQ(state().compaction.has_value(), c.compacting);
    close();
  }
}

TEST_F(TimelineModelTest, only_a_changed_state_is_handed_on_and_only_changed_rows_are_built_again) {
  open();
  // Opening has already handed on some states; the check below compares against this count and
  // needs no exact number.
  const auto spinning = handed_.size();
  // Another session's outbox changing builds again, to the same spinner.
  SendAttempt other;
  other.id = "other";
  other.text = "elsewhere";
  other.createdAt = EventLoop::current().clock().now();
  // Differs from key() in the session id alone, so the write touches the same outbox provider but
  // not this chat's attempts.
  const AgentSessionKey elsewhere{.agent = AgentKind::claude, .hostId = "box", .sessionId = "s2"};
  container_->read(sendOutboxProvider.notifier())
      ->write(elsewhere, std::make_shared<const std::vector<SendAttempt>>(std::vector<SendAttempt>{other}));
  runUntilIdle();
  EXPECT_EQ(handed_.size(), spinning);

  auto blocks = turns(3);
  show(blocks);
  // Holds on to the published state, so later states can be compared with it as the model moves
  // on.
  const auto first = model_->state();
  // The same blocks again: every row shows what it showed.
  show(blocks);
  // A different state object is required here; otherwise the empty row difference below would just
  // compare a state with itself.
  ASSERT_NE(model_->state(), first);
  EXPECT_TRUE(changedTimelineRows(*first, state()).empty());

  // The newest reply grows: its row and the gap drawn from the whole turn
  // change, the prompt's own row stays.
  blocks.back() = std::make_shared<AssistantTextBlock>("r2", std::nullopt, "Done 2, and more");
  show(blocks);
  std::vector<std::string> changed;
  // The indexes belong to the new state and run from the newest item: the presence row is 0, the
  // reply 1, the gap 2 and the prompt 3. That is why the reply's key comes before the gap's.
  for (int index : changedTimelineRows(*first, state())) changed.push_back(state().items->items[index].key);
  EXPECT_EQ(changed, (std::vector<std::string>{"p2 :: final:r2", "p2 :: prompt-gap"}));
}

TEST_F(TimelineModelTest, another_transcript_starts_over_and_the_same_one_keeps_its_items) {
  open();
  show(turns(2));
  const auto shown = model_->state();
  ASSERT_EQ(shown->kind, TimelineViewKind::list);

  // A new tab object with equal contents must not count as another transcript; the epoch and the
  // items both stay.
  model_->setInputs(tabShowing(session_), session_, {});
  runUntilIdle();
  EXPECT_EQ(state().sessionEpoch, shown->sessionEpoch);
  EXPECT_EQ(keysOf(state()), keysOf(*shown));

  // The session id is still s1 and just the file path differs, so the path by itself is enough to
  // raise the epoch by one.
  model_->setInputs(tabShowing(session_), sessionAt("/home/u/.claude/projects/-w/s2.jsonl"), {});
  runUntilIdle();
  EXPECT_EQ(state().sessionEpoch, shown->sessionEpoch + 1);
  // The test sends no chat data after the switch, so a row found here could only be left over from
  // before it.
  EXPECT_TRUE(state().items->items.empty()) << "no rows of the old transcript";
  ASSERT_FALSE(reported_.empty());
  EXPECT_EQ(reported_.back()->sessionId, "s1") << "the data reached the screen after the frame";
}

}  // namespace
}  // namespace vessa
