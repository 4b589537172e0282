#include "state/agent_chat/composer_requests.h"

#include <gtest/gtest.h>

#include "core/providers/provider_container.h"

namespace vessa {
namespace {

const AgentSessionKey kSession{.agent = AgentKind::claude, .hostId = "h", .sessionId = "s"};
const AgentSessionKey kPiSession{.agent = AgentKind::pi, .hostId = "h", .piFlavor = PiFlavor::omp, .sessionId = "s"};

TEST(ComposerQuoteRequests, each_request_raises_its_sessions_tick_and_an_empty_block_is_ignored) {
  ProviderContainer container;
  auto requests = container.read(composerQuoteRequestProvider.notifier());
  EXPECT_TRUE(container.read(composerQuoteRequestProvider)->empty());

  requests->request(kSession, "> same");
  const auto afterFirst = container.read(composerQuoteRequestProvider);
  requests->request(kSession, "> same");
  requests->request(kPiSession, "> other");
  const auto beforeEmpty = container.read(composerQuoteRequestProvider);
  requests->request(kSession, "");

  const ComposerQuoteRequests expected = {{kSession, {"> same", 2}}, {kPiSession, {"> other", 1}}};
  EXPECT_EQ(*container.read(composerQuoteRequestProvider), expected);
  EXPECT_EQ(afterFirst->at(kSession), (ComposerQuoteRequest{"> same", 1})) << "a published map is never changed";
  EXPECT_EQ(container.read(composerQuoteRequestProvider), beforeEmpty) << "the empty block published nothing";
}

TEST(ComposerFocusRequests, count_per_session_from_one) {
  ProviderContainer container;
  auto requests = container.read(composerFocusRequestProvider.notifier());
  EXPECT_TRUE(container.read(composerFocusRequestProvider)->empty());

  requests->request(kSession);
  requests->request(kSession);
  requests->request(kPiSession);

  const ComposerFocusRequests expected = {{kSession, 2}, {kPiSession, 1}};
  EXPECT_EQ(*container.read(composerFocusRequestProvider), expected);
}

}  // namespace
}  // namespace vessa
