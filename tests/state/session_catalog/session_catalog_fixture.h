/*
 * Gives catalog tests a provider container whose paths and database lie in a temporary directory,
 * with short helpers to fill it. The store helpers write through the database's own calls and run
 * each write to its end, so the rows are there when the helper returns. They write under one host
 * and path, the ones kProject names.
 */
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "database/app_database.h"
#include "database/sql/sql_store.h"
#include "domain/session_catalog/session_catalog_entry.h"
#include "state/app_core/core_providers.h"
#include "state/session_catalog/reactive_session_catalog.h"
#include "support/loop_test.h"
#include "support/temp_paths.h"

namespace vessa::test {

inline constexpr const char* kHost = "box";
inline constexpr const char* kPath = "/w/app";
inline const ProjectCatalogKey kProject{.hostId = kHost, .projectPath = kPath};

// '3' gives "33333333-0000-4000-8000-000000000001": distinct digits give distinct ids of one
// length.
inline std::string sessionId(char digit) { return std::string(8, digit) + "-0000-4000-8000-000000000001"; }

// The real providers over a real database file.
class SessionCatalogTest : public LoopTest {
 protected:
  void SetUp() override {
    container_.emplace(std::vector<ProviderOverride>{pathsInsideOverride(directory_),
                                                     databaseInsideOverride(directory_)});
  }
  void TearDown() override {
    // Subscriptions go before the container they listen to; the loop then runs until no outside
    // work is left, while directory_ still exists.
    subscriptions_.clear();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }

  AppDatabase& database() { return *container_->read(databaseProvider); }
  Instant now() { return loop().clock().now(); }

  AgentSessionRef session(char digit, Instant updatedAt) {
    AgentSessionRef ref;
    ref.id = sessionId(digit);
    ref.filePath = "/home/u/.claude/projects/app/" + ref.id + ".jsonl";
    ref.updatedAt = updatedAt.toUtc();
    ref.title = std::string("session ") + digit;
    return ref;
  }
  AgentSessionKey keyOf(const AgentSessionRef& ref) { return {.hostId = kHost, .sessionId = ref.id}; }

  void store(const std::vector<AgentSessionRef>& refs, std::vector<HostSessionRuntimeUpdate> runtimes = {}) {
    std::vector<SessionCatalogEntry> entries;
    // All entries share mtimeMs and size, so they differ by their ref alone.
    for (const auto& ref : refs) entries.push_back({.projectPath = kPath, .ref = ref, .mtimeMs = 1, .size = 10});
    run(database().applyHostCatalogRefresh(std::move(entries), kHost, std::move(runtimes)));
  }
  void storeTmux(const std::vector<TmuxSession>& sessions) {
    std::map<std::string, std::string> paths;
    for (const auto& session : sessions) paths[session.name] = kPath;
    run(database().replaceHostTmuxSessions(kHost, paths, sessions));
  }
  // The name "main" gives the id "$main"; pass std::nullopt for a session without a pane command.
  TmuxSession tmux(const std::string& name, Instant activity, std::optional<std::string> pane = "bash") {
    return TmuxSession{.id = "$" + name, .name = name, .activity = activity, .paneCommand = std::move(pane)};
  }

  // Declared first, so it is destroyed after the container that uses it.
  TempDir directory_;
  std::optional<ProviderContainer> container_;
  std::vector<ProviderSubscription> subscriptions_;
};

}  // namespace vessa::test
