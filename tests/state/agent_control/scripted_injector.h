#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/async/future.h"
#include "state/agent_control/send_outbox.h"

namespace vessa::test {

// Each delivery waits until the test answers it, with an outcome or an error.
class ScriptedInjector {
 public:
  struct Call {
    SendContext context;
    std::string text;
    Completer<AgentInjectOutcome> answer;
  };

  ProviderOverride override() {
    auto calls = calls_;
    return sendOutboxInjectorProvider.overrideWithValue(std::make_shared<const SendOutboxInjector>(
        [calls](SendContext context, std::string text) -> Task<AgentInjectOutcome> {
          auto call = std::make_shared<Call>(Call{std::move(context), std::move(text), {}});
          calls->push_back(call);
          co_return co_await call->answer.future();
        }));
  }
  std::size_t count() const { return calls_->size(); }
  // Ends the deliveries still waiting, as a closed application would.
  void abandonPending() {
    for (auto& call : *calls_) call->answer.tryCompleteError(std::make_exception_ptr(CancelledError("closed")));
  }
  Call& operator[](std::size_t i) { return *calls_->at(i); }

 private:
  std::shared_ptr<std::vector<std::shared_ptr<Call>>> calls_ =
      std::make_shared<std::vector<std::shared_ptr<Call>>>();
};

}  // namespace vessa::test
