/*
 * Tests two helpers for syncing sessions with a host: one decides which agent a mark belongs to,
 * the other condenses an index into a text that changes when a kept field does. Small indexes are
 * built in memory from entries with fixed times and sizes, so a test can vary one thing at a time.
 */
#include "domain/host_sessions/host_session_registry_sync.h"

#include <gtest/gtest.h>

#include <functional>

namespace vessa {
namespace {

SessionIndexEntry entryOf(AgentKind agent, const std::string& id) {
  SessionIndexEntry entry;
  entry.ref.agent = agent;
  entry.ref.id = id;
  entry.ref.filePath = "/h/" + id + ".jsonl";
  entry.mtimeMs = 1000;
  entry.size = 10;
  return entry;
}

// Entries are stored under their index key, so two with the same key would leave just the later
// one.
SessionIndex indexOf(const std::vector<SessionIndexEntry>& entries) {
  SessionIndex index;
  for (const SessionIndexEntry& entry : entries) {
    index.entries.put(entry.ref.indexKey(), std::make_shared<const SessionIndexEntry>(entry));
  }
  return index;
}

TEST(HostMarkAgent, a_known_stored_agent_wins_then_the_one_agent_the_index_lists) {
  // The id "both" is listed under codex and grok, which works because the agent is part of the
  // key.
  const SessionIndex index = indexOf({entryOf(AgentKind::claude, "one"), entryOf(AgentKind::codex, "both"),
                                      entryOf(AgentKind::grok, "both"), entryOf(AgentKind::pi, "pi-twice")});
  SessionIndex withFlavours = index;
  // A second entry with the same id and agent but another flavour. Agents are gathered per session
  // id in a set, so pi counts once and the answer stays clear.
  SessionIndexEntry omp = entryOf(AgentKind::pi, "pi-twice");
  omp.ref.piFlavor = PiFlavor::omp;
  withFlavours.entries.put(omp.ref.indexKey(), std::make_shared<const SessionIndexEntry>(omp));
  const auto agents = indexedAgentsBySessionId(withFlavours);
  // An id the index does not hold gives an empty set, which hostMarkAgent takes as no help from
  // the index.
  const auto indexed = [&](const std::string& id) {
    const auto found = agents.find(id);
    return found == agents.end() ? std::set<AgentKind>{} : found->second;
  };

  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::string sessionId;
    std::optional<AgentKind> expected;
  };
  // Stored names match by exact case, so "Claude" is unknown and the index decides. When the index
  // lists two agents the answer is none rather than a guess.
  const std::vector<Case> cases = {
      {"stored agent, even against the index", "antigravity", "one", AgentKind::antigravity},
      {"stored agent of an unindexed session", "codex", "elsewhere", AgentKind::codex},
      {"no stored agent, one indexed", std::nullopt, "one", AgentKind::claude},
      {"unknown stored name falls back to the index", "Claude", "one", AgentKind::claude},
      {"indexed under two agents", std::nullopt, "both", std::nullopt},
      {"two flavours of one agent", std::nullopt, "pi-twice", AgentKind::pi},
      {"not indexed", std::nullopt, "elsewhere", std::nullopt},
      {"empty stored name, not indexed", "", "elsewhere", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hostMarkAgent(c.stored, indexed(c.sessionId)), c.expected) << c.name;
  }
}

TEST(SessionIndexFingerprint, ignores_entry_order_and_notices_every_kept_field) {
  // The base holds two entries so that the same pair can be given in both orders and must still
  // give one fingerprint.
  const SessionIndexEntry a = entryOf(AgentKind::claude, "a");
  const SessionIndexEntry b = entryOf(AgentKind::codex, "b");
  const std::string base = sessionIndexFingerprint(indexOf({a, b}));
  EXPECT_EQ(sessionIndexFingerprint(indexOf({b, a})), base);
  EXPECT_NE(sessionIndexFingerprint(indexOf({a})), base);
  EXPECT_NE(sessionIndexFingerprint(SessionIndex{}), sessionIndexFingerprint(indexOf({a})));

  const std::vector<std::pair<const char*, std::function<void(SessionIndexEntry&)>>> changes = {
      {"transcript time", [](SessionIndexEntry& e) { e.mtimeMs = 1001; }},
      {"size", [](SessionIndexEntry& e) { e.size = 11; }},
      {"runtime id", [](SessionIndexEntry& e) { e.ref.runtimeId = "r1"; }},
      {"title", [](SessionIndexEntry& e) { e.ref.title = "Fix"; }},
      {"model", [](SessionIndexEntry& e) { e.ref.model = "opus"; }},
      {"transcript path", [](SessionIndexEntry& e) { e.ref.filePath = "/h/moved.jsonl"; }},
  };
  for (const auto& [name, change] : changes) {
    // The change is made to a fresh copy of b, so the differences do not add up from one case to
    // the next.
    SessionIndexEntry changed = b;
    change(changed);
    EXPECT_NE(sessionIndexFingerprint(indexOf({a, changed})), base) << name;
  }

  // A text moved from one field to the next is still a change.
  SessionIndexEntry titled = a;
  // Both entries hold the same "x", once as title and once as model. Joining the bare values would
  // give equal texts, so the fingerprint has to mark which field a value sits in.
  titled.ref.title = "x";
  SessionIndexEntry modelled = a;
  modelled.ref.model = "x";
  EXPECT_NE(sessionIndexFingerprint(indexOf({titled})), sessionIndexFingerprint(indexOf({modelled})));
}

}  // namespace
}  // namespace vessa
