#include "services/host_sessions/host_session_registry_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>

#include "core/io/sh_command.h"
#include "domain/host_sessions/host_session_registry_commands.h"
#include "services/files/file_transfer_service.h"
#include "support/file_helpers.h"
#include "support/sshd_session.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kHostNow = 1'800'000'000;
const std::string kProject = "/work/app";

void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

SessionIndexPtr indexWith(const std::string& id, std::int64_t mtimeMs) {
  auto index = std::make_shared<SessionIndex>();
  AgentSessionRef ref;
  ref.id = id;
  ref.filePath = "/h/" + id + ".jsonl";
  index->entries.put(ref.indexKey(), std::make_shared<const SessionIndexEntry>(SessionIndexEntry{.ref = ref, .mtimeMs = mtimeMs}));
  return index;
}

HostSessionStarMutation roleChange(const std::string& id, SessionListRole role, std::int64_t at) {
  return HostSessionStarMutation{.sessionKind = "agent",
                                 .agent = AgentKind::claude,
                                 .sessionId = id,
                                 .projectPath = kProject,
                                 .listRole = role,
                                 .updatedAtMs = at};
}

// The host's clock is a `date` ahead of the system's on the sessions' PATH,
// so lock ages are exact to the second.
class HostSessionRegistryServiceTest : public test::LoopTest {
 protected:
  void SetUp() override {
    if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
    writeFile(dir_ / "tools/date", "#!/bin/sh\nexec cat " + (dir_ / "now").string() + "\n");
    fs::permissions(dir_ / "tools/date", fs::perms::owner_all);
    setHostNow(std::to_string(kHostNow));
    sshd_ = std::make_unique<test::SshdFixture>(test::SshdOptions{.path = (dir_ / "tools").string() + ":/usr/bin:/bin"});
    handle_ = connect();
  }
  void TearDown() override {
    for (auto& handle : handles_) handle->close();
  }

  std::shared_ptr<SshHandle> connect() {
    auto handle = run(test::connectToSshd(*sshd_, dir_.path()));
    handles_.push_back(handle);
    return handle;
  }
  // Anything but digits makes the host's date fail.
  void setHostNow(const std::string& text) {
    writeFile(dir_ / "now", text);
    if (text.find_first_not_of("0123456789") != std::string::npos) {
      writeFile(dir_ / "tools/date", "#!/bin/sh\nexit 1\n");
    } else {
      writeFile(dir_ / "tools/date", "#!/bin/sh\nexec cat " + (dir_ / "now").string() + "\n");
    }
  }
  fs::path registryFile() const { return sshd_->home() / ".vessalink/session-index-v1.json"; }
  fs::path lockFolder() const { return sshd_->home() / ".vessalink/.session-index.lock"; }
  void placeLock(const std::string& token, const std::optional<std::string>& at) {
    fs::create_directories(lockFolder());
    writeFile(lockFolder() / "token", token);
    if (at) writeFile(lockFolder() / "at", *at);
  }
  std::string acquire(const std::string& token) {
    return run(handle_->run(shCommand(acquireHostSessionRegistryLockCommand(token))));
  }

  test::TempDir dir_;
  std::unique_ptr<test::SshdFixture> sshd_;
  std::shared_ptr<SshHandle> handle_;
  std::vector<std::shared_ptr<SshHandle>> handles_;
  HostSessionRegistryService service_;
};

constexpr const char* kOtherToken = "11111111-2222-4333-8444-555555555555";
constexpr const char* kMyToken = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";

TEST_F(HostSessionRegistryServiceTest, without_a_file_reads_empty_and_revision_zero) {
  EXPECT_EQ(run(service_.read(handle_)), emptyHostSessionRegistry());
  EXPECT_EQ(run(service_.revision(handle_)), 0);
}

TEST_F(HostSessionRegistryServiceTest, sync_writes_a_private_file_and_releases_the_lock) {
  const auto merged = run(service_.sync(handle_, indexWith("0a1b2c3d", 5), kProject, {roleChange("s1", SessionListRole::pinned, 9)}));
  EXPECT_EQ(merged->revision, 1);
  EXPECT_EQ(test::readWholeFile(registryFile()), encodeHostSessionRegistry(*merged));
  EXPECT_EQ(test::permissionBits(registryFile().parent_path()), 0700u);
  EXPECT_EQ(test::permissionBits(registryFile()), 0600u);
  EXPECT_FALSE(fs::exists(lockFolder()));
  EXPECT_EQ(run(service_.revision(handle_)), 1);
  EXPECT_EQ(encodeHostSessionRegistry(*run(service_.read(handle_))), encodeHostSessionRegistry(*merged));
}

TEST_F(HostSessionRegistryServiceTest, a_sync_that_changes_nothing_writes_nothing) {
  run(service_.sync(handle_, indexWith("0a1b2c3d", 5), kProject, {}));
  struct stat before {};
  ASSERT_EQ(::stat(registryFile().c_str(), &before), 0);
  const auto again = run(service_.sync(handle_, indexWith("0a1b2c3d", 5), kProject, {}));
  struct stat after {};
  ASSERT_EQ(::stat(registryFile().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
  EXPECT_EQ(again->revision, 1);
  EXPECT_FALSE(fs::exists(lockFolder()));
}

TEST_F(HostSessionRegistryServiceTest, a_busy_lock_refuses_the_sync_untouched) {
  writeFile(registryFile(), R"({"v":1,"revision":3,"sessions":[],"stars":[]})");
  placeLock(kOtherToken, std::to_string(kHostNow - 10));
  auto error = failureOf(service_.sync(handle_, indexWith("0a1b2c3d", 5), kProject, {}));
  const auto* busy = errorAs<HostSessionRegistryBusyError>(error);
  ASSERT_NE(busy, nullptr) << describeError(error);
  EXPECT_EQ(busy->message(), "Host session registry is busy");
  EXPECT_NE(errorAs<StateError>(error), nullptr);
  EXPECT_EQ(test::readWholeFile(lockFolder() / "token"), kOtherToken);
  EXPECT_EQ(test::readWholeFile(registryFile()), R"({"v":1,"revision":3,"sessions":[],"stars":[]})");
}

TEST_F(HostSessionRegistryServiceTest, stale_locks_are_cleared_and_live_ones_kept) {
  struct Case {
    const char* name;
    std::optional<std::string> at;  // none: the folder has no `at`
    std::string hostNow;
    std::int64_t folderAgeSeconds;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"301 seconds old", std::to_string(kHostNow - 301), std::to_string(kHostNow), 0, true},
      {"300 seconds old", std::to_string(kHostNow - 300), std::to_string(kHostNow), 0, false},
      {"letters count as time 0", "soon", std::to_string(kHostNow), 0, true},
      {"empty counts as time 0", "", std::to_string(kHostNow), 0, true},
      {"no clock removes nothing", "soon", "broken", 0, false},
      {"no `at`, folder 301 seconds old", std::nullopt, std::to_string(kHostNow), 301, true},
      {"no `at`, folder 300 seconds old", std::nullopt, std::to_string(kHostNow), 300, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(lockFolder());
    placeLock(kOtherToken, c.at);
    const auto folderTime = static_cast<time_t>(kHostNow - c.folderAgeSeconds);
    const struct utimbuf times{folderTime, folderTime};
    ASSERT_EQ(::utime(lockFolder().c_str(), &times), 0);
    setHostNow(c.hostNow);
    EXPECT_EQ(acquire(kMyToken), c.taken ? "VCREG_LOCKED" : "VCREG_BUSY");
    EXPECT_EQ(test::readWholeFile(lockFolder() / "token"), c.taken ? kMyToken : kOtherToken);
    if (c.taken) {
      EXPECT_EQ(test::readWholeFile(lockFolder() / "at"), c.hostNow);
    }
  }
}

TEST_F(HostSessionRegistryServiceTest, release_removes_only_its_own_lock) {
  placeLock(kOtherToken, std::to_string(kHostNow));
  run(handle_->run(shCommand(releaseHostSessionRegistryLockCommand(kMyToken))));
  EXPECT_EQ(test::readWholeFile(lockFolder() / "token"), kOtherToken);
  run(handle_->run(shCommand(releaseHostSessionRegistryLockCommand(kOtherToken))));
  EXPECT_FALSE(fs::exists(lockFolder()));
}

TEST_F(HostSessionRegistryServiceTest, reading_checks_size_encoding_and_form) {
  writeFile(registryFile(), "not a registry");
  EXPECT_EQ(run(service_.read(handle_)), emptyHostSessionRegistry());

  writeFile(registryFile(), "{\"v\":1,\"revision\":2,\"stars\":[],\"x\":\"\xff\"}");
  auto error = failureOf(service_.read(handle_));
  EXPECT_NE(errorAs<FormatError>(error), nullptr) << describeError(error);

  { std::ofstream(registryFile(), std::ios::trunc); }
  fs::resize_file(registryFile(), kHostSessionRegistryMaxBytes + 1);
  error = failureOf(service_.read(handle_));
  const auto* tooLarge = errorAs<FileTransferException>(error);
  ASSERT_NE(tooLarge, nullptr) << describeError(error);
  EXPECT_EQ(tooLarge->message(), "File is too large to edit (maximum 67108864 bytes)");
  // The sync gives up before writing and lets the lock go.
  error = failureOf(service_.sync(handle_, indexWith("0a1b2c3d", 5), kProject, {}));
  EXPECT_NE(errorAs<FileTransferException>(error), nullptr) << describeError(error);
  EXPECT_EQ(fs::file_size(registryFile()), static_cast<std::uintmax_t>(kHostSessionRegistryMaxBytes + 1));
  EXPECT_FALSE(fs::exists(lockFolder()));
}

TEST_F(HostSessionRegistryServiceTest, revision_is_looked_for_in_the_first_128_bytes_only) {
  writeFile(registryFile(), R"({"v":1,"revision":42,"sessions":[]})");
  EXPECT_EQ(run(service_.revision(handle_)), 42);
  writeFile(registryFile(), R"({"pad":")" + std::string(130, 'x') + R"(","revision":42})");
  EXPECT_EQ(run(service_.revision(handle_)), std::nullopt);
}

// A link planted where the registry or its folder goes: the sync never writes
// through it, and reads take a link at the file for no registry.
TEST_F(HostSessionRegistryServiceTest, a_planted_symbolic_link_is_never_followed) {
  const fs::path victim = dir_ / "victim.json";
  const std::string victimText = R"({"v":1,"revision":9,"sessions":[],"stars":[]})";
  writeFile(victim, victimText);
  fs::create_directories(registryFile().parent_path());
  fs::create_symlink(victim, registryFile());

  EXPECT_EQ(run(service_.revision(handle_)), 0);
  EXPECT_EQ(run(service_.read(handle_)), emptyHostSessionRegistry());
  const auto merged = run(service_.sync(handle_, indexWith("0a1b2c3d", 5), kProject, {}));
  EXPECT_EQ(merged->revision, 1) << "the link's target was not read as the registry";
  EXPECT_EQ(test::readWholeFile(victim), victimText);
  EXPECT_FALSE(fs::is_symlink(registryFile()));
  EXPECT_EQ(test::readWholeFile(registryFile()), encodeHostSessionRegistry(*merged));
  EXPECT_EQ(test::permissionBits(registryFile()), 0600u);

  // A link to a folder at the registry's path: mv must not move into it.
  const fs::path victimFolder = dir_ / "victim-folder";
  fs::create_directories(victimFolder);
  fs::remove(registryFile());
  fs::create_symlink(victimFolder, registryFile());
  run(service_.sync(handle_, indexWith("0a1b2c3e", 5), kProject, {}));
  EXPECT_TRUE(fs::is_empty(victimFolder));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(registryFile())));
}

TEST_F(HostSessionRegistryServiceTest, a_registry_folder_that_is_a_link_or_in_the_way_is_refused) {
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::permissions(elsewhere, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  fs::create_symlink(elsewhere, registryFile().parent_path());
  auto error = failureOf(service_.sync(handle_, indexWith("0a1b2c3d", 5), kProject, {}));
  EXPECT_NE(errorAs<HostSessionRegistryUnsafeError>(error), nullptr) << describeError(error);
  EXPECT_TRUE(fs::is_empty(elsewhere)) << "neither lock nor registry went through the link";
  EXPECT_EQ(test::permissionBits(elsewhere), 0750u);

  fs::remove(registryFile().parent_path());
  fs::create_directories(registryFile());
  error = failureOf(service_.sync(handle_, indexWith("0a1b2c3d", 5), kProject, {}));
  EXPECT_NE(errorAs<HostSessionRegistryUnsafeError>(error), nullptr) << describeError(error);
  EXPECT_TRUE(fs::is_empty(registryFile()));
  std::vector<std::string> left;
  for (const auto& item : fs::directory_iterator(registryFile().parent_path())) left.push_back(item.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"session-index-v1.json"}) << "no lock and no temporary file stay behind";
}

// Two devices, each with its own link, change roles of the same project; the
// host's one file ends up with both changes.
TEST_F(HostSessionRegistryServiceTest, role_changes_from_two_devices_meet_in_one_file) {
  const auto laptop = handle_;
  const auto desktop = connect();
  run(service_.sync(laptop, indexWith("0a1b2c3d", 5), kProject,
                    {roleChange("0a1b2c3d", SessionListRole::pinned, 100), roleChange("0a1b2c3e", SessionListRole::starred, 100)}));
  const auto onDesktop = run(service_.sync(desktop, indexWith("0a1b2c3d", 5), kProject,
                                           {roleChange("0a1b2c3e", SessionListRole::followUp, 200)}));
  EXPECT_EQ(onDesktop->revision, 2);

  const auto seenOnLaptop = run(service_.read(laptop));
  EXPECT_EQ(seenOnLaptop->stars.at("agent:claude:0a1b2c3d").listRole, SessionListRole::pinned);
  EXPECT_EQ(seenOnLaptop->stars.at("agent:claude:0a1b2c3e").listRole, SessionListRole::followUp);
  EXPECT_EQ(encodeHostSessionRegistry(*seenOnLaptop), test::readWholeFile(registryFile()));
  EXPECT_EQ(run(service_.revision(laptop)), 2);
}

}  // namespace
}  // namespace vessa
