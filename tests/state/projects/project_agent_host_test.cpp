/*
 * Runs the project agent and the semantic key rotation check against a real database, a temporary
 * home and a local backend process, then looks at the files, rows and account data they leave
 * behind. The overrides put a counting client in front of the backend client, so that a test can
 * change a row after its upload has been composed and before it is sent. Tests of the agent store
 * their rows first, start it by listening to its provider, and poll in real time for the outcome.
 * The rotation tests start no agent: they insert device rows and call the check themselves.
 */
#include "state/projects/project_agent.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/backend_client/supabase_runtime.h"
#include "database/row_queries.h"
#include "services/devices/semantic_key_file.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/device_keys/device_key_providers.h"
#include "state/semantic_keys/semantic_key_rotation.h"
#include "projects_fixture.h"
#include "support/backend_process.h"
#include "support/local_agent_home.h"
#include "support/real_time_run.h"
#include "support/signed_in_client.h"
#include "test_paths.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

constexpr char kSecretName[] = "Orchard Ledger";
constexpr char kSecretPath[] = "/w/orchard-ledger";

// A file that cannot be opened gives nullopt, which differs from an empty file. A poll can
// therefore compare the result with the expected text before the file exists: the comparison is
// just false.
std::optional<std::string> fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// lstat reads a link itself and not its target, so a link left at the path cannot borrow the
// target's mode. The mask drops the file type and keeps the set-id and sticky bits, so equality
// with 0600 also means none of those is set. The struct starts zeroed, so a missing path reads as
// 0.
unsigned modeOf(const fs::path& path) {
  struct stat status {};
  ::lstat(path.c_str(), &status);
  return status.st_mode & 07777;
}

// The client of the local backend, with a hook just before each table write.
class HookedClient final : public BackendClient {
 public:
  explicit HookedClient(std::shared_ptr<SupabaseClient> real) : real_(std::move(real)) {}

  std::optional<AuthSession> currentSession() const override { return real_->currentSession(); }
  Stream<AuthState> authStateChanges() override { return real_->authStateChanges(); }
  Task<Json> rpc(std::string function, Json params) override { return real_->rpc(std::move(function), std::move(params)); }
  Task<Json> selectRows(TableSelect select) override { return real_->selectRows(std::move(select)); }
  // The rows to write are already fixed in `upsert` when the hook runs. What the hook changes in
  // the database is therefore missing from this upload and needs another one.
  Task<Json> upsertRows(TableUpsert upsert) override {
    ++upserts;
    if (beforeUpsert) {
      // Taken out and cleared before the wait, so the hook runs once even if a second upsert
      // begins while it is suspended. The local also keeps the callable, and with it the captures
      // of a coroutine lambda, alive until the hook has finished.
      auto hook = std::move(beforeUpsert);
      beforeUpsert = nullptr;
      co_await hook();
    }
    co_return co_await real_->upsertRows(std::move(upsert));
  }

  int upserts = 0;
  std::function<Task<void>()> beforeUpsert;

 private:
  std::shared_ptr<SupabaseClient> real_;
};

// The agent of this computer in a home of the test's own, against the local
// backend, signed in when a test says so.
class ProjectAgentHostTest : public test::ProjectsTest<> {
 protected:
  void SetUp() override {
    matchRealWallClock();
    // The base set-up builds the container, and the key file override points into this directory,
    // so it is made first.
    fs::create_directories(home_);
    test::ProjectsTest<>::SetUp();
  }
  void TearDown() override {
    // The subscription goes while its container still exists; the base then resets the container.
    // The last wait gives outside work up to 20 real seconds to end before the home and the
    // backend process are destroyed with the members.
    agent_.close();
    test::ProjectsTest<>::TearDown();
    test::runUntilRealTime(loop(), clock(), [&] { return loop().externalWork() == 0; }, seconds(20));
  }
  // Called by the base set-up before it builds the container, so both clients are set by the time
  // a provider is read. The test keeps the same HookedClient the runtime gets, which lets it set
  // the hook and read the count.
  std::vector<ProviderOverride> extraOverrides() override {
    real_ = test::backendClientOf(driver_, backend_, "host@example.com");
    client_ = std::make_shared<HookedClient>(real_);
    return {backendClientProvider.overrideWithValue(std::shared_ptr<SupabaseRuntime>(SupabaseRuntime::startedWith(client_))),
            ownSemanticKeyFileProvider.overrideWith([this](Ref) { return std::make_shared<SemanticKeyFile>(home_.string()); })};
  }

  // The backend client has its session from set-up on, while the app learns of the user when
  // signIn adds it to the stream. The session is dereferenced unchecked, so it has to be there.
  std::string userId() const { return real_->currentSession()->userId; }
  void signIn() { users_.add(AuthUser{userId()}); }
  // Rows and files a test wants the agent to find at its start must be written before this call.
  // The member holds the subscription until TearDown.
  void startAgent() { agent_ = container_->listen(projectAgentProvider, [](const auto&, const auto&) {}, true); }
  bool waitFor(const std::function<bool()>& condition) {
    return test::runUntilRealTime(loop(), clock(), condition, seconds(30));
  }

  // The row must exist, as the result is dereferenced unchecked. No profile is passed, so this
  // reads local and account rows alike.
  Project row(const std::string& id) { return *run(database().projectRowUnscoped(id)); }
  // The id goes in empty, and callers use the one in the returned project. The last argument is
  // false for the local profile and true for an account, whose row the upload test expects to be
  // pending.
  ProjectConfig storeFor(const std::string& profile, std::string name, std::string path) {
    return run(database().upsertProject({"", std::move(name), "local", std::move(path), std::nullopt, std::nullopt},
                                        profile, profile != "local"));
  }
  fs::path vessalink() const { return home_ / ".vessalink"; }
  // Compared as whole text, so the order counts too: {app, lib} does not match a file that lists
  // lib first.
  std::string catalogOf(const std::vector<ProjectConfig>& live) const {
    Json expected = Json::array();
    for (const auto& p : live) expected.push_back({{"id", p.id}, {"name", p.name}, {"path", p.path}});
    return toJsonText(expected);
  }
  // Everything the backend keeps on disk, its log and write-ahead file included.
  std::string backendBytes() const {
    std::string bytes;
    // Looks at the top level of the directory. A file that vanishes between listing and reading
    // adds nothing instead of failing the test.
    for (const auto& entry : fs::directory_iterator(backend_.dataDir())) {
      if (entry.is_regular_file()) bytes += fileText(entry.path()).value_or("");
    }
    return bytes;
  }
  Json backendProject(const std::string& id) {
    TableSelect select;
    select.table = "projects";
    select.filters = {{"id", "eq." + id}};
    const Json rows = run(real_->selectRows(std::move(select)));
    // A null Json stands for no row and for more than one, so the caller's is_object check catches
    // both.
    return rows.size() == 1 ? rows[0] : Json();
  }
  // Read from disk at each call, so a rotation shows in the next one. The key file must exist
  // already.
  SemanticKey key() { return *run(SemanticKeyFile(home_.string()).read()); }

  // The order of these members matters: environment_ is built from home_, and agent_, declared
  // last, is destroyed first.
  fs::path home_ = directory_ / "home";
  test::LocalAgentHome environment_{home_};
  test::BackendProcess backend_{VESSA_BACKEND_BINARY};
  std::shared_ptr<SupabaseClient> real_;
  std::shared_ptr<HookedClient> client_;
  ProviderSubscription agent_;
};

TEST_F(ProjectAgentHostTest, the_catalog_file_holds_this_computers_live_projects) {
  const fs::path elsewhere = directory_ / "elsewhere.json";
  std::ofstream(elsewhere) << "[]";
  fs::create_directories(vessalink());
  fs::create_symlink(elsewhere, vessalink() / "catalog.json");
  const auto app = storeFor("local", "App", "/w/app");
  const auto lib = storeFor("local", "Lib", "/w/lib");
  startAgent();

  ASSERT_TRUE(waitFor([&] { return fileText(vessalink() / "catalog.json") == catalogOf({app, lib}); }));
  EXPECT_EQ(modeOf(vessalink() / "catalog.json"), 0600u);
  EXPECT_EQ(fileText(elsewhere), "[]") << "a link there is replaced, never written through";
  EXPECT_EQ(modeOf(vessalink() / "project-inbox"), 0700u);

  // The agent keeps running here, so the shorter catalog shows that it follows changes and does
  // not write just at its start.
  run(database().softDeleteProject(app.id));
  EXPECT_TRUE(waitFor([&] { return fileText(vessalink() / "catalog.json") == catalogOf({lib}); }));
}

TEST_F(ProjectAgentHostTest, locked_rows_take_name_and_path_from_the_catalog_and_the_backfill_runs_once) {
  const auto live = storeFor("local", "App", "/w/app");
  // Cleared first, so that the pending flag found at the end can only have been set after the
  // agent started.
  run(database().clearPendingSync(live.id, row(live.id).version));
  ProjectsCompanion downloaded;
  // This row goes in with empty texts where its name and path belong. The catalog entry with the
  // same id, written before the agent starts, is where "Ledger" and "/w/ledger" come from.
  downloaded.userId = std::optional<std::string>("user-1");
  run(database().store().insert(database().projects(),
                                ProjectsCompanion::insert("locked", "installation-1", "", "", utcNow(), utcNow(), downloaded)));
  fs::create_directories(vessalink());
  std::ofstream(vessalink() / "catalog.json") << R"([{"id":"locked","name":"Ledger","path":"/w/ledger"}])";
  startAgent();

  // The checks below read the state once without polling, so they wait for the backfill's marker
  // file first.
  ASSERT_TRUE(waitFor([&] { return fileText(vessalink() / ".sealed-backfill-v1") == "1"; }));
  const auto hydrated = row("locked");
  EXPECT_EQ(hydrated.machineId, "local");
  EXPECT_EQ(hydrated.name, "Ledger");
  EXPECT_EQ(hydrated.path, "/w/ledger");
  EXPECT_TRUE(row(live.id).localPendingSync) << "every local project queued for its sealed upload";
  EXPECT_TRUE(run(SemanticKeyFile(home_.string()).read()).has_value()) << "the key exists before anything is sealed";
}

TEST_F(ProjectAgentHostTest, pending_projects_reach_the_account_sealed_and_only_the_version_sent_is_cleared) {
  signIn();
  const auto project = storeFor(userId(), kSecretName, kSecretPath);
  // With a sent version of 1, the rename makes the row 2. Clearing the pending flag for 1 must
  // then leave the row pending, until an upload of 2 has been delivered.
  const auto sent = row(project.id);
  ASSERT_TRUE(sent.localPendingSync);
  // A rename lands while the first upload is on its way.
  client_->beforeUpsert = [this, project]() -> Task<void> {
    // The copy keeps the project's id, so the upsert renames the stored row and adds no second
    // one.
    ProjectConfig renamed = project;
    renamed.name = std::string(kSecretName) + " II";
    co_await database().upsertProject(renamed, userId(), true);
  };
  startAgent();

  ASSERT_TRUE(waitFor([&] { return !row(project.id).localPendingSync; }));
  const auto stored = row(project.id);
  EXPECT_EQ(stored.version, sent.version + 1);
  const Json account = backendProject(project.id);
  ASSERT_TRUE(account.is_object());
  EXPECT_EQ(account["version"], stored.version) << "the rename was sent again, not marked as delivered";
  EXPECT_EQ(account["machine_installation_id"], installationId());
  EXPECT_EQ(account["sealed_key_version"], key().version);
  const auto meta = unsealJson(account["sealed_meta"], key().key);
  ASSERT_TRUE(meta.has_value());
  EXPECT_EQ(*meta, (Json{{"name", std::string(kSecretName) + " II"}, {"path", kSecretPath}}));
  // The counter takes in writes to any table, so this asks for at least the two uploads of the
  // project and not for an exact number.
  EXPECT_GE(client_->upserts, 2);
  const std::string raw = backendBytes();
  // The first name is a prefix of the renamed one, so this search finds either of them.
  EXPECT_EQ(raw.find(kSecretName), std::string::npos) << "no clear name in the backend";
  EXPECT_EQ(raw.find(kSecretPath), std::string::npos) << "no clear path in the backend";
}

// The rotation checks, each on the devices as the account lists them.
class SemanticKeyRotationCheckTest : public ProjectAgentHostTest {
 protected:
  // With nullopt the device is listed but not revoked, which is how "desk" is added.
  void revokeDevice(const std::string& installation, std::optional<Instant> revokedAt) {
    DevicesCompanion extra;
    extra.revokedAt = revokedAt;
    run(database().store().insert(database().devices(),
                                  DevicesCompanion::insert("user-1", installation, installation, "linux", utcNow(), utcNow(), extra)));
  }
  // One call is one check, with no agent running beside it, so key versions can be compared
  // exactly.
  void check() { run(checkSemanticKeyRotation(*container_->read(test::testRefProvider), container_->read(databaseProvider), home_)); }
  std::optional<std::string> marker() { return fileText(vessalink() / ".semantic-key-rotated-at"); }
  void writeMarker(const std::string& text) {
    fs::create_directories(vessalink());
    std::ofstream(vessalink() / ".semantic-key-rotated-at") << text;
  }

  // One day apart: 1767312000000 - 1767225600000 = 86,400,000 ms. The marker is expected to hold
  // the later one.
  const Instant earlier_ = Instant::fromMillisecondsSinceEpoch(1767225600000, true);
  const Instant later_ = Instant::fromMillisecondsSinceEpoch(1767312000000, true);
};

TEST_F(SemanticKeyRotationCheckTest, the_first_check_records_and_an_equal_time_or_no_revocation_does_nothing) {
  run(SemanticKeyFile(home_.string()).ensure());
  revokeDevice("old-phone", earlier_);
  revokeDevice("old-laptop", later_);
  revokeDevice("desk", std::nullopt);
  check();
  EXPECT_EQ(marker(), "2026-01-02T00:00:00.000Z");
  EXPECT_EQ(key().version, 1) << "the first check only records";

  check();
  EXPECT_EQ(key().version, 1) << "a revocation equal to the recorded one";

  run(database().clearDevices());
  revokeDevice("desk", std::nullopt);
  // The next test shows that such a marker leads to a rotation once a device is revoked. Here none
  // is, so the key and even the unreadable text stay as they are.
  writeMarker("not a time");
  check();
  EXPECT_EQ(key().version, 1) << "no revoked device: nothing happens";
  EXPECT_EQ(marker(), "not a time");
}

TEST_F(SemanticKeyRotationCheckTest, an_unreadable_marker_rotates_once_and_queues_all_four_kinds_again) {
  run(SemanticKeyFile(home_.string()).ensure());
  const std::string installation = installationId();
  const auto project = storeFor("local", "App", "/w/app");
  run(database().clearPendingSync(project.id, row(project.id).version));
  const auto versionBefore = row(project.id).version;
  const ComposerDraftKey draft{"local", installation, "new:1"};
  // Goes in with revision 1; the 2 expected after the check shows that the draft was queued again.
  run(database().setComposerDraft(draft, "draft", 1, installation, false));
  run(database().setProjectNavigation("local", project.id, "agent", "s1", installation, true));
  run(database().acknowledgeProjectNavigation("local", project.id, 1, 1));
  NewIdea idea;
  idea.userId = "local";
  idea.projectId = project.id;
  idea.keyMachineId = "local";
  idea.body = "idea";
  const auto stored = run(database().insertIdea(idea));
  revokeDevice("old-laptop", later_);
  writeMarker("garbage");

  check();
  EXPECT_EQ(key().version, 2);
  EXPECT_EQ(marker(), "2026-01-02T00:00:00.000Z");
  EXPECT_TRUE(row(project.id).localPendingSync);
  EXPECT_EQ(row(project.id).version, versionBefore + 1);
  EXPECT_EQ(run(database().composerDraftRow(draft))->localRevision, 2);
  const auto navigation = run(database().projectNavigationState("local", project.id));
  ASSERT_TRUE(navigation.has_value());
  EXPECT_TRUE(navigation->localPendingSync);
  EXPECT_EQ(run(database().ideaRow("local", stored.id))->localRevision, stored.localRevision + 1);

  // The marker now equals the latest revocation, so a repeated check finds nothing newer and the
  // key stays at version 2.
  check();
  EXPECT_EQ(key().version, 2) << "exactly one rotation";
}

}  // namespace
}  // namespace vessa
