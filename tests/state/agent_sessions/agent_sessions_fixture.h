#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../agent_cli/sshd_hosts_fixture.h"
#include "database/app_database.h"
#include "database/session_catalog/host_session_catalog_store.h"
#include "domain/discovery_claude/claude_session_discovery.h"
#include "services/session_catalog/host_session_catalog_server.h"
#include "state/agent_sessions/agent_sessions_stream.h"
#include "state/session_refresh/session_refresh_status.h"
#include "support/claude_transcript_lines.h"
#include "support/host_script_harness.h"
#include "support/real_time_run.h"
#include "support/session_index_entries.h"
#include "support/temp_dir.h"

namespace vessa::test {

// A project on a host served by a private sshd whose home is a fake agent
// home, with the host's session catalog store and its server (not yet
// started) beside it, watched through the application's providers.
class AgentSessionsFixture : public SshdHostsFixture {
 public:
  static constexpr const char* kHost = "build-box";
  static constexpr const char* kProject = "/srv/app";
  // The loop's virtual wall clock starts here, in seconds.
  static constexpr long long kStart = 1767225600;

 protected:
  void SetUp() override {
    SshdHostsFixture::SetUp();
    if (IsSkipped()) return;
    sshd_ = &addHost(kHost, hostOptions());
    projectId_ =
        run(database()->upsertProject(ProjectConfig{.name = "app", .hostId = kHost, .path = kProject}, "user-1", false))
            .id;
    catalog_ = HostSessionCatalogStore::open(root_.path() / "catalog" / "session-catalog-v2.sqlite3",
                                             root_.path() / "catalog" / "session-catalog-v1.sqlite3");
    server_ = std::make_unique<HostSessionCatalogServer>(*catalog_, endpointPath());
  }
  void TearDown() override {
    watch_.close();
    if (server_) awaitReal(server_->dispose());
    server_.reset();
    SshdHostsFixture::TearDown();
  }

  // A new application run over the same database and preferences; its
  // account and machine lists are new feeds of the same values.
  void restartRun() {
    endRun();
    users_ = StreamController<std::optional<AuthUser>>();
    users_.add(AuthUser{"user-1"});
    machines_ = StreamController<std::vector<AccountHost>>();
    machines_.add({});
    startRun();
  }

  // The host's server, whose home is the fake agent home.
  virtual SshdOptions hostOptions() { return SshdOptions{.sessionHome = host_.home()}; }

  ProjectKey key() const { return ProjectKey{kHost, kProject}; }
  std::filesystem::path endpointPath() const { return host_.home() / ".vessalink" / "session-catalog-endpoint-v1.json"; }

  void writeClaude(const std::string& id, const std::string& content, long long mtime) {
    host_.writeFile(std::filesystem::path(".claude/projects") / claudeProjectDirName(kProject) / (id + ".jsonl"),
                    content, mtime);
  }
  // A finished Claude session with a title, a reply and a model.
  void writeFinishedClaude(const std::string& id, const std::string& title, long long at) {
    writeClaude(id, claudePromptLine(title, at - 60) + claudeReplyLine("Done", at), at);
  }

  // Every list and every error the stream shows, from now on.
  void watch() {
    shown_.clear();
    errors_.clear();
    watch_ = real_->listen(
        agentSessionsProvider(key()),
        [this](const auto&, const AsyncValue<AgentSessionsResult>& next) {
          if (next.isLoading()) return;
          if (next.hasError()) {
            errors_.push_back(next.error());
          } else if (next.hasValue()) {
            shown_.push_back(*next.valueOrNull());
          }
        },
        true);
  }

  template <class T>
  T awaitReal(Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return awaitReal(std::move(task).start(), limit);
  }
  template <class T>
  T awaitReal(Future<T> future, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    if (!runUntilRealTime(loop(), clock(), [&] { return future.isCompleted(); }, limit)) {
      throw StateError("the call did not end in real time");
    }
    return future.value();
  }
  bool untilReal(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return runUntilRealTime(loop(), clock(), done, limit);
  }

  SessionRefreshStatus status() {
    const auto statuses = real_->read(sessionRefreshStatusProvider);
    const auto found = statuses->find(key());
    return found == statuses->end() ? SessionRefreshStatus{} : found->second;
  }
  // The project's sessions in the database's copy of the host's catalog.
  std::vector<std::string> cachedIds() {
    const auto rows = awaitReal(database()->watchHostCatalogSessions(kHost, kProject).first());
    std::vector<std::string> ids;
    for (const auto& row : rows) ids.push_back(row.sessionId);
    return ids;
  }

  static std::vector<std::string> idsOf(const AgentSessionsResult& result) {
    std::vector<std::string> ids;
    for (const AgentSessionRef& ref : *result.sessions) ids.push_back(ref.id);
    return ids;
  }

  TempDir root_;
  FakeAgentHost host_{root_.path()};
  std::string projectId_;
  SshdFixture* sshd_ = nullptr;
  std::unique_ptr<HostSessionCatalogStore> catalog_;
  std::unique_ptr<HostSessionCatalogServer> server_;
  ProviderSubscription watch_;
  std::vector<AgentSessionsResult> shown_;
  std::vector<std::exception_ptr> errors_;
};

}  // namespace vessa::test
