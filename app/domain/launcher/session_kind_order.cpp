/*
 * Feeds the recent kinds and then the canonical array through one filter, which drops non-agent
 * kinds and repeats.
 */
#include "domain/launcher/session_kind_order.h"

#include <algorithm>

namespace vessa {

// Works by exclusion: a kind added to the enum counts as an agent unless it is named here.
bool isAgentSessionKind(NewSessionKind kind) {
  return kind != NewSessionKind::terminal && kind != NewSessionKind::custom;
}

std::vector<NewSessionKind> orderSessionKinds(const std::vector<NewSessionKind>& recentKinds) {
  std::vector<NewSessionKind> ordered;
  const auto add = [&](NewSessionKind kind) {
    if (isAgentSessionKind(kind) && std::find(ordered.begin(), ordered.end(), kind) == ordered.end()) {
      ordered.push_back(kind);
    }
  };
  // Recents {grok, terminal, grok} leave just grok, and the second pass appends the six other
  // agents.
  for (const NewSessionKind kind : recentKinds) add(kind);
  for (const NewSessionKind kind : kCanonicalAgentKinds) add(kind);
  return ordered;
}

}  // namespace vessa
