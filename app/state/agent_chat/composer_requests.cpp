#include "state/agent_chat/composer_requests.h"

namespace vessa {

void ComposerQuoteRequestNotifier::request(const AgentSessionKey& key, const std::string& block) {
  if (block.empty()) return;
  auto next = state();
  ComposerQuoteRequest& entry = next[key];
  entry = ComposerQuoteRequest{block, entry.tick + 1};
  setState(std::move(next));
}

void ComposerFocusRequestNotifier::request(const AgentSessionKey& key) {
  auto next = state();
  ++next[key];
  setState(std::move(next));
}

const NotifierProvider<ComposerQuoteRequestNotifier> composerQuoteRequestProvider("composerQuoteRequest");
const NotifierProvider<ComposerFocusRequestNotifier> composerFocusRequestProvider("composerFocusRequest");

}  // namespace vessa
