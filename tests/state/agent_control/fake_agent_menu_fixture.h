#pragma once

#include <optional>
#include <string>

#include "core/io/shell_quote.h"
#include "state/app_core/app_visibility.h"
#include "state/diagnostics/client_events.h"
#include "state/observation/agent_prompt_queue.h"
#include "state/tool_cards/question_card_model.h"
#include "support/real_time_run.h"

#include "fake_agent_host_fixture.h"
#include "recorded_client_events.h"

namespace vessa::test {

// The fake agent's picker with `options` in the Claude session's tmux
// session on "box", and the menu the agent's prompt queue shows of it.
class FakeAgentMenuFixture : public FakeAgentHostFixture {
 protected:
  void SetUp() override {
    runOverrides_.push_back(clientEventsProvider.overrideWithValue(std::make_shared<RecordedClientEvents>()));
    runOverrides_.push_back(appVisibleProvider.overrideWithValue(std::make_shared<ValueNotifier<bool>>(true)));
    FakeAgentHostFixture::SetUp();
  }
  void TearDown() override {
    queue_.close();
    FakeAgentHostFixture::TearDown();
  }

  // Starts the picker and waits until the pane shows `lastOption` and the
  // queue a menu.
  void startMenu(const std::string& options, const std::string& lastOption) {
    auto agent = (tmux_->home() / ".vessalink/bin/claude").string();
    tmux_->newSession(tmuxName(), shellQuote(agent) + " --menu --menu-options " + shellQuote(options) +
                                      " --resume " + shellQuote(kSessionId));
    ASSERT_TRUE(tmux_->waitForPane(tmuxName(), [&](const std::string& pane) {
      return pane.find(lastOption) != std::string::npos;
    }));
    queue_ = real_->listen(
        agentPromptQueueProvider(questionLiveKey("box", session_)),
        [this](const auto&, const AsyncValue<std::vector<AgentPromptMenu>>& next) {
          if (const auto* menus = next.valueOrNull(); menus && !menus->empty()) shown_ = menus->front();
        },
        true);
    ASSERT_TRUE(runUntilRealTime(loop(), clock(), [&] { return shown_.has_value(); }));
  }

  ProviderSubscription queue_;
  std::optional<AgentPromptMenu> shown_;
};

}  // namespace vessa::test
