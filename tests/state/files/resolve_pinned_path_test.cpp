/*
 * Follows pinned files and folders that were moved, by asking a real sshd on this computer for
 * device and inode numbers. Because the server sees the same files, a test can stat, rename or
 * copy them directly and compare its own numbers with the host's. Lookups go through
 * resolvePinnedPath or the pins store, over the connection manager and the fixture's connector.
 * The server answers in real time, so those calls are waited for with realRun or runUntilRealTime.
 */
#include "state/files/resolve_pinned_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "database/app_database.h"
#include "database/row_queries.h"
#include "domain/devices/pinned_path_meta.h"
#include "state/device_keys/device_key_providers.h"
#include "state/files/pinned_paths_store.h"
#include "state/navigation/nav_context.h"
#include "support/host_script_harness.h"
#include "support/real_time_run.h"
#include "support/sshd_fixture.h"

#include "../connection/connection_fixture.h"
#include "../connection/sshd_machine_connector.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

constexpr char kMachine[] = "machine-1";
constexpr char kUser[] = "user-1";

// Hands out a Ref, which the functions under test take as an argument and the container does not
// give directly.
const Provider<const Ref> pinTestRefProvider("pinTestRef", [](Ref ref) { return std::make_shared<const Ref>(ref); });

// A rename within one file system keeps both numbers, which is what lets a moved folder be
// recognised. A failed stat gives nullopt, so callers that use value() throw instead of comparing
// made-up numbers.
std::optional<PinnedPathIdentity> identityOf(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return PinnedPathIdentity{static_cast<std::int64_t>(info.st_dev), static_cast<std::int64_t>(info.st_ino)};
}

// Pins of a project on an account machine that is the sshd fixture, whose
// sessions see this computer's files.
class ResolvePinnedPathTest : public test::ConnectionFixture {
 protected:
  // The session home must exist before the server starts in it, and connector_ is set before the
  // base SetUp so that it is there whenever the override below is called. The machine is added
  // afterwards with the port and user the server really has.
  void SetUp() override {
    if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
    fs::create_directories(hostHome());
    sshd_.emplace(test::SshdOptions{.sessionHome = hostHome()});
    connector_ = std::make_shared<test::SshdMachineConnector>(
        *sshd_, HostKeyFiles{directory_ / "ssh" / "known_hosts", directory_ / "trusted_hosts"});
    ConnectionFixture::SetUp();
    users_.add(AuthUser{kUser});
    machines_.add({AccountHost{.name = "Studio", .sshUsername = sshd_->user(), .sshPort = sshd_->port(),
                               .id = kMachine, .canHost = true, .presenceOnline = true}});
    fs::create_directories(root());
    // Pins are the signed-in user's once the navigation profile follows them.
    auto profile = container_->listen(navigationProfileIdProvider, [](const auto&, const auto&) {});
    ASSERT_TRUE(runUntil([&] { return *container_->read(navigationProfileIdProvider) == kUser; }));
  }
  void TearDown() override {
    // Without sshd, SetUp left before the base fixture was set up, so there is nothing to take
    // down. Otherwise connections are disposed of first and the loop runs until no external work
    // is left, before the base fixture goes.
    if (!sshd_) return;
    manager()->disposeAll();
    test::runUntilRealTime(loop(), clock(), [&] { return loop().externalWork() == 0; }, seconds(20));
    ConnectionFixture::TearDown();
  }
  std::vector<ProviderOverride> extraOverrides() override {
    // Whatever machine id is asked for, the answer is the one connector to the test's sshd. The
    // lambda captures this and reads connector_ when it is called.
    return {accountMachineConnectorProvider.overrideWith(
        [this](Ref, const std::string&) { return std::shared_ptr<SshConnector>(connector_); })};
  }

  // The session home and the project root are separate folders, so a file turning up in one of
  // them tells where a command ran.
  fs::path hostHome() const { return directory_ / "host-home"; }
  fs::path root() const { return directory_ / "project"; }
  Ref ref() { return *container_->read(pinTestRefProvider); }

  // Waits in real time: the host's answers come from a real server.
  template <class T>
  T realRun(Task<T> task) {
    // Starting the task gives a future, and the loop is then driven until it completes or 40
    // seconds have passed.
    auto future = std::move(task).start();
    EXPECT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return future.isCompleted(); }, seconds(40)));
    return future.value();
  }
  // The stored path says where the pin was last known to be, and the identity says what to look
  // for if it is no longer there.
  std::optional<std::string> resolve(const fs::path& stored, const PinnedPathIdentity& identity) {
    PinnedPathLookup lookup{.device = identity.device,
                            .hostId = kMachine,
                            .inode = identity.inode,
                            .path = stored.string(),
                            .root = root().string()};
    return realRun(resolvePinnedPath(ref(), std::move(lookup)));
  }
  // A folder named `name` that many levels below the root.
  fs::path levelsDown(int levels, const std::string& name) const {
    // Counts the named folder as a level itself: levelsDown(3, "docs") is root/d1/d2/docs, and
    // levelsDown(1, "docs") is root/docs.
    fs::path path = root();
    for (int level = 1; level < levels; ++level) path /= "d" + std::to_string(level);
    return path / name;
  }

  // Also tells TearDown whether SetUp got past its skip.
  std::optional<test::SshdFixture> sshd_;
  std::shared_ptr<test::SshdMachineConnector> connector_;
  // Written to the key cache by the first test, which later opens the stored row's sealed meta
  // with the same key.
  SemanticKey key_ = newSemanticKey(2);
};

TEST_F(ResolvePinnedPathTest, a_pinned_folder_moved_three_levels_down_is_found_by_its_inode_and_stored_there) {
  // The key has to be in the cache before the pin is made, as the pin's meta is to be sealed with
  // it.
  run(container_->read(semanticKeyCacheProvider)->write(kMachine, encodeSemanticKeyJson(key_)));
  auto store = container_->read(pinnedPathsStoreProvider.notifier());
  const fs::path docs = root() / "docs";
  fs::create_directories(docs);
  PinnedPathTarget target{.hostId = kMachine, .projectId = "project-1", .path = docs.string(), .isDir = true};
  realRun(store->pin(target));

  // The pin takes its identity from the host once it is stored.
  std::optional<PinnedPath> pin;
  // pin() can complete before the identity is known, so the test polls until the single pin has an
  // inode and keeps that copy for its id and numbers.
  ASSERT_TRUE(test::runUntilRealTime(loop(), clock(), [&] {
    const auto pins = *container_->read(pinnedPathsStoreProvider);
    if (pins.size() == 1 && pins[0].ino) pin = pins[0];
    return pin.has_value();
  }));
  const auto identity = identityOf(docs).value();
  EXPECT_EQ(pin->dev, identity.device);
  EXPECT_EQ(pin->ino, identity.inode);

  const fs::path moved = levelsDown(3, "docs");
  // Creates only d1/d2. The rename brings docs itself, so its inode stays the one that was pinned.
  fs::create_directories(moved.parent_path());
  fs::rename(docs, moved);
  EXPECT_EQ(resolve(docs, identity), moved.string());

  // Opening the pin looks for it and stores where it went.
  EXPECT_EQ(realRun(store->locate(pin->id, root().string())), moved.string());
  // The new path may reach the store's list after locate has answered, so it is waited for.
  ASSERT_TRUE(test::runUntilRealTime(loop(), clock(), [&] {
    return container_->read(pinnedPathsStoreProvider)->at(0).path == moved.string();
  }));
  // Reads the database row as well as the list, to show that the move was stored, marked for sync,
  // and sealed with the old identity beside the new path.
  const auto row = firstRow(run(database()->store().select(
      database()->pinnedPaths(), matching("user_id = ? AND id = ?", {SqlValue(kUser), SqlValue(pin->id)}))));
  ASSERT_TRUE(row.has_value());
  EXPECT_TRUE(row->localPendingCloudSync);
  EXPECT_EQ(unsealPinnedPathMeta(row->sealedMeta, key_),
            (PinnedPathMeta{.dev = identity.device, .ino = identity.inode, .path = moved.string()}))
      << "the identity stays with the moved pin";
  EXPECT_EQ(realRun(store->locate(pin->id, root().string())), moved.string()) << "found where it is stored";
}

TEST_F(ResolvePinnedPathTest, the_search_stays_on_the_roots_file_system_and_eight_levels_down) {
  // /dev/shm is a tmpfs here; another file system under the root would need
  // a mount this test cannot make.
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no tmpfs at /dev/shm";
  // Lies outside the fixture's directory, so it needs its own clean-up; a destructor runs even
  // when an assertion ends the test early. The process id keeps parallel runs apart.
  struct RemovedAtEnd {
    fs::path path;
    ~RemovedAtEnd() { fs::remove_all(path); }
  } elsewhere{fs::path("/dev/shm") / ("vessa-pins-" + std::to_string(::getpid()))};
  fs::create_directories(elsewhere.path);
  // The eighth level is the last one searched: kept-8 lies at root/d1/…/d7/kept-8 and is found,
  // while kept-9 lies one folder deeper and is not. The last name would create a file called ran
  // if a shell ever expanded it.
  const struct {
    const char* name;
    // Where the folder goes; empty when it stays.
    fs::path movedTo;
    bool otherFileSystem;
    bool found;
  } cases[] = {
      {"left where it was", {}, false, true},
      {"moved eight levels down", levelsDown(8, "kept-8"), false, true},
      {"moved nine levels down", levelsDown(9, "kept-9"), false, false},
      {"moved onto a tmpfs", elsewhere.path / "kept", true, false},
      {"renamed to quotes and a command", root() / "it's \"$(touch ran)\" `touch ran`", false, true},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, pinned-0 to pinned-4, so what an earlier case left behind
    // cannot be mistaken for this one.
    const fs::path stored = root() / ("pinned-" + std::to_string(index++));
    fs::create_directories(stored);
    // Taken before the move, as a pin would have it. After a copy to the tmpfs this identity
    // belongs to no folder under the root.
    const auto identity = identityOf(stored).value();
    fs::path now = stored;
    if (!c.movedTo.empty()) {
      fs::create_directories(c.movedTo.parent_path());
      if (c.otherFileSystem) {
        // As mv does across file systems: a copy under a new inode.
        fs::copy(stored, c.movedTo, fs::copy_options::recursive);
        fs::remove_all(stored);
      } else {
        fs::rename(stored, c.movedTo);
      }
      now = c.movedTo;
    }
    EXPECT_EQ(resolve(stored, identity), c.found ? std::optional<std::string>(now.string()) : std::nullopt);
  }
  // Checks the session home as well as the root, since touch with a bare name writes to whatever
  // directory the command runs in.
  EXPECT_FALSE(fs::exists(hostHome() / "ran")) << "a name is never run";
  EXPECT_FALSE(fs::exists(root() / "ran"));
}

TEST_F(ResolvePinnedPathTest, a_host_with_bsd_stat_gives_the_same_identity) {
  // BSD's stat takes -f with a format and knows no -c.
  const fs::path shims = directory_ / "bsd-tools";
  fs::create_directories(shims);
  const fs::path shim = shims / "stat";
  // Fails unless the first argument is -f, then passes the format on to the real stat as -c. A
  // call such as stat -f FORMAT FILE thus runs as stat -c FORMAT FILE, with the format unchanged,
  // and a caller that tries -c first gets an error as it would from BSD's tool.
  std::ofstream(shim) << "#!/bin/sh\n"
                         "[ \"$1\" = -f ] || { echo 'stat: illegal option' >&2; exit 1; }\n"
                         "format=$2; shift 2\n"
                         "exec " << test::findHostTool("stat").string() << " -c \"$format\" \"$@\"\n";
  fs::permissions(shim, fs::perms::owner_all);
  // The shim's folder comes first in the path, so stat resolves to it while other tools still come
  // from the system folders.
  sshd_->reconfigure(test::SshdOptions{.sessionHome = hostHome(), .path = shims.string() + ":/usr/bin:/bin"});
  sshd_->restart();
  // The connection made to the server before its restart is given up, so the next command opens a
  // session with the new path.
  manager()->drop(kMachine);

  const fs::path docs = root() / "docs";
  fs::create_directories(docs);
  const auto identity = identityOf(docs).value();
  // The number the host reads through the shim must equal what this process gets from its own stat
  // call.
  EXPECT_EQ(realRun(readPinnedPathIdentity(ref(), kMachine, docs.string())), identity);
  const fs::path moved = root() / "src" / "docs";
  fs::create_directories(moved.parent_path());
  fs::rename(docs, moved);
  EXPECT_EQ(resolve(docs, identity), moved.string()) << "the search reads the root's device the BSD way too";
}

}  // namespace
}  // namespace vessa
