/*
 * Finds the sessions a shell command types into and resolves each tmux name to an agent session.
 */
#include "domain/observation/peer_send_link.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

AgentSessionRef session(std::string id, AgentKind agent = AgentKind::claude) {
  AgentSessionRef r;
  r.agent = agent;
  r.id = std::move(id);
  return r;
}

// Sessions are compared without window and pane, so vc-own:0 counts as the sender's vc-own:0.0. A
// text that needs a shell variable keeps its target but has no text.
TEST(PeerSendLink, targets_leave_out_the_senders_own_session) {
  const std::string both = "tmux send-keys -t vc-own:0 'note' Enter; tmux send-keys -t peer 'hello' Enter";
  EXPECT_EQ(peerSendTargets(both, "vc-own:0.0"), (std::vector<PeerSendTargetRef>{{"peer", "hello"}}));
  EXPECT_TRUE(peerSendTargets("tmux send-keys -t vc-own x", "vc-own").empty());
  EXPECT_EQ(peerSendTargets("tmux send-keys -t peer $X", "vc-own"),
            (std::vector<PeerSendTargetRef>{{"peer", std::nullopt}}));
}

// The part after vc- is matched against the start of the host's session ids. For vc-abcdef12 two
// ids fit, and the owner listed under that name does not settle it.
TEST(PeerSendLink, canonical_names_resolve_by_a_unique_id_prefix) {
  const std::vector<AgentSessionRef> host{session("abcdef12-1"), session("abcdef12-2"), session("0123abcd-9")};
  const std::map<std::string, AgentSessionRef> owners{{"renamed", session("fedcba98-7", AgentKind::codex)},
                                                      {"vc-abcdef12", session("owner")}};
  EXPECT_EQ(resolvePeerSendTarget("vc-0123abcd", owners, host), host[2]);
  EXPECT_EQ(resolvePeerSendTarget("vc-abcdef12", owners, host), std::nullopt) << "two sessions share the prefix";
  EXPECT_EQ(resolvePeerSendTarget("renamed", owners, host), owners.at("renamed"));
  EXPECT_EQ(resolvePeerSendTarget("missing", owners, host), std::nullopt);
}

}  // namespace
}  // namespace vessa
