#pragma once

// Requests through which other chat views reach an open session's composer
// without holding it: hand it a quote block, or make it take focus. The
// composer acts on a change of its own session's tick or counter only.

#include <cstdint>
#include <map>
#include <string>

#include "core/providers/providers.h"
#include "domain/discovery/agent_session_key.h"

namespace vessa {

struct ComposerQuoteRequest {
  std::string block;
  // Rises with every request for the session, so the same block twice is
  // inserted twice.
  std::int64_t tick = 0;
  bool operator==(const ComposerQuoteRequest&) const = default;
};

using ComposerQuoteRequests = std::map<AgentSessionKey, ComposerQuoteRequest>;
using ComposerFocusRequests = std::map<AgentSessionKey, std::int64_t>;

// Main loop only. Entries are never removed.
class ComposerQuoteRequestNotifier : public Notifier<ComposerQuoteRequests> {
 public:
  ComposerQuoteRequests build() override { return {}; }
  // An empty block is ignored.
  void request(const AgentSessionKey& key, const std::string& block);
};

// Main loop only. Entries are never removed.
class ComposerFocusRequestNotifier : public Notifier<ComposerFocusRequests> {
 public:
  ComposerFocusRequests build() override { return {}; }
  void request(const AgentSessionKey& key);
};

extern const NotifierProvider<ComposerQuoteRequestNotifier> composerQuoteRequestProvider;
extern const NotifierProvider<ComposerFocusRequestNotifier> composerFocusRequestProvider;

}  // namespace vessa
