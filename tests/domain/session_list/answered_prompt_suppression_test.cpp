/*
 * Decides how long a prompt menu the user has answered stays hidden. A menu is reduced to a text
 * fingerprint, the fingerprint is stored with the time of the answer, and a later menu counts as
 * the same one while its fingerprint is unchanged. The last test applies that to a project's
 * sessions after a runtime probe and collects the entries that may be dropped.
 */
#include "domain/session_list/answered_prompt_suppression.h"

#include <gtest/gtest.h>

#include "domain/session_list/runtime_test_refs.h"

namespace vessa {
namespace {

const Instant kAnswered = Instant::fromSecondsSinceEpoch(1'767'225'600, true);

// Sets the cursor on one of the two options, so selected must be 0 or 1; the index is not checked.
AgentPromptMenu menu(std::size_t selected = 0, std::string secondDescription = "tell it") {
  AgentPromptMenu shown{.question = "Proceed?",
                        .options = {{.index = 0, .label = "Yes"},
                                    {.index = 1, .label = "No", .description = std::move(secondDescription)}}};
  shown.options[selected].selected = true;
  return shown;
}

TEST(AgentPromptFingerprint, is_the_request_question_and_options_without_the_cursor) {
  auto approval = menu();
  approval.hookRequestId = "req-1";
  // A missing request id or description is written as null instead of being left out, so each
  // value keeps its position and two different menus cannot slide into the same text.
  EXPECT_EQ(agentPromptFingerprint(approval), "[\"req-1\",\"Proceed?\",[\"Yes\",null],[\"No\",\"tell it\"]]");
  EXPECT_EQ(agentPromptFingerprint(AgentPromptMenu{.options = {{.label = "Continue"}}}),
            "[null,null,[\"Continue\",null]]");
}

TEST(AnsweredPromptSuppressionMatches, holds_only_for_the_same_menu) {
  const AnsweredPromptSuppression entry{kAnswered, agentPromptFingerprint(menu())};
  EXPECT_TRUE(answeredPromptSuppressionMatches(entry, menu(1))) << "only the cursor moved";
  EXPECT_FALSE(answeredPromptSuppressionMatches(entry, menu(0, "say why"))) << "an option changed";
  EXPECT_FALSE(answeredPromptSuppressionMatches(entry, std::nullopt));
  EXPECT_FALSE(answeredPromptSuppressionMatches(std::nullopt, menu()));
}

AgentSessionKey keyOf(const std::string& id, const std::string& host = "h1") {
  return AgentSessionKey{AgentKind::claude, host, std::nullopt, id};
}

TEST(AnsweredSuppressionsToClear, are_the_project_sessions_a_complete_probe_shows_without_that_menu) {
  AnsweredPromptSuppressions entries;
  for (const char* id : {"same", "moved", "quiet", "changed", "unseen", "by-runtime", "elsewhere"}) {
    entries.emplace(keyOf(id), AnsweredPromptSuppression{kAnswered, agentPromptFingerprint(menu())});
  }
  // Same id as a shown session but on h2. Its fingerprint fits no menu here, so a match by id
  // alone would wrongly clear it.
  entries.emplace(keyOf("same", "h2"), AnsweredPromptSuppression{kAnswered, "other host"});
  std::vector<AgentSessionRef> refs;
  for (const char* id : {"same", "moved", "quiet", "changed", "unseen", "new"}) refs.push_back(test::runtimeRef(id));
  refs.push_back(test::runtimeRef("by-runtime", "rt"));
  SessionRuntimeProbe probe;
  probe.known = true;
  // Prompts are keyed by the runtime id where a session has one: by-runtime is found under rt and
  // kept. A null menu (quiet) and no entry at all (unseen) both clear.
  probe.prompts = {{"same", menu()},           {"moved", menu(1)}, {"quiet", std::nullopt},
                   {"changed", menu(0, "why")}, {"rt", menu()},     {"new", menu()}};

  EXPECT_EQ(answeredSuppressionsToClear(entries, refs, probe, "h1"),
            (std::vector<AgentSessionKey>{keyOf("quiet"), keyOf("changed"), keyOf("unseen")}));
  probe.known = false;
  EXPECT_TRUE(answeredSuppressionsToClear(entries, refs, probe, "h1").empty()) << "an incomplete look clears nothing";
}

}  // namespace
}  // namespace vessa
