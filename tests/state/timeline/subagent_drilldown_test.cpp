#include "state/timeline/subagent_drilldown.h"

#include <gtest/gtest.h>

#include "core/providers/provider_container.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

SubagentDrill drillInto(const std::string& id) {
  SubagentDrill drill;
  drill.session.id = id;
  drill.session.filePath = "/t/subagents/agent-" + id + ".jsonl";
  return drill;
}

std::vector<std::string> idsOf(const std::vector<SubagentDrill>& stack) {
  std::vector<std::string> ids;
  for (const auto& drill : stack) ids.push_back(drill.session.id);
  return ids;
}

class SubagentDrilldownTest : public test::LoopTest {
 protected:
  SubagentDrilldownTest() : notifier_(container_.read(subagentDrilldownProvider.notifier())) {
    subscription_ = container_.listen(subagentDrilldownProvider, [this](const auto&, const auto&) { ++changes_; });
  }

  const SubagentDrillStacks& stacks() { return *container_.read(subagentDrilldownProvider); }

  ProviderContainer container_;
  std::shared_ptr<SubagentDrilldownNotifier> notifier_;
  ProviderSubscription subscription_;
  int changes_ = 0;
};

TEST_F(SubagentDrilldownTest, pushes_stack_outermost_first_and_pop_leaves_an_empty_stack_until_cleared) {
  notifier_->push("tab-1", drillInto("a"));
  notifier_->push("tab-1", drillInto("b"));
  EXPECT_EQ(idsOf(notifier_->stackFor("tab-1")), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(changes_, 2);

  notifier_->pop("tab-1");
  notifier_->pop("tab-1");
  EXPECT_EQ(changes_, 4);
  ASSERT_TRUE(stacks().contains("tab-1")) << "an emptied stack stays under its key";
  EXPECT_TRUE(stacks().at("tab-1").empty());

  notifier_->clear("tab-1");
  EXPECT_EQ(changes_, 5);
  EXPECT_FALSE(stacks().contains("tab-1"));
}

TEST_F(SubagentDrilldownTest, popping_or_clearing_nothing_publishes_nothing) {
  notifier_->pop("absent");
  notifier_->clear("absent");
  EXPECT_EQ(changes_, 0);
  EXPECT_TRUE(notifier_->stackFor("absent").empty());

  notifier_->push("tab-1", drillInto("a"));
  notifier_->pop("tab-1");
  const int before = changes_;
  notifier_->pop("tab-1");
  EXPECT_EQ(changes_, before) << "popping an empty stack";
}

TEST_F(SubagentDrilldownTest, each_sessions_stack_is_its_own) {
  notifier_->push("tab-1", drillInto("a"));
  notifier_->push("tab-2", drillInto("x"));
  const auto before = stacks();
  notifier_->pop("tab-2");
  EXPECT_EQ(idsOf(notifier_->stackFor("tab-1")), std::vector<std::string>{"a"});
  EXPECT_TRUE(notifier_->stackFor("tab-2").empty());
  EXPECT_EQ(idsOf(before.at("tab-2")), std::vector<std::string>{"x"}) << "a change is a new map";
}

}  // namespace
}  // namespace vessa
