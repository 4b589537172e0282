/*
 * Tests how reads of a host's session registry are cached, checked and shared, over an sshd
 * session. The fixture wraps the host handle so that each command run and each file opened through
 * it raises hostCommands_; the tests compare that count around a load to tell a cached answer from
 * one that asked the host. The cache's age is moved by advance, not by waiting.
 */
#include "state/session_list/host_session_registry_loads.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/provider_container.h"
#include "support/file_helpers.h"
#include "support/intercepting_link.h"
#include "support/sshd_session.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

const std::string kProject = "/work/app";

std::string registryText(std::int64_t revision) {
  return R"({"v":1,"revision":)" + std::to_string(revision) + R"(,"sessions":[],"stars":[]})";
}

// An index of one session, enough for a sync to have something to write.
SessionIndexPtr indexWith(const std::string& id) {
  auto index = std::make_shared<SessionIndex>();
  AgentSessionRef ref;
  ref.id = id;
  ref.filePath = "/h/" + id + ".jsonl";
  index->entries.put(ref.indexKey(),
                     std::make_shared<const SessionIndexEntry>(SessionIndexEntry{.ref = ref, .mtimeMs = 5}));
  return index;
}

// A host's registry file behind a link that counts what reaches the host.
class HostSessionRegistryLoadsTest : public test::SshdSessionTest {
 protected:
  void SetUp() override {
    SshdSessionTest::SetUp();
    // A skip in the base SetUp returns from that method alone, so it is checked here before
    // handle_ is used.
    if (IsSkipped()) return;
    counted_ = std::make_shared<test::InterceptingHandle>(handle_);
    counted_->beforeRun = [this](const std::string&) { ++hostCommands_; };
    counted_->beforeOpen = [this](const std::string&) { ++hostCommands_; };
  }
  void writeRegistry(const std::string& text) {
    // The directory may not exist yet in this home, and trunc drops an older, possibly longer
    // text.
    fs::create_directories(registryFile().parent_path());
    std::ofstream(registryFile(), std::ios::binary | std::ios::trunc) << text;
  }
  fs::path registryFile() const { return sshd_->home() / ".vessalink/session-index-v1.json"; }
  HostSessionRegistryPtr load(const std::string& hostId = "h1") {
    return await(loads_->load(counted_, hostId));
  }

  ProviderContainer container_;
  // Read from container_, so it must stay declared after it: members are initialized in order of
  // declaration.
  std::shared_ptr<HostSessionRegistryLoads> loads_ = container_.read(hostSessionRegistryLoadsProvider);
  std::shared_ptr<test::InterceptingHandle> counted_;
  int hostCommands_ = 0;
};

TEST_F(HostSessionRegistryLoadsTest, a_read_is_reused_for_nine_seconds_then_checked_by_its_revision) {
  writeRegistry(registryText(3));
  const HostSessionRegistryPtr first = load();
  EXPECT_EQ(first->revision, 3);
  const int firstRead = hostCommands_;
  EXPECT_GT(firstRead, 0);

  advance(seconds(8));
  // Compares pointers: the same registry object comes back, not an equal copy.
  EXPECT_EQ(load(), first);
  EXPECT_EQ(hostCommands_, firstRead) << "within 9 s the host is not asked";

  // 8 + 1 seconds make the nine after which the host is asked again.
  advance(seconds(1));
  EXPECT_EQ(load(), first) << "an unchanged revision keeps the registry read before";
  EXPECT_EQ(hostCommands_, firstRead + 1) << "only the revision is read";

  writeRegistry(registryText(4));
  advance(seconds(9));
  EXPECT_EQ(load()->revision, 4);
  EXPECT_EQ(load("h2")->revision, 4) << "each host keeps its own read";
}

TEST_F(HostSessionRegistryLoadsTest, loads_of_one_host_run_one_at_a_time_and_share_the_first_read) {
  writeRegistry(registryText(7));
  // Both are started before either is awaited, so the two loads overlap.
  auto first = loads_->load(counted_, "h1");
  auto second = loads_->load(counted_, "h1");
  EXPECT_EQ(await(second), await(first));
  const int oneRead = hostCommands_;
  load("h1");
  EXPECT_EQ(hostCommands_, oneRead);
}

// No registry file is written first, so the sync starts from nothing and ends at revision 1.
TEST_F(HostSessionRegistryLoadsTest, a_sync_writes_the_project_and_its_result_serves_the_next_load) {
  const HostSessionRegistryPtr synced = await(loads_->sync(counted_, "h1", indexWith("0a1b2c3d"), kProject));
  EXPECT_EQ(synced->revision, 1);
  EXPECT_EQ(synced->sessions.size(), 1u);
  EXPECT_EQ(test::readWholeFile(registryFile()), encodeHostSessionRegistry(*synced));
  const int afterSync = hostCommands_;
  EXPECT_EQ(load(), synced);
  EXPECT_EQ(hostCommands_, afterSync);
}

}  // namespace
}  // namespace vessa
