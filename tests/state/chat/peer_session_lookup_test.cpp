#include "state/chat/peer_session_lookup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/providers/provider_container.h"
#include "database/app_database.h"
#include "domain/session_catalog/session_catalog_entry.h"
#include "services/host_sessions/tmux_listing.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/chat/chat_session_stream.h"
#include "state/connection/connection_manager.h"
#include "state/host_sessions/host_all_tmux_sessions.h"
#include "state/hosts/account_hosts_provider.h"
#include "state/projects/projects_provider.h"
#include "support/intercepting_link.h"
#include "support/temp_paths.h"
#include "../../services/host_sessions/tmux_host_test.h"

namespace vessa {
namespace {

constexpr const char* kUser = "user-1";
constexpr const char* kHost = "local";
const std::string kOwn = "0a0a0a0a-0000-4000-8000-000000000001";
const std::string kPeer = "1c1c1c1c-0000-4000-8000-000000000002";
const std::string kTwinA = "2d2d2d2d-0000-4000-8000-000000000003";
const std::string kTwinB = "2d2d2d2d-0000-4000-8000-000000000004";

AgentSessionRef session(const std::string& id, AgentKind agent = AgentKind::claude) {
  AgentSessionRef ref;
  ref.agent = agent;
  ref.id = id;
  ref.filePath = "/t/" + id + ".jsonl";
  return ref;
}

ChatBlockPtr shellCall(std::string command) {
  auto block = std::make_shared<ToolCallBlock>("tool-1", std::nullopt, "Bash", ToolKind::shell, "Bash");
  block->command = std::move(command);
  return block;
}

// The real providers over a real database, signed in, with this computer's
// host reaching `hostLink()` when it gives one.
template <class Base>
class PeerSessionFixture : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    if (this->IsSkipped()) return;
    std::vector<ProviderOverride> overrides{
        test::pathsInsideOverride(directory_),
        test::databaseInsideOverride(directory_),
        authUserProvider.overrideWith([this](Ref) { return users_.stream(); }),
        authRestoreSucceededProvider.overrideWith([](Ref) { return Stream<bool>::fromValues({true}); }),
        accountHostsProvider.overrideWith([this](Ref) { return machines_.stream(); }),
        hostIntegrationHooksProvider.overrideWithValue(std::make_shared<const HostIntegrationHooks>()),
        chatSessionProvider.overrideWith([this](Ref, const ChatSessionKey&) { return chat_.stream(); }),
    };
    if (auto link = hostLink()) {
      overrides.push_back(localConnectorProvider.overrideWithValue(std::make_shared<test::OneLinkConnector>(link)));
    }
    container_.emplace(std::move(overrides));
    users_.add(AuthUser{kUser});
    machines_.add({});
    keep(projectsProvider);
    app_ = storeProject("app", "/w/app");
    lib_ = storeProject("lib", "/w/lib/");
    root_ = storeProject("root", "/");
    ASSERT_TRUE(this->runUntil([&] {
      const auto* projects = container_->read(projectsProvider).valueOrNull();
      return projects && projects->size() == 3;
    }));
  }
  void TearDown() override {
    subscriptions_.clear();
    container_.reset();
    this->runUntil([&] { return this->loop().externalWork() == 0; });
    Base::TearDown();
  }

  virtual std::shared_ptr<SshHandle> hostLink() { return nullptr; }

  AppDatabase& database() { return *container_->read(databaseProvider); }
  ProjectConfig storeProject(const std::string& name, const std::string& path) {
    return this->run(database().upsertProject({"", name, kHost, path, std::nullopt, std::nullopt}, kUser, true));
  }
  // Newest first in the order given.
  void storeCatalog(const std::vector<std::pair<std::string, AgentSessionRef>>& sessions,
                    const std::string& hostId = kHost) {
    std::vector<SessionCatalogEntry> entries;
    std::int64_t mtime = 1'767'225'600'000;
    for (const auto& [projectPath, ref] : sessions) {
      entries.push_back(SessionCatalogEntry{.projectPath = projectPath, .ref = ref, .mtimeMs = mtime--, .size = 100});
    }
    this->run(database().applyHostCatalogRefresh(std::move(entries), hostId, {}));
  }
  void storeUnreadableRow(const std::string& sessionId) {
    this->run(database().store().insert(
        database().hostSessionCatalogs(),
        HostSessionCatalogsCompanion::insert(kHost, "claude", sessionId, "/w/app", "{\"agent\": 7", 1, 1, 1),
        InsertMode::insertOrReplace));
  }

  template <class P>
  void keep(const P& provider) {
    subscriptions_.push_back(container_->listen(provider, [](const auto&, const auto&) {}));
  }

  bool openOrigin(PeerMessageOrigin origin, const std::string& hostId = kHost) {
    return this->run((*container_->read(peerSessionOpenerProvider))(hostId, std::move(origin)));
  }
  bool openById(std::optional<AgentKind> agent, std::optional<std::string> cwd, const std::string& sessionId) {
    return this->run((*container_->read(peerSessionByIdOpenerProvider))(agent, std::move(cwd), kHost, sessionId));
  }
  // The session selected in the project, as the navigation stored it.
  std::optional<std::string> selectedIn(const ProjectConfig& project) {
    const auto state = this->run(database().projectNavigationState(kUser, project.id));
    if (!state || state->selectedSessionKind != "agent") return std::nullopt;
    return state->selectedSessionId;
  }
  std::optional<std::string> activeProject() {
    const auto state = this->run(database().activeNavigationState(kUser));
    return state ? state->activeProjectId : std::nullopt;
  }

  test::TempDir directory_;
  StreamController<std::optional<AuthUser>> users_;
  StreamController<std::vector<AccountHost>> machines_;
  StreamController<ChatSessionData> chat_ = StreamController<ChatSessionData>::broadcast();
  std::optional<ProviderContainer> container_;
  std::vector<ProviderSubscription> subscriptions_;
  ProjectConfig app_;
  ProjectConfig lib_;
  ProjectConfig root_;
};

// -- Without a host ---------------------------------------------------------

class PeerSessionStoreTest : public PeerSessionFixture<test::LoopTest> {};

TEST_F(PeerSessionStoreTest, opening_by_session_id_finds_the_project_by_directory_else_by_the_catalog) {
  storeCatalog({{"/w/lib", session(kPeer)}, {"/w/lib", session(kTwinA, AgentKind::codex)}});
  struct Case {
    const char* what;
    std::optional<AgentKind> agent;
    std::optional<std::string> cwd;
    std::string sessionId;
    const ProjectConfig* opened;
  };
  const std::vector<Case> cases = {
      {"a directory with trailing slashes", AgentKind::claude, "/w/app//", kOwn, &app_},
      {"a project stored with a trailing slash", std::nullopt, " /w/lib", kTwinB, &lib_},
      {"a lone slash", AgentKind::claude, "/", kOwn, &root_},
      {"no directory: the catalog row's project", std::nullopt, std::nullopt, kPeer, &lib_},
      {"a directory of no project: the catalog row's", AgentKind::claude, "/w/elsewhere", kPeer, &lib_},
      {"the row of the agent given", AgentKind::codex, std::nullopt, kTwinA, &lib_},
      {"no Claude row for a Codex session", std::nullopt, std::nullopt, kTwinA, nullptr},
      {"no directory and no row", AgentKind::claude, std::nullopt, kTwinB, nullptr},
      {"a blank session id", AgentKind::claude, "/w/app", "  ", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(openById(c.agent, c.cwd, c.sessionId), c.opened != nullptr) << c.what;
    if (c.opened == nullptr) continue;
    EXPECT_EQ(activeProject(), c.opened->id) << c.what;
    EXPECT_EQ(selectedIn(*c.opened), c.sessionId) << c.what;
  }
}

TEST_F(PeerSessionStoreTest, an_origin_without_a_session_id_or_a_process_id_opens_nothing) {
  PeerMessageOrigin origin;
  origin.from = "tmux:vc-0a0a0a0a";
  origin.senderCwd = "/w/app";
  EXPECT_FALSE(openOrigin(origin));
  EXPECT_EQ(activeProject(), std::nullopt);

  origin.senderSessionId = kPeer;
  origin.senderAgent = AgentKind::claude;
  EXPECT_TRUE(openOrigin(origin)) << "the session id wins over a process id";
  EXPECT_EQ(selectedIn(app_), kPeer);
}

TEST_F(PeerSessionStoreTest, the_senders_title_is_its_stored_one_else_none) {
  auto titled = session(kPeer);
  titled.title = "Reviewer";
  storeCatalog({{"/w/app", titled}, {"/w/app", session(kOwn)}});
  storeUnreadableRow(kTwinA);
  struct Case {
    std::string sessionId;
    std::optional<std::string> title;
  };
  const std::vector<Case> cases = {{kPeer, "Reviewer"}, {kOwn, std::nullopt}, {kTwinA, std::nullopt}, {kTwinB, std::nullopt}};
  for (const Case& c : cases) {
    const auto provider = peerSenderTitleProvider(PeerSenderKey{AgentKind::claude, kHost, c.sessionId});
    keep(provider);
    EXPECT_EQ(await(container_->read(provider.future())), c.title) << c.sessionId;
  }
}

TEST_F(PeerSessionStoreTest, the_hosts_peers_leave_out_a_row_that_no_longer_decodes) {
  storeCatalog({{"/w/app", session(kPeer)}, {"/w/lib", session(kOwn)}});
  storeUnreadableRow(kTwinA);
  keep(hostPeerSessionsProvider(kHost));
  const auto peers = await(container_->read(hostPeerSessionsProvider(kHost).future()));
  std::vector<std::string> ids;
  for (const auto& ref : peers.sessions) ids.push_back(ref.id);
  EXPECT_EQ(ids, (std::vector<std::string>{kPeer, kOwn}));
}

TEST_F(PeerSessionStoreTest, the_chats_own_id_comes_from_the_chat_when_the_catalog_lacks_its_transcript) {
  const ChatSessionKey key{AgentKind::claude, "/t/elsewhere.jsonl", kHost};
  keep(peerSendLookupProvider(key));
  runUntilIdle();
  EXPECT_FALSE(*container_->read(peerSendLookupProvider(key))) << "no lookup over an empty catalog";

  storeCatalog({{"/w/app", session(kPeer)}, {"/w/app", session(kOwn)}});
  ASSERT_TRUE(runUntil([&] { return chat_.hasListener(); })) << "the lookup asks the chat for its session";
  EXPECT_FALSE(*container_->read(peerSendLookupProvider(key))) << "no lookup before the chat names its session";

  ChatSessionData chat;
  chat.sessionId = kOwn;
  chat_.add(chat);
  ASSERT_TRUE(runUntil([&] { return container_->read(peerSendLookupProvider(key))->has_value(); }));
  const auto& lookup = **container_->read(peerSendLookupProvider(key));
  EXPECT_FALSE(lookup.targetOf(shellCall("tmux send-keys -t vc-0a0a0a0a 'note' Enter"))) << "its own session";
  const auto peer = lookup.targetOf(shellCall("tmux send-keys -t vc-1c1c1c1c 'look' Enter"));
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->session.id, kPeer);
}

// -- Over the tmux fixture's host -------------------------------------------

class PeerSessionHostTest : public PeerSessionFixture<test::TmuxHostTest> {
 protected:
  std::shared_ptr<SshHandle> hostLink() override {
    link_ = std::make_shared<test::InterceptingHandle>(sharedHandle());
    link_->beforeRun = [this](const std::string& command) {
      if (command.find(".claude/sessions/") != std::string::npos) sessionFileReads_.push_back(command);
    };
    return link_;
  }

  void writeSessionFile(const std::string& name, const std::string& content) {
    std::filesystem::create_directories(home() / ".claude/sessions");
    std::ofstream(home() / ".claude/sessions" / name) << content;
  }
  static PeerMessageOrigin fromProcess(std::optional<std::int64_t> pid) {
    PeerMessageOrigin origin;
    origin.from = "uds:/tmp/claude/" + std::to_string(pid.value_or(0)) + ".sock";
    origin.pid = pid;
    return origin;
  }
  // The host's tmux sessions as the session list would store them.
  std::vector<TmuxSession> storeTmuxListing() {
    const auto listing = run(TmuxService().discover(sharedHandle(), {}));
    std::vector<TmuxSession> sessions;
    for (const auto& entry : listing.projects) sessions.insert(sessions.end(), entry.sessions.begin(), entry.sessions.end());
    run(database().replaceHostTmuxSessions(kHost, {}, sessions));
    return sessions;
  }

  std::shared_ptr<test::InterceptingHandle> link_;
  std::vector<std::string> sessionFileReads_;
};

TEST_P(PeerSessionHostTest, a_shell_call_names_the_peer_it_typed_into_through_the_hosts_tmux) {
  auto peer = session(kPeer);
  const auto storeSessions = [&] {
    storeCatalog({{"/w/app", session(kOwn)}, {"/w/app", peer}, {"/w/lib", session(kTwinA)}, {"/w/lib", session(kTwinB)}});
  };
  storeSessions();
  tmux().newSession("vc-0a0a0a0a", "sleep 600");
  tmux().newSession("reviewer", "sleep 600");
  tmux().tmuxOrThrow({"set-option", "-t", "=reviewer:", "@vessa_agent", "claude"});
  tmux().tmuxOrThrow({"set-option", "-t", "=reviewer:", "@vessa_session_id", kPeer});
  auto listed = storeTmuxListing();

  const ChatSessionKey key{AgentKind::claude, session(kOwn).filePath, kHost};
  keep(peerSendLookupProvider(key));
  const auto targetOf = [&](const std::string& command) -> std::optional<PeerSendTarget> {
    const auto lookup = container_->read(peerSendLookupProvider(key));
    return lookup->has_value() ? (*lookup)->targetOf(shellCall(command)) : std::nullopt;
  };
  ASSERT_TRUE(runUntil([&] { return targetOf("tmux send-keys -t reviewer x Enter").has_value(); }))
      << "a name the host's tmux binds to the peer";
  struct Case {
    std::string command;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"tmux send-keys -t reviewer 'look at this' Enter", kPeer},
      {"tmux set-buffer 'look' && tmux paste-buffer -t reviewer:0", kPeer},
      {"tmux send-keys -t vc-1c1c1c1c 'look' Enter", kPeer},
      {"tmux send-keys -t vc-2d2d2d2d 'look' Enter", std::nullopt},  // two sessions share the prefix
      {"tmux send-keys -t vc-0a0a0a0a 'note' Enter", std::nullopt},  // the chat's own session
      {"tmux send-keys reviewer 'look' Enter", std::nullopt},        // no -t
      {"tmux send-keys -t nobody 'look' Enter", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto target = targetOf(c.command);
    EXPECT_EQ(target ? std::optional<std::string>(target->session.id) : std::nullopt, c.expected) << c.command;
  }

  // A new session is a new lookup.
  const auto before = container_->read(peerSendLookupProvider(key));
  storeCatalog({{"/w/other", session("3e3e3e3e-0000-4000-8000-000000000005")}});
  ASSERT_TRUE(runUntil([&] { return container_->read(peerSendLookupProvider(key)) != before; }));

  // Rows of other hosts, and tmux facts that route nothing anew, keep the
  // lookup with what it answered; a new title is a new lookup whose answer
  // carries it.
  int lookups = 0;
  subscriptions_.push_back(
      container_->listen(peerSendLookupProvider(key), [&](const auto&, const auto&) { ++lookups; }));
  run(database().replaceHostTmuxSessions("another-host", {}, {TmuxSession{.id = "$9", .name = "elsewhere"}}));
  storeCatalog({{"/w/app", session(kTwinA)}}, "another-host");
  for (auto& tmuxSession : listed) tmuxSession.windows += 2;
  run(database().replaceHostTmuxSessions(kHost, {}, listed));
  ASSERT_TRUE(runUntil([&] {
    const auto stored = container_->read(hostAllTmuxSessionsProvider(kHost));
    return stored.hasValue() && stored.valueOrNull()->front().windows == listed.front().windows;
  }));
  peer.title = "Reviewer";
  storeSessions();
  ASSERT_TRUE(runUntil([&] {
    const auto target = targetOf("tmux send-keys -t reviewer x Enter");
    return target && target->session.title == "Reviewer";
  }));
  EXPECT_EQ(lookups, 1);
}

TEST_P(PeerSessionHostTest, a_sender_found_by_its_process_id_is_read_from_the_host_once) {
  writeSessionFile("4242.json", "{\"sessionId\": \"" + kPeer + "\", \"cwd\": \"/w/app/\", \"pid\": 4242}");
  EXPECT_TRUE(openOrigin(fromProcess(4242)));
  EXPECT_EQ(activeProject(), app_.id);
  EXPECT_EQ(selectedIn(app_), kPeer);
  ASSERT_EQ(sessionFileReads_, (std::vector<std::string>{"cat ~/.claude/sessions/4242.json 2>/dev/null"}));

  // Found once, the process's session is known for the run, even once its
  // file is gone.
  std::filesystem::remove(home() / ".claude/sessions/4242.json");
  EXPECT_TRUE(openOrigin(fromProcess(4242)));
  EXPECT_EQ(sessionFileReads_.size(), 1u);

  // Not found, it is looked for again on the next open.
  EXPECT_FALSE(openOrigin(fromProcess(5151)));
  writeSessionFile("5151.json", "{\"sessionId\": \"" + kOwn + "\", \"cwd\": \"/w/lib\"}");
  EXPECT_TRUE(openOrigin(fromProcess(5151)));
  EXPECT_EQ(selectedIn(lib_), kOwn);
  EXPECT_EQ(sessionFileReads_.size(), 3u);
}

TEST_P(PeerSessionHostTest, a_process_id_of_zero_below_or_none_never_reaches_the_host) {
  // Files a lookup would find, had it run.
  const std::string file = "{\"sessionId\": \"" + kPeer + "\", \"cwd\": \"/w/app\"}";
  writeSessionFile("0.json", file);
  writeSessionFile("-7.json", file);
  writeSessionFile(".json", file);
  for (const std::optional<std::int64_t> pid : {std::optional<std::int64_t>(0), std::optional<std::int64_t>(-7),
                                                std::optional<std::int64_t>()}) {
    EXPECT_FALSE(openOrigin(fromProcess(pid))) << pid.value_or(999);
  }
  EXPECT_TRUE(sessionFileReads_.empty()) << sessionFileReads_.front();
  EXPECT_EQ(activeProject(), std::nullopt);
}

TEST_P(PeerSessionHostTest, a_session_file_that_tells_no_session_of_a_project_opens_nothing) {
  storeCatalog({{"/w/lib", session(kTwinA)}});
  struct Case {
    std::string content;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"not json", false},
      {"[\"" + kPeer + "\"]", false},
      {"{\"sessionId\": \"  \", \"cwd\": \"/w/app\"}", false},
      {"{\"sessionId\": \"" + kPeer + "\", \"cwd\": \"/w/elsewhere\"}", false},  // no project, no row
      {"{\"sessionId\": \"" + kTwinA + "\", \"cwd\": \"/w/elsewhere\"}", true},  // the row's project
  };
  std::int64_t pid = 6000;
  for (const Case& c : cases) {
    writeSessionFile(std::to_string(++pid) + ".json", c.content);
    EXPECT_EQ(openOrigin(fromProcess(pid)), c.opens) << c.content;
  }
  EXPECT_EQ(selectedIn(lib_), kTwinA);

  EXPECT_FALSE(openOrigin(fromProcess(6001), "no-such-host")) << "a host that never appears";
}

INSTANTIATE_TEST_SUITE_P(Routes, PeerSessionHostTest, test::tmuxHostRoutes(), test::routeName);

}  // namespace
}  // namespace vessa
