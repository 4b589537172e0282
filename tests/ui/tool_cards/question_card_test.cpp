/*
 * Drives the question card both as a live prompt and as a read-only list. The host tests run it
 * over real providers: a fake agent draws a menu in tmux, or a prompt file is written, the card
 * shows it as rows to click, and a click comes back as keys in the agent's log or as an answer
 * file. This work crosses GTK and the fixture's own loop, so waits on the card go through
 * pumpUntil, which serves both. The list test needs no host and checks a card without a session.
 */
#include "ui/tool_cards/question_card.h"

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <fstream>

#include "core/text/json.h"
#include "core/io/shell_quote.h"
#include "state/agent_chat/composer_requests.h"
#include "state/agent_control/agent_tui.h"
#include "state/app_core/app_visibility.h"
#include "state/diagnostics/client_events.h"
#include "support/fake_agent.h"
#include "support/file_helpers.h"
#include "support/real_time_run.h"
#include "ui/gtk_test.h"

#include "../../state/agent_control/fake_agent_host_fixture.h"
#include "../../state/agent_control/recorded_client_events.h"

namespace vessa::ui {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The pointer helpers of the window tests, for a fixture that is a host test.
struct Pointer : test::GtkTest {
  using GtkTest::sendPointer;
};

// A primary click in the middle of `target`, delivered to its parent's
// window at the target's allocation, as the pointer would.
void click(Gtk::Widget& target) {
  // For a widget without a window of its own, get_window() is the parent's, so the middle is
  // shifted by the allocation: a 100 × 40 target at (10, 20) is hit at (60, 40).
  auto window = target.get_window();
  double x = target.get_allocated_width() / 2.0, y = target.get_allocated_height() / 2.0;
  if (!target.get_has_window()) {
    x += target.get_allocation().get_x();
    y += target.get_allocation().get_y();
  }
  // A widget without a visible window can still own an input window among the children, found by
  // its user data. Events must go to that window, whose origin is the widget's corner, so the same
  // target is hit at (50, 20).
  for (auto& child : window->get_children()) {
    gpointer owner = nullptr;
    gdk_window_get_user_data(child->gobj(), &owner);
    if (owner == target.gobj()) {
      window = child;
      x = target.get_allocated_width() / 2.0;
      y = target.get_allocated_height() / 2.0;
    }
  }
  Pointer::sendPointer(window->gobj(), GDK_BUTTON_PRESS, x, y);
  Pointer::sendPointer(window->gobj(), GDK_BUTTON_RELEASE, x, y);
}

QuestionItem colourQuestion(std::vector<std::string> labels, std::optional<std::string> answer = std::nullopt) {
  QuestionItem item{.question = "Which colour?", .header = "Colour"};
  for (auto& label : labels) item.options.push_back({std::move(label), std::nullopt});
  item.answer = std::move(answer);
  return item;
}

// A question card in a window over the real providers, on the host "box"
// whose Claude agent (the fake agent in the session's tmux session) asks.
class QuestionCardHostTest : public test::FakeAgentHostFixture {
 protected:
  void SetUp() override {
    if (!test::GtkTest::displayReady()) GTEST_SKIP() << "no display";
    // Both overrides go in before the base SetUp, so they are already in the list when the host
    // fixture starts.
    runOverrides_.push_back(clientEventsProvider.overrideWithValue(std::make_shared<test::RecordedClientEvents>()));
    runOverrides_.push_back(appVisibleProvider.overrideWithValue(std::make_shared<ValueNotifier<bool>>(true)));
    FakeAgentHostFixture::SetUp();
  }
  void TearDown() override {
    // The card was built over real_, so its window goes before the base fixture is torn down.
    window_.reset();
    FakeAgentHostFixture::TearDown();
  }

  // Sets its own onUserAnswer, replacing one given in the inputs. A second call destroys the
  // earlier window with its managed card, so a reference from the first call must not be used
  // after it.
  QuestionCard& show(QuestionCardInputs inputs) {
    inputs.onUserAnswer = [this](const AgentPromptMenu& menu) { answered_.push_back(menu); };
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(420, -1);
    auto* card = Gtk::make_managed<QuestionCard>(*real_, std::move(inputs), [] { return AppTheme{}; });
    window_->add(*card);
    window_->show_all();
    return *card;
  }
  // GTK's events and the loop's work, the clock moving with real time while
  // the host answers.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return test::runUntilRealTime(
        loop(), clock(),
        [&] {
          // Empties GTK's queue without blocking, so that done() sees the widgets after their
          // pending events.
          while (g_main_context_iteration(nullptr, FALSE)) {
          }
          return done();
        },
        limit);
  }
  QuestionCardInputs inputsFor(std::vector<QuestionItem> questions, std::string blockId) {
    return QuestionCardInputs{.questions = std::move(questions),
                              .running = true,
                              .hostId = "box",
                              .session = session_,
                              .blockId = std::move(blockId)};
  }
  // A hook's approval request as the host integration leaves it for the app.
  void askApproval(const std::string& requestId) {
    const auto prompts = tmux_->home() / ".vessalink/prompts";
    std::filesystem::create_directories(prompts);
    Json prompt{{"v", 1},
                {"kind", "approval"},
                {"requestId", requestId},
                {"at", clock().now().toUtc().toIso8601()},
                {"tool", "Bash"},
                {"toolInput", {{"command", "make test"}}}};
    // For request req-allow the name ends in __req-allow.json after the session id. The temporary
    // stream closes at the end of the statement, so the file is complete before the card is shown.
    std::ofstream(prompts / ("codex-" + session_.id + "__" + requestId + ".json")) << prompt.dump();
  }

  std::unique_ptr<Gtk::Window> window_;
  std::vector<AgentPromptMenu> answered_;
};

TEST_F(QuestionCardHostTest, tapping_an_option_moves_the_agents_cursor_to_it_and_confirms) {
  auto agent = (tmux_->home() / ".vessalink/bin/claude").string();
  tmux_->newSession(tmuxName(), shellQuote(agent) + " --menu --menu-title 'Which colour?'" +
                                    " --menu-options 'Red,Green,Blue,Type something.' --resume " +
                                    shellQuote(kSessionId));
  ASSERT_TRUE(tmux_->waitForPane(tmuxName(), [](const std::string& pane) { return contains(pane, "4. Type"); }));
  auto& card = show(inputsFor({colourQuestion({"Red", "Green", "Blue"})}, "toolu_1"));
  // The question lists three options but the agent's menu has four, so a fourth row shows that the
  // rows come from the menu.
  ASSERT_TRUE(pumpUntil([&] { return card.interactive() && card.interactive()->rows().size() == 4; }))
      << "the agent's menu became the card";
  const auto& rows = card.interactive()->rows();
  for (auto* row : rows) {
    auto accessible = row->get_accessible();
    EXPECT_EQ(accessible->get_name(), row->option().label);
    EXPECT_EQ(accessible->get_role(), Atk::ROLE_PUSH_BUTTON);
  }
  EXPECT_EQ(card.interactive()->headerText(), "Colour");

  // Answering in one's own words: nothing reaches the pane, the composer is asked to take focus.
  click(*rows[3]);
  const auto key = agentSessionKeyOf("box", session_);
  ASSERT_TRUE(pumpUntil([&] { return real_->read(composerFocusRequestProvider)->contains(key); }));
  EXPECT_EQ(real_->read(composerFocusRequestProvider)->at(key), 1);

  click(*rows[2]);
  EXPECT_TRUE(pumpUntil([&] { return test::fakeAgentMenuKeys(agentLog()).size() >= 3; }));
  // The third entry takes two steps down from the first and then Enter. An exact match of three
  // keys also shows that the click on the fourth row sent none.
  EXPECT_EQ(test::fakeAgentMenuKeys(agentLog()), (std::vector<std::string>{"Down", "Down", "Enter"}));
  ASSERT_TRUE(pumpUntil([&] { return !answered_.empty(); }));
  EXPECT_EQ(answered_.front().options.size(), 4u);
  EXPECT_TRUE(pumpUntil([&] { return card.list() != nullptr; })) << "the agent moved on: the questions are listed";
  // The question item carries no answer, so it still counts as waiting although the menu was
  // answered.
  EXPECT_EQ(card.list()->waitingNotes(), 1);
}

TEST_F(QuestionCardHostTest, a_hook_approval_is_answered_in_a_private_file_allow_for_the_first_option) {
  struct Case {
    std::string requestId;
    std::size_t tapped;
    std::string behavior;
  };
  const Case cases[] = {{"req-allow", 0, "allow"}, {"req-deny", 1, "deny"}};
  const auto answers = tmux_->home() / ".vessalink/prompts/answers";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requestId);
    askApproval(c.requestId);
    // The block id ends in the request id, which also names the answer file and comes back as
    // hookRequestId.
    auto& card = show(inputsFor({colourQuestion({"Allow", "Deny"})}, "live-question:" + c.requestId));
    ASSERT_TRUE(pumpUntil([&] { return card.interactive() && card.interactive()->rows().size() == 2; }));
    click(*card.interactive()->rows()[c.tapped]);
    const auto file = answers / (c.requestId + ".json");
    ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(file); }));
    EXPECT_EQ(parseJson(test::readWholeFile(file)), (Json{{"requestId", c.requestId}, {"behavior", c.behavior}}));
    EXPECT_EQ(test::permissionBits(file), 0600u);
    EXPECT_EQ(test::permissionBits(answers), 0700u);
    ASSERT_TRUE(pumpUntil([&] { return !answered_.empty(); })) << "the chat hears of the answer";
    EXPECT_EQ(answered_.back().hookRequestId, c.requestId);
    // Emptied so that the next round's wait can't be met by this round's answer.
    answered_.clear();
  }
}

class QuestionListTest : public test::GtkTest {};

TEST_F(QuestionListTest, the_read_only_list_marks_the_chosen_options_and_waits_on_open_questions) {
  // Declared before the card so that it is destroyed after it.
  ProviderContainer container;
  // One answer string names two options, parted by a comma. The label that itself holds a comma
  // must stay unmarked, since its text isn't part of the answer.
  QuestionItem answered = colourQuestion({"Red", "Green", "Blue", "Salt, pepper"}, "Red, Blue");
  QuestionItem open = colourQuestion({"Yes", "No"});
  // Running, but the chat has no session: nothing to answer from here.
  QuestionCard card(container, QuestionCardInputs{.questions = {answered, open}, .running = true, .hostId = "box"},
                    [] { return AppTheme{}; });
  ASSERT_NE(card.list(), nullptr);
  EXPECT_EQ(card.interactive(), nullptr);
  std::vector<std::pair<std::string, bool>> marks;
  for (auto* row : card.list()->rows()) marks.emplace_back(row->label(), row->chosen());
  // The rows of both questions in one sequence: four from the first, then two from the second,
  // which has no answer and so no mark.
  EXPECT_EQ(marks, (std::vector<std::pair<std::string, bool>>{
                       {"Red", true}, {"Green", false}, {"Blue", true}, {"Salt, pepper", false}, {"Yes", false},
                       {"No", false}}));
  EXPECT_EQ(card.list()->waitingNotes(), 1);
}

}  // namespace
}  // namespace vessa::ui
