#include "state/host_setup/host_home.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "../agent_cli/sshd_hosts_fixture.h"

namespace vessa {
namespace {

class HostHomeTest : public test::SshdHostsFixture {
 protected:
  std::optional<std::string> home(const std::string& hostId) {
    auto keep = real_->listen(hostHomeProvider(hostId), [](const auto&, const auto&) {});
    return await(real_->read(hostHomeProvider(hostId).future()), minutes(2));
  }
};

TEST_F(HostHomeTest, a_home_read_once_is_kept_and_an_unreachable_host_has_none) {
  auto& box = addHost("box");
  addHost("down").stop();

  EXPECT_EQ(home("box"), box.home().string());
  const auto sessions = box.sessionsStarted();
  runUntilIdle();
  EXPECT_EQ(home("box"), box.home().string());
  EXPECT_EQ(box.sessionsStarted(), sessions) << "kept alive: the host is not asked again";

  EXPECT_EQ(home("down"), std::nullopt);
  EXPECT_EQ(home("never-configured"), std::nullopt);
}

TEST_F(HostHomeTest, this_computer_reports_the_home_of_this_process) {
  const char* own = std::getenv("HOME");
  if (own == nullptr || own[0] != '/') GTEST_SKIP() << "this process has no absolute HOME";
  const HostConfig here{.id = "here", .name = "Here", .transport = HostTransport::local};
  run(container_->read(databaseProvider)->upsertSshHost(here));
  EXPECT_EQ(home("here"), std::string(own)) << "read over the local link, like any host";
}

}  // namespace
}  // namespace vessa
