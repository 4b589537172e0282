#include "state/connection/bootstrap_pulls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/app_database.h"
#include "database/row_queries.h"
#include "state/auth/project_scope.h"
#include "state/connection/account_machine_test_connector.h"
#include "state/connection/connection_fixture.h"
#include "state/device_keys/device_key_providers.h"
#include "support/intercepting_link.h"
#include "support/log_capture.h"
#include "support/sshd_fixture.h"

namespace vessa {
namespace {

constexpr char kMachine[] = "machine-1";

class BootstrapSingleFlightTest : public test::LoopTest {};

TEST_F(BootstrapSingleFlightTest, joins_only_the_same_session_and_an_older_end_keeps_the_newer_record) {
  auto flights = std::make_shared<BootstrapFlights>();
  auto older = std::make_shared<test::TestLink>();
  auto newer = std::make_shared<test::TestLink>();
  int started = 0;
  Completer<bool> olderDone;
  Completer<bool> newerDone;
  std::function<Task<bool>()> olderRun = [&] {
    ++started;
    return toTask(olderDone.future());
  };
  std::function<Task<bool>()> newerRun = [&] {
    ++started;
    return toTask(newerDone.future());
  };

  auto first = runBootstrapSingleFlight(flights, "h", older, olderRun);
  auto joined = runBootstrapSingleFlight(flights, "h", older, olderRun);
  EXPECT_EQ(started, 1) << "the same session joins";
  auto replaced = runBootstrapSingleFlight(flights, "h", newer, newerRun);
  EXPECT_EQ(started, 2) << "a new session starts its own run";

  olderDone.tryComplete(true);
  EXPECT_TRUE(await(first));
  EXPECT_TRUE(await(joined));
  auto stillNewer = runBootstrapSingleFlight(flights, "h", newer, newerRun);
  EXPECT_EQ(started, 2) << "the older run's end left the newer record";

  newerDone.tryComplete(false);
  EXPECT_FALSE(await(replaced));
  EXPECT_FALSE(await(stillNewer));
  EXPECT_TRUE(flights->records.empty());

  std::function<Task<bool>()> throwing = []() -> Task<bool> { throw StateError("cannot start"); };
  auto failed = runBootstrapSingleFlight(flights, "h", newer, throwing);
  EXPECT_NE(failureOf(failed), nullptr);
}

class BootstrapPullsTest : public test::ConnectionFixture {
 protected:
  void SetUp() override {
    if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
    // The host's files live in the session's own HOME, never this machine's
    // ~/.vessalink, whose host-identity is this computer's id.
    std::filesystem::create_directories(hostHome());
    sshd_.emplace(test::SshdOptions{.sessionHome = hostHome()});
    ConnectionFixture::SetUp();
    test::authorizeOnFixture(*sshd_, await(container_->read(deviceKeyProvider.future())).publicKey);
    // Account machines are listed only for a signed-in user.
    users_.add(AuthUser{"user-1"});
    scope_ = container_->listen(projectScopeProfileIdProvider, [](const auto&, const auto&) {}, true);
    machines_.add({AccountHost{.name = "Studio", .sshUsername = sshd_->user(), .lanIps = {"127.0.0.1"},
                               .sshPort = sshd_->port(), .id = kMachine, .canHost = true, .presenceOnline = true}});
    writeHostFile("host-identity", std::string(kMachine) + "\n");
  }

  void TearDown() override {
    if (!sshd_) return;
    if (container_) manager()->disposeAll();
    ConnectionFixture::TearDown();
  }

  std::vector<ProviderOverride> extraOverrides() override {
    return {test::countedAccountMachineConnector(reads_)};
  }

  std::filesystem::path hostHome() const { return directory_ / "host-home"; }
  void writeHostFile(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(hostHome() / ".vessalink");
    std::ofstream(hostHome() / ".vessalink" / name) << text;
  }

  std::shared_ptr<SemanticKeyCache> cache() { return container_->read(semanticKeyCacheProvider); }
  std::optional<SemanticKey> cachedKey() {
    auto text = run(cache()->read(kMachine));
    if (!text) return std::nullopt;
    return parseSemanticKeyJson(Json(*text));
  }
  std::vector<Project> projects() {
    Query byId;
    byId.orderBy = "id";
    return run(database()->store().select(database()->projects(), std::move(byId)));
  }
  void addProject(const std::string& id, const std::string& machineId, std::optional<std::string> userId) {
    ProjectsCompanion extra;
    extra.userId = std::move(userId);
    auto row = ProjectsCompanion::insert(id, machineId, "Kept", "/srv/kept", utcNow(), utcNow(), std::move(extra));
    run(database()->store().insert(database()->projects(), row));
  }
  // A locked pin of the machine whose meta is sealed under `key`.
  void addLockedPin(const std::string& id, const SemanticKey& key, const Json& meta) {
    auto row = PinnedPathsCompanion::insert(id, "local", "p1", kMachine, "project", false, sealJson(meta, key.key),
                                            key.version, 1.0, utcNow(), utcNow());
    run(database()->store().insert(database()->pinnedPaths(), row));
  }
  PinnedPathRow pin(const std::string& id) {
    Query byId;
    byId.where = "id = '" + id + "'";
    return run(database()->store().select(database()->pinnedPaths(), std::move(byId))).at(0);
  }

  // Connects the machine and lets the pulls that start with it finish.
  std::shared_ptr<HostConnection> connectAndSettle() {
    auto live = connection(kMachine);
    EXPECT_TRUE(reaches(live, ConnPhase::connected));
    settle();
    return live;
  }
  void settle() {
    runUntil([&] { return reads_->semanticKey > 0 && reads_->catalog > 0; });
    runUntil([&] { return loop().externalWork() == 0; });
    runUntilIdle();
  }

  std::optional<test::SshdFixture> sshd_;
  std::shared_ptr<test::HostFileReads> reads_ = std::make_shared<test::HostFileReads>();
  ProviderSubscription scope_;
};

TEST_F(BootstrapPullsTest, a_paired_machine_gives_its_key_and_catalog_once_connected) {
  const auto key = newSemanticKey(2);
  writeHostFile("host-semantic-key", encodeSemanticKeyJson(key) + "\n");
  writeHostFile("catalog.json", R"([{"id":"web","name":"Web","path":"/srv/web"}])");

  connectAndSettle();

  EXPECT_EQ(cachedKey(), key);
  const auto stored = projects();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].id, "web");
  EXPECT_EQ(stored[0].machineId, kMachine);
  EXPECT_EQ(stored[0].name, "Web");
  EXPECT_EQ(stored[0].path, "/srv/web");
}

TEST_F(BootstrapPullsTest, a_host_that_proves_to_be_another_installation_gives_nothing) {
  test::LogCapture logs;
  writeHostFile("host-identity", "someone-else\n");
  writeHostFile("host-semantic-key", encodeSemanticKeyJson(newSemanticKey(2)));
  writeHostFile("catalog.json", R"([{"id":"web","name":"Web","path":"/srv/web"}])");

  connectAndSettle();

  EXPECT_EQ(cachedKey(), std::nullopt);
  EXPECT_TRUE(projects().empty());
  EXPECT_FALSE(logs.linesContaining("Semantic key fetch rejected: host identity mismatch").empty());
  EXPECT_FALSE(logs.linesContaining("Catalog fetch rejected: host identity mismatch").empty());
}

TEST_F(BootstrapPullsTest, only_a_newer_key_is_stored_and_opens_what_was_sealed_under_it) {
  const auto older = newSemanticKey(2);
  const auto newer = newSemanticKey(3);
  writeHostFile("catalog.json", "[]");
  addLockedPin("under-newer", newer, Json{{"path", "/srv/notes"}, {"dev", 0}, {"ino", 42}});
  addLockedPin("under-older", older, Json{{"path", "/srv/old"}, {"dev", 9}, {"ino", 9}});
  const std::optional<std::string> none;
  auto idea = IdeasCompanion::insert("local", "idea-1", "p1", kMachine, utcNow(), utcNow(), none, none, none, none,
                                     false, 1, none);
  idea.contentSealed = std::optional<std::string>(sealJson(Json{{"body", "Ship it"}}, newer.key));
  idea.sealedKeyVersion = std::optional<std::int64_t>(newer.version);
  run(database()->store().insert(database()->ideas(), idea));

  // Cached 3 against the host's 2: the pull succeeds and changes nothing.
  run(cache()->write(kMachine, encodeSemanticKeyJson(newer)));
  writeHostFile("host-semantic-key", encodeSemanticKeyJson(older));
  connectAndSettle();
  EXPECT_TRUE(await(manager()->pullSemanticKey(kMachine)));
  EXPECT_EQ(cachedKey(), newer);
  EXPECT_EQ(pin("under-older").path, std::nullopt) << "an older key opens nothing";

  // Cached 2 against the host's 3: the newer key is stored and used.
  run(cache()->write(kMachine, encodeSemanticKeyJson(older)));
  writeHostFile("host-semantic-key", encodeSemanticKeyJson(newer));
  EXPECT_TRUE(await(manager()->pullSemanticKey(kMachine)));
  EXPECT_EQ(cachedKey(), newer);
  const auto opened = pin("under-newer");
  EXPECT_EQ(opened.path, "/srv/notes");
  EXPECT_EQ(opened.dev, std::nullopt) << "device 0 is no device";
  EXPECT_EQ(opened.ino, 42);
  EXPECT_EQ(pin("under-older").path, std::nullopt) << "a pin sealed under 2 stays locked";
  Query ideaById;
  ideaById.where = "id = 'idea-1'";
  EXPECT_EQ(run(database()->store().select(database()->ideas(), std::move(ideaById))).at(0).body, "Ship it");
}

TEST_F(BootstrapPullsTest, a_catalog_adds_usable_entries_and_leaves_projects_it_does_not_own) {
  writeHostFile("host-semantic-key", encodeSemanticKeyJson(newSemanticKey(1)));
  addProject("theirs", "another-host", std::nullopt);
  addProject("owned", kMachine, std::string("another-account"));
  writeHostFile("catalog.json", R"([{"id":7,"name":"Seven","path":"/srv/7"},
    {"id":"no-path","name":"X"},{"id":"null-path","name":"X","path":null},
    {"id":"theirs","name":"Taken","path":"/srv/taken"},{"id":"owned","name":"Taken","path":"/srv/taken"}])");

  connectAndSettle();

  const auto stored = projects();
  std::vector<std::string> summary;
  for (const auto& project : stored) summary.push_back(project.id + " " + project.machineId + " " + project.name);
  EXPECT_EQ(summary, (std::vector<std::string>{"7 machine-1 Seven", "owned machine-1 Kept", "theirs another-host Kept"}));
}

TEST_F(BootstrapPullsTest, calls_for_one_session_share_one_read_and_a_new_session_reads_again) {
  writeHostFile("host-semantic-key", encodeSemanticKeyJson(newSemanticKey(1)));
  writeHostFile("catalog.json", "[]");
  auto live = connectAndSettle();
  const auto reads = reads_->catalog;

  auto first = manager()->pullCatalog(kMachine);
  auto second = manager()->pullCatalog(kMachine);
  EXPECT_TRUE(await(first));
  EXPECT_TRUE(await(second));
  EXPECT_EQ(reads_->catalog, reads + 1);

  const auto keyReads = reads_->semanticKey;
  const auto catalogReads = reads_->catalog;
  const auto before = live->currentHandle();
  sshd_->restart();
  ASSERT_TRUE(runUntil([&] {
    return live->currentState().phase == ConnPhase::connected && live->currentHandle() != before;
  }));
  ASSERT_TRUE(runUntil([&] { return reads_->semanticKey > keyReads && reads_->catalog > catalogReads; }));
}

TEST_F(BootstrapPullsTest, no_log_line_quotes_a_file_read_from_the_host) {
  test::LogCapture logs;
  const auto key = newSemanticKey(4);
  const auto keyText = encodeSemanticKeyJson(key);
  writeHostFile("host-semantic-key", keyText);
  // A catalog that is another file altogether, then one cut short inside it.
  for (const auto& catalog : {keyText, "[" + keyText.substr(0, keyText.size() - 3)}) {
    writeHostFile("catalog.json", catalog);
    if (!manager()->peek(kMachine)) connectAndSettle();
    EXPECT_FALSE(await(manager()->pullCatalog(kMachine)));
  }
  const auto secret = keyText.substr(keyText.find("key") + 6, 20);
  for (const auto& line : logs.lines()) EXPECT_EQ(line.find(secret), std::string::npos) << line;
  EXPECT_FALSE(logs.linesContaining("Catalog fetch failed: not a JSON array").empty());
  EXPECT_FALSE(logs.linesContaining("Catalog fetch failed: not valid JSON").empty());
}

}  // namespace
}  // namespace vessa
