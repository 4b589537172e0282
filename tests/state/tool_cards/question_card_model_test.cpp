/*
 * Pins down the rules by which a question card finds its live menu, words its face and turns a tap
 * into an answer. Small builders make questions and menus that differ in one detail, and tables of
 * cases run them through the model functions. The path under test goes from the card's block id
 * and the menu queue to one menu, from a tapped option to keys or a hook answer, and then to the
 * check that the menu is still the one drawn. No terminal or event loop is involved.
 */
#include "state/tool_cards/question_card_model.h"

#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"
#include "l10n/l10n_context.h"

namespace vessa {
namespace {

// An answer of std::nullopt makes the question open; the wording and the two options stay the same
// in every item built here.
QuestionItem question(std::optional<std::string> answer, std::optional<std::string> header = std::nullopt) {
  return QuestionItem{.question = "Which colour?",
                      .header = std::move(header),
                      .options = {{"Red", std::nullopt}, {"Green", std::nullopt}},
                      .answer = std::move(answer)};
}

// Marks the option at index cursor. A cursor past the last label marks none, which the tap test
// uses with menu(four, 9). Passing a hook id turns the terminal menu into one that belongs to a
// waiting request.
AgentPromptMenu menu(std::vector<std::string> labels, std::size_t cursor = 0,
                     std::optional<std::string> hook = std::nullopt) {
  AgentPromptMenu out;
  out.question = "Which colour?";
  for (std::size_t i = 0; i < labels.size(); ++i) {
    out.options.push_back({static_cast<int>(i), labels[i], i == cursor, std::nullopt});
  }
  out.hookRequestId = std::move(hook);
  return out;
}

const AppLocalizations& english() {
  // Static, because the function returns a reference into the catalogue, which has to outlive the
  // call.
  static const auto catalogue = L10nContext().l10n();
  return *catalogue;
}

TEST(QuestionCardModel, answers_a_live_menu_only_while_one_matches_an_open_question) {
  const AgentPromptMenu terminal = menu({"Red", "Green"});
  const AgentPromptMenu hook = menu({"Allow", "Deny"}, 0, "req-7");
  struct Case {
    std::string name;
    std::vector<QuestionItem> questions;
    bool running;
    bool hasSession;
    std::string blockId;
    std::vector<AgentPromptMenu> queue;
    std::optional<AgentPromptMenu> expect;
  };
  // A request id in the block id beats queue order: with the terminal menu first and the hook
  // second, "live-question:req-7" still picks the hook. An id that no menu carries, such as req-8,
  // gives nothing instead of falling back to the first menu, since a tap would then answer a
  // different prompt.
  const Case cases[] = {
      {"first menu of the queue", {question(std::nullopt)}, true, true, "toolu_1", {terminal, hook}, terminal},
      {"the hook its block names", {question(std::nullopt)}, true, true, "live-question:req-7", {terminal, hook}, hook},
      {"a request no menu carries", {question(std::nullopt)}, true, true, "live-question:req-8", {terminal, hook},
       std::nullopt},
      {"a menu without options", {question(std::nullopt)}, true, true, "toolu_1", {menu({})}, std::nullopt},
      {"an empty queue", {question(std::nullopt)}, true, true, "toolu_1", {}, std::nullopt},
      {"finished call", {question(std::nullopt)}, false, true, "toolu_1", {terminal}, std::nullopt},
      {"every question answered", {question("Red")}, true, true, "toolu_1", {terminal}, std::nullopt},
      {"one of two still open", {question("Red"), question(std::nullopt)}, true, true, "toolu_1", {terminal},
       terminal},
      {"no session", {question(std::nullopt)}, true, false, "toolu_1", {terminal}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<AgentPromptMenu> shown;
    // The queue is consulted only if the card watches at all. A finished call, a missing session
    // or a fully answered form leaves shown empty even though a matching menu is waiting.
    if (questionCardWatchesMenus(c.questions, c.running, c.hasSession)) {
      shown = questionCardMenu(c.queue, liveQuestionRequestId(c.blockId));
    }
    EXPECT_EQ(shown, c.expect);
  }
  EXPECT_EQ(liveQuestionRequestId("live-question"), std::nullopt) << "the queue's first menu, no request";
}

TEST(QuestionCardModel, the_queue_is_the_runtimes_terminal_of_the_chats_session_on_the_cards_host) {
  AgentSessionRef session;
  session.agent = AgentKind::codex;
  session.id = "sess-1";
  // Without a runtime id the session's own id serves as the terminal id too, so "sess-1" appears
  // in both places.
  EXPECT_EQ(questionLiveKey("box", session),
            (AgentLiveKey{{AgentKind::codex, "box", std::nullopt, "sess-1"}, "sess-1"}));
  // The runtime id replaces just the terminal half of the key; the session half must keep
  // "sess-1".
  session.runtimeId = "rt-9";
  EXPECT_EQ(questionLiveKey("box", session).terminalSessionId, "rt-9");
  EXPECT_EQ(questionLiveKey("box", session).sessionKey.sessionId, "sess-1");
}

TEST(QuestionCardModel, the_header_line_shows_the_header_and_the_progress_of_a_form_with_tabs_left) {
  struct Case {
    std::string name;
    std::optional<std::string> header;
    std::optional<AgentPromptProgress> progress;
    std::optional<std::string> expectHeader;
    std::optional<std::string> expectProgress;
  };
  // Progress needs more than one tab and at least one still open. With {true, false, false} one of
  // three tabs is answered, so the line reads "Question 2 of 3"; with all three answered there is
  // no next question to count and the progress is left out. A header of blanks counts as no
  // header.
  const Case cases[] = {
      {"no progress", "Colour", std::nullopt, "Colour", std::nullopt},
      {"blank header, one tab", " ", AgentPromptProgress{{"Colour"}, {false}}, std::nullopt, std::nullopt},
      {"three tabs, the first answered", std::nullopt, AgentPromptProgress{{"A", "B", "C"}, {true, false, false}},
       std::nullopt, "Question 2 of 3"},
      {"three tabs all answered", "Colour", AgentPromptProgress{{"A", "B", "C"}, {true, true, true}}, "Colour",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentPromptMenu shown = menu({"Red"});
    shown.progress = c.progress;
    const auto face = interactiveQuestionFace({question(std::nullopt, c.header)}, shown, english());
    EXPECT_EQ(face.header, c.expectHeader);
    EXPECT_EQ(face.progress, c.expectProgress);
  }
}

// The menu's question is trimmed before use, and a blank or absent one yields to the text of the
// card's question item. With no item either, the result is an empty string, so an empty question
// list must be accepted.
TEST(QuestionCardModel, the_question_line_prefers_the_menus_own_question) {
  AgentPromptMenu shown = menu({"Red"});
  shown.question = "  Pick one \n";
  EXPECT_EQ(interactiveQuestionFace({question(std::nullopt)}, shown, english()).question, "Pick one");
  shown.question = "  ";
  EXPECT_EQ(interactiveQuestionFace({question(std::nullopt)}, shown, english()).question, "Which colour?");
  shown.question.reset();
  EXPECT_EQ(interactiveQuestionFace({}, shown, english()).question, "");
}

TEST(QuestionCardModel, a_tap_moves_the_cursor_to_the_option_or_answers_the_hook) {
  using Keys = std::vector<std::string>;
  struct Case {
    std::string name;
    AgentPromptMenu shown;
    std::size_t tapped;
    PromptTapAnswer expect;
  };
  const std::vector<std::string> four = {"One", "Two", "Three", "Four"};
  // The number of arrow keys is the distance between the marked option and the tapped one: from
  // cursor 3 to option 1 gives Up, Up, Enter. With no mark the count starts at 0, so option 1
  // takes one Down. The free-text label is matched regardless of case and sends no keys, because
  // the user has yet to write the text. A menu with a hook id gets no keys either: option 0 allows
  // and any other index denies, whatever its label says.
  const Case cases[] = {
      {"cursor 0, option 2", menu(four, 0), 2, SendMenuKeys{Keys{"Down", "Down", "Enter"}}},
      {"cursor 3, option 1", menu(four, 3), 1, SendMenuKeys{Keys{"Up", "Up", "Enter"}}},
      {"the option under the cursor", menu(four, 1), 1, SendMenuKeys{Keys{"Enter"}}},
      {"no option marked counts as the first", menu(four, 9), 1, SendMenuKeys{Keys{"Down", "Enter"}}},
      {"chat about it is sent", menu({"Yes", "Chat about this"}, 0), 1, SendMenuKeys{Keys{"Down", "Enter"}}},
      {"type something, any case", menu({"Yes", "TYPE SOMETHING."}, 0), 1, FocusComposer{}},
      {"hook option 0 allows", menu({"Allow", "Deny"}, 0, "req-7"), 0, AnswerHook{true, "req-7"}},
      {"hook any other denies", menu({"Allow", "Deny", "Never"}, 0, "req-7"), 2, AnswerHook{false, "req-7"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(promptTapAnswer(c.shown, c.shown.options[c.tapped]), c.expect);
  }
}

TEST(QuestionCardModel, keys_go_only_to_the_menu_still_shown_and_only_as_cursor_moves) {
  const AgentPromptMenu shown = menu({"Red", "Green"});
  const AgentPromptMenu hook = menu({"Allow", "Deny"}, 0, "req-7");
  struct Case {
    std::string name;
    std::vector<AgentPromptMenu> queueNow;
    std::optional<std::string> requestId;
    AgentPromptMenu drawn;
    bool expect;
  };
  // The comparison includes the cursor mark, because the keys were counted from the drawn cursor.
  // A tap on Green drawn with the cursor on Red means Down, Enter; if the cursor has since moved
  // to Green, that Down would start from the wrong row. Without a request id only the first menu
  // in the queue counts, while a hook is looked up by its id and may wait behind others.
  const Case cases[] = {
      {"unchanged", {shown}, std::nullopt, shown, true},
      {"gone", {}, std::nullopt, shown, false},
      {"cursor moved meanwhile", {menu({"Red", "Green"}, 1)}, std::nullopt, shown, false},
      {"another menu first", {menu({"Yes", "No"}), shown}, std::nullopt, shown, false},
      {"its hook still waiting behind another", {shown, hook}, "req-7", hook, true},
      {"its hook answered elsewhere", {shown}, "req-7", hook, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(menuStillShown(c.queueNow, c.requestId, c.drawn), c.expect);
  }
  EXPECT_TRUE(onlyMenuKeys({"Down", "Up", "Enter"}));
  EXPECT_FALSE(onlyMenuKeys({"Down", "C-c"}));
  // Each key has to equal an allowed name as a whole; beginning with "Enter" is not enough.
  EXPECT_FALSE(onlyMenuKeys({"Enter; rm -rf ~"}));
}

TEST(QuestionCardModel, an_option_is_chosen_when_the_answer_names_its_label_exactly) {
  struct Case {
    std::optional<std::string> answer;
    std::string label;
    bool expect;
  };
  // The answer is treated as a comma-separated list and its parts are compared whole and
  // case-sensitively, so "Reddish" does not choose "Red". It follows that a label containing a
  // comma is not found: "Salt, pepper" is read as the two names "Salt" and "pepper".
  const Case cases[] = {
      {std::nullopt, "Red", false},
      {"Red", "Red", true},
      {"Red, Green", "Green", true},
      {"Red, Green", "Red", true},
      {"Reddish", "Red", false},
      {"red", "Red", false},
      {"Red, Green", "Red, Green", false},
      {"Salt, pepper", "Salt, pepper", false},
  };
  for (const auto& c : cases) {
    QuestionItem asked = question(c.answer);
    EXPECT_EQ(questionOptionChosen(asked, QuestionOption{c.label, std::nullopt}), c.expect)
        << c.answer.value_or("(none)") << " / " << c.label;
  }
}

}  // namespace
}  // namespace vessa
