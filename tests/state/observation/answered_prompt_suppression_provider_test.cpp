/*
 * Checks how answers to agent menus are remembered per session and dropped once a look at the host
 * shows the menu gone or different. The fixture listens to the provider and counts its changes,
 * while the tests write through the notifier and read the state back. Both tests compare that
 * count, so a needless or split update fails even when the final entries are right.
 */
#include "state/observation/answered_prompt_suppression_provider.h"

#include <gtest/gtest.h>

#include "core/providers/provider_container.h"

namespace vessa {
namespace {

const Instant kAnswered = Instant::fromSecondsSinceEpoch(1'767'225'600, false);

// The index is used unchecked, so it must be 0 or 1. It moves the highlight, while the description
// changes what the menu says; the tests need both kinds of difference.
AgentPromptMenu menu(std::size_t selected = 0, std::string description = "tell it") {
  AgentPromptMenu shown{
      .question = "Proceed?",
      .options = {{.index = 0, .label = "Yes"}, {.index = 1, .label = "No", .description = std::move(description)}}};
  shown.options[selected].selected = true;
  return shown;
}

AgentSessionKey keyOf(const std::string& id, const std::string& host = "h1") {
  return AgentSessionKey{AgentKind::claude, host, std::nullopt, id};
}

AgentSessionRef session(const std::string& id) {
  AgentSessionRef ref;
  ref.id = id;
  return ref;
}

class AnsweredPromptSuppressionTest : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse: the subscription goes before the
  // counter and the container it uses.
  ProviderContainer container_;
  int changes_ = 0;
  ProviderSubscription subscription_ =
      container_.listen(answeredPromptSuppressionProvider, [this](const auto&, const auto&) { ++changes_; });
  std::shared_ptr<AnsweredPromptSuppressionNotifier> notifier_ =
      container_.read(answeredPromptSuppressionProvider.notifier());
};

TEST_F(AnsweredPromptSuppressionTest, an_answer_replaces_the_sessions_entry_and_clearing_nothing_changes_nothing) {
  notifier_->publish(keyOf("a"), menu(), kAnswered);
  const auto entries = container_.read(answeredPromptSuppressionProvider);
  EXPECT_EQ(entries->at(keyOf("a")), (AnsweredPromptSuppression{kAnswered.toUtc(), agentPromptFingerprint(menu())}));
  EXPECT_TRUE(entries->at(keyOf("a")).answeredAt.isUtc());
  EXPECT_EQ(changes_, 1);

  notifier_->clear(keyOf("never-answered"));
  EXPECT_EQ(container_.read(answeredPromptSuppressionProvider), entries) << "the same state object";
  EXPECT_EQ(changes_, 1);

  // Same session and time, other description: the fingerprint must follow the new menu. This is
  // the second change and the clear below the third.
  notifier_->publish(keyOf("a"), menu(0, "say why"), kAnswered);
  EXPECT_EQ(container_.read(answeredPromptSuppressionProvider)->at(keyOf("a")).fingerprint,
            agentPromptFingerprint(menu(0, "say why")));
  notifier_->clear(keyOf("a"));
  EXPECT_TRUE(container_.read(answeredPromptSuppressionProvider)->empty());
  EXPECT_EQ(changes_, 3);
}

TEST_F(AnsweredPromptSuppressionTest, a_complete_probe_clears_the_projects_answered_menus_in_one_change) {
  for (const char* id : {"moved", "changed", "quiet", "other-project"}) {
    notifier_->publish(keyOf(id), menu(), kAnswered);
  }
  notifier_->publish(keyOf("moved", "h2"), menu(), kAnswered);
  // Drops the five publishes from the count, leaving the reconciling alone.
  changes_ = 0;
  const std::vector<AgentSessionRef> refs = {session("moved"), session("changed"), session("quiet")};
  SessionRuntimeProbe probe{.known = false,
                            .prompts = {{"moved", menu(1)}, {"changed", menu(0, "why")}, {"quiet", std::nullopt}}};

  reconcileAnsweredSuppressions(*notifier_, refs, probe, "h1");
  EXPECT_EQ(changes_, 0) << "an incomplete look at the host clears nothing";

  probe.known = true;
  reconcileAnsweredSuppressions(*notifier_, refs, probe, "h1");
  EXPECT_EQ(changes_, 1);
  std::set<AgentSessionKey> kept;
  for (const auto& [key, entry] : *container_.read(answeredPromptSuppressionProvider)) kept.insert(key);
  // "moved" stays because just its selection went from 0 to 1. "changed" has another description
  // and "quiet" has no prompt, so both go. The other two lie outside the refs or the host.
  EXPECT_EQ(kept, (std::set<AgentSessionKey>{keyOf("moved"), keyOf("other-project"), keyOf("moved", "h2")}));
}

}  // namespace
}  // namespace vessa
