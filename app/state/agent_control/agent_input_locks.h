#pragma once

#include <functional>

#include "core/providers/providers.h"
#include "core/async/single_flight.h"
#include "domain/discovery/agent_session_key.h"

namespace vessa {

// Whatever types into one agent session waits for the typing before it:
// two prompts, or a prompt and a menu key, must never interleave in a pane.
class AgentInputLocks {
 public:
  template <class T>
  Future<T> run(const AgentSessionKey& key, std::function<Task<T>()> work) {
    return queue_.enqueue<T>(key, std::move(work));
  }

 private:
  KeyedSerialQueue<AgentSessionKey> queue_;
};

extern const Provider<AgentInputLocks> agentInputLocksProvider;

}  // namespace vessa
