/*
 * Checks how sessions with an open question move to the front of a list. The inputs are the list,
 * a map of first-seen times and a map of menus, both keyed by session id or runtime id. Asking
 * sessions come first, latest ask time leading, and the others follow in their input order.
 */
#include "domain/session_list/session_list_order.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

Instant at(int hour, int minute) {
  return Instant::fromSecondsSinceEpoch(1'797'465'600 + hour * 3600 + minute * 60, true);
}

AgentSessionRef session(const std::string& id, std::optional<std::string> runtimeId = std::nullopt) {
  AgentSessionRef ref;
  ref.id = id;
  ref.runtimeId = std::move(runtimeId);
  // This default matters as an ask time: a session with no first-seen entry falls back to it.
  ref.updatedAt = at(1, 0);
  return ref;
}

std::vector<std::string> idsOf(const AgentSessionRefList& list) {
  std::vector<std::string> ids;
  for (const auto& ref : *list) ids.push_back(ref.id);
  return ids;
}

const AgentPromptMenu kMenu{.question = "Proceed?", .options = {{.index = 0, .label = "Yes"}}};

TEST(PinNeedsInputSessions, leaves_a_list_without_questions_as_it_is) {
  const auto list = std::make_shared<const std::vector<AgentSessionRef>>(std::vector{session("a"), session("b")});
  // The comparison is between shared pointers, so the very same list must come back; an equal copy
  // would fail.
  EXPECT_EQ(pinNeedsInputSessions(list, {}, {}), list);
  EXPECT_EQ(pinNeedsInputSessions(list, {}, {{"a", std::nullopt}}), list) << "an empty entry asks nothing";
}

TEST(PinNeedsInputSessions, puts_the_latest_question_first_and_keeps_the_rest_in_order) {
  // The working state with this reason marks d as waiting since 9:00. Its first-seen entry says
  // 11:00, which would put it ahead of c (10:05) and b (10:00) if it were used.
  auto waitingOnAnswer = session("d");
  waitingOnAnswer.activityState = SessionActivityState::working;
  waitingOnAnswer.activityReason = "Waiting on your answer";
  waitingOnAnswer.activityAt = at(9, 0);
  const auto list = std::make_shared<const std::vector<AgentSessionRef>>(
      std::vector{session("a"), session("b"), session("c", "rt-c"), waitingOnAnswer, session("e")});
  const auto ordered = pinNeedsInputSessions(
      list, {{"b", at(10, 0)}, {"rt-c", at(10, 5)}, {"d", at(11, 0)}},
      {{"b", kMenu}, {"rt-c", kMenu}, {"d", kMenu}, {"e", std::nullopt}, {"rt-e", kMenu}});
  // c waits through its runtime id; d's own waiting time beats its first-seen entry.
  EXPECT_EQ(idsOf(ordered), (std::vector<std::string>{"c", "b", "d", "a", "e"}));
}

TEST(PinNeedsInputSessions, sessions_without_an_ask_time_go_last_in_input_order) {
  // Without updatedAt and without a first-seen entry, no time is left to sort by. y still has its
  // 1:00 default and so passes x.
  auto noTimes = [](const std::string& id) {
    auto ref = session(id);
    ref.updatedAt.reset();
    return ref;
  };
  const auto list = std::make_shared<const std::vector<AgentSessionRef>>(
      std::vector{noTimes("x"), session("y"), noTimes("z")});
  const auto ordered = pinNeedsInputSessions(list, {}, {{"x", kMenu}, {"y", kMenu}, {"z", kMenu}});
  EXPECT_EQ(idsOf(ordered), (std::vector<std::string>{"y", "x", "z"}));
}

}  // namespace
}  // namespace vessa
