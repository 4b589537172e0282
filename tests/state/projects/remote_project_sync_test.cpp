/*
 * Sends pending project changes from this device over a real sshd to a host and checks both
 * databases afterwards. A pass of `sync_` picks up the pending rows, the inbox on the host side
 * applies what arrives to `hostDatabase_`, and an accepted row stops being pending here. Tests add
 * their rows and start the inbox before `follow`, which sets the first pass going. The host's
 * inbox runs on a timer in the same loop, so both sides move on only while the test waits.
 */
#include "state/projects/remote_project_sync.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/async/timer.h"
#include "database/app_database.h"
#include "database/row_queries.h"
#include "services/projects/project_writeback_inbox.h"
#include "state/connection/account_machine_test_connector.h"
#include "state/connection/connection_fixture.h"
#include "state/device_keys/device_key_providers.h"
#include "support/real_time_run.h"
#include "projects_fixture.h"
#include "support/sshd_fixture.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// One id in three places: the account's machine, the device row and the host's identity file. They
// have to agree for the device to see them as the same host.
constexpr char kMachine[] = "machine-1";
constexpr char kUser[] = "user-1";

// This device sends to an account machine that is the sshd fixture, where a
// second instance of the app (its own database, the fixture's HOME) runs
// the inbox.
class RemoteProjectSyncTest : public test::ConnectionFixture {
 protected:
  // The host's home must exist before sshd starts with it as the session home. The device key can
  // be authorized only after the base set-up, which provides the container it is read from.
  void SetUp() override {
    // A skip returns here with `sshd_` still empty, and `TearDown` uses that to tell that there is
    // nothing to take down.
    if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
    fs::create_directories(hostHome());
    sshd_.emplace(test::SshdOptions{.sessionHome = hostHome()});
    ConnectionFixture::SetUp();
    test::authorizeOnFixture(*sshd_, await(container_->read(deviceKeyProvider.future())).publicKey);
    users_.add(AuthUser{kUser});
    machines_.add({AccountHost{.name = "Studio", .sshUsername = sshd_->user(), .lanIps = {"127.0.0.1"},
                               .sshPort = sshd_->port(), .id = kMachine, .canHost = true, .presenceOnline = true}});
    std::filesystem::create_directories(hostHome() / ".vessalink");
    std::ofstream(hostHome() / ".vessalink/host-identity") << kMachine << "\n";
    addDevice(kMachine, std::nullopt);
    // A file of its own, apart from this device's database. What `hostRow` finds can therefore
    // only have come through the inbox.
    hostDatabase_ = std::make_shared<AppDatabase>(directory_ / "host" / AppDatabase::fileName);
    await(hostDatabase_->ready());
    inbox_ = std::make_shared<ProjectWritebackInbox>(hostDatabase_, hostHome() / ".vessalink/project-inbox",
                                                     [this] { return hostUser(); });
    // Created but not started: no pass runs before a test calls `follow` or `pass`.
    sync_ = std::make_shared<RemoteProjectSync>(*container_->read(test::testRefProvider));
  }
  // First no new work may start, so the sync and the inbox timer stop. Disposing the connections
  // then lets a pass that waits on one come to an end. The databases go last, since a running pass
  // still uses them.
  void TearDown() override {
    if (!sshd_) return;
    sync_->stop();
    inboxTimer_.cancel();
    if (container_) manager()->disposeAll();
    test::runUntilRealTime(loop(), clock(), [&] { return !sync_->passing(); }, seconds(40));
    run(hostDatabase_->close());
    ConnectionFixture::TearDown();
  }
  std::vector<ProviderOverride> extraOverrides() override {
    return {test::countedAccountMachineConnector(reads_)};
  }

  fs::path hostHome() const { return directory_ / "host-home"; }
  // The host's signed-in user; a test may change this device's row meanwhile.
  Task<std::optional<std::string>> hostUser() {
    if (duringSend_) {
      // Moved out and cleared before the wait, so the change happens once even if the inbox asks
      // for the user again meanwhile. The local variable keeps the function alive while its task
      // runs.
      auto change = std::move(duringSend_);
      duringSend_ = nullptr;
      co_await change();
    }
    co_return std::string(kUser);
  }
  // Stands in for the app running on the host. Without it, sent changes stay in the inbox folder
  // and are not applied.
  void runInbox() {
    inboxTimer_ = Timer::periodic(milliseconds(200), [this] { spawn(inbox_->process(), "host inbox"); });
  }
  // A device that can host for the account; passing a time as `revokedAt` makes it a revoked one.
  void addDevice(const std::string& installation, std::optional<Instant> revokedAt) {
    DevicesCompanion extra;
    extra.canHost = true;
    extra.revokedAt = revokedAt;
    run(database()->store().insert(database()->devices(),
                                   DevicesCompanion::insert(kUser, installation, installation, "linux", utcNow(), utcNow(), extra)));
  }
  // A change made on this device to a project of the machine, not sent yet.
  void addPending(const std::string& id, const std::string& machine, const std::string& name) {
    ProjectsCompanion extra;
    extra.userId = std::optional<std::string>(kUser);
    extra.localPendingSync = true;
    extra.version = 1;
    run(database()->store().insert(database()->projects(),
                                   ProjectsCompanion::insert(id, machine, name, "/srv/" + id, utcNow(), utcNow(), extra)));
    run(database()->store().insert(database()->accountProjects(), AccountProjectsCompanion::insert(kUser, id)));
  }
  // Raises the version in the same update as the name. The version is what later shows that an
  // answer for the older one does not cover this change.
  Task<void> rename(std::string id, std::string name) {
    const auto current = co_await database()->projectRowUnscoped(id);
    ProjectsCompanion change;
    change.name = std::move(name);
    change.version = current->version + 1;
    change.localPendingSync = true;
    co_await database()->store().update(database()->projects(), change, projectIdIs(id));
  }
  static Query projectIdIs(const std::string& id) {
    Query query;
    query.where = "id = '" + id + "'";
    return query;
  }
  // Dereferenced, so the project must exist on this device. `hostRow` stays optional because the
  // host may have received nothing.
  Project row(const std::string& id) { return *run(database()->projectRowUnscoped(id)); }
  std::optional<Project> hostRow(const std::string& id) { return run(hostDatabase_->projectRowUnscoped(id)); }
  // For waits that depend on sshd, which is a separate process and answers in real time. The cases
  // where nothing is delivered use `runUntil` instead.
  bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = seconds(60)) {
    return test::runUntilRealTime(loop(), clock(), condition, limit);
  }

  std::optional<test::SshdFixture> sshd_;
  std::shared_ptr<test::HostFileReads> reads_ = std::make_shared<test::HostFileReads>();
  std::shared_ptr<AppDatabase> hostDatabase_;
  std::shared_ptr<ProjectWritebackInbox> inbox_;
  std::function<Task<void>()> duringSend_;
  Timer inboxTimer_;
  std::shared_ptr<RemoteProjectSync> sync_;
};

TEST_F(RemoteProjectSyncTest, a_change_accepted_by_its_machine_is_no_longer_pending) {
  addPending("web", kMachine, "Web");
  addPending("elsewhere", "machine-unknown", "Elsewhere");
  runInbox();
  sync_->follow(std::string(kUser));

  ASSERT_TRUE(waitFor([&] { return !row("web").localPendingSync; }));
  const auto applied = hostRow("web");
  ASSERT_TRUE(applied.has_value());
  // The device knows the project under the machine's id, but on the machine itself it belongs to
  // "local".
  EXPECT_EQ(applied->machineId, "local");
  EXPECT_EQ(applied->name, "Web");
  EXPECT_EQ(applied->path, "/srv/web");
  // Lets the pass end before looking at the other project; otherwise it might be pending only
  // because its turn had not come.
  EXPECT_TRUE(waitFor([&] { return !sync_->passing(); }));
  EXPECT_TRUE(row("elsewhere").localPendingSync) << "a machine neither hosting for the account nor saved";
  EXPECT_FALSE(hostRow("elsewhere").has_value());
}

// The device sends version 1, named "Web", and while the host handles it the rename makes version
// 2. The host's answer covers version 1, so the row stays pending. The second pass sends version
// 2, undisturbed because the change runs once.
TEST_F(RemoteProjectSyncTest, a_rename_during_the_send_stays_pending_and_the_next_pass_sends_it) {
  addPending("web", kMachine, "Web");
  duringSend_ = [this] { return rename("web", "Web renamed"); };
  runInbox();
  sync_->follow(std::string(kUser));

  ASSERT_TRUE(waitFor([&] { return hostRow("web").has_value() && !sync_->passing(); }));
  EXPECT_EQ(hostRow("web")->name, "Web");
  EXPECT_TRUE(row("web").localPendingSync) << "the machine accepted an older version";

  // Starts the second pass by hand and keeps its handle, so the wait covers both the end of the
  // pass and the cleared flag.
  auto next = sync_->pass(kUser).start();
  EXPECT_TRUE(waitFor([&] { return next.isCompleted() && !row("web").localPendingSync; }));
  EXPECT_EQ(hostRow("web")->name, "Web renamed");
}

// Two projects of one machine show whether the failed connection is remembered within a pass. One
// wait fits the bound, while two fit only if the wait itself is no longer than the five seconds of
// slack.
TEST_F(RemoteProjectSyncTest, a_stopped_machine_costs_one_wait_per_pass_and_keeps_its_projects_pending) {
  addPending("web", kMachine, "Web");
  addPending("api", kMachine, "Api");
  sshd_->stop();
  sync_->follow(std::string(kUser));
  const auto started = clock().monotonicNow();
  ASSERT_TRUE(runUntil([&] { return !sync_->passing(); }, minutes(5)));
  const auto spent = clock().monotonicNow() - started;
  EXPECT_LE(spent, RemoteProjectSync::kConnectWait + seconds(5)) << "the second project does not wait again";
  EXPECT_TRUE(row("web").localPendingSync);
  EXPECT_TRUE(row("api").localPendingSync);
}

TEST_F(RemoteProjectSyncTest, a_revoked_machine_is_never_sent_to) {
  // The set-up has already added this machine as an active device, so that row has to go before
  // the revoked one takes its place.
  run(database()->clearDevices());
  addDevice(kMachine, utcNow());
  addPending("web", kMachine, "Web");
  // The inbox runs here too, so a missing host row cannot be put down to a host that was not
  // listening.
  runInbox();
  sync_->follow(std::string(kUser));
  ASSERT_TRUE(runUntil([&] { return !sync_->passing(); }, minutes(1)));
  EXPECT_TRUE(row("web").localPendingSync);
  EXPECT_FALSE(hostRow("web").has_value());
}

}  // namespace
}  // namespace vessa
