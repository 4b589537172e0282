#include "state/agent_control/hook_approval.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/file_helpers.h"
#include "../agent_cli/sshd_hosts_fixture.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

using HookApprovalTest = test::SshdHostsFixture;

TEST_F(HookApprovalTest, answers_only_over_a_live_link_and_only_ids_the_hook_makes) {
  auto& box = addHost("box");
  auto& idle = addHost("idle");
  auto answer = [&](bool allow, const std::string& hostId, const std::string& requestId) {
    return await(answerHookApproval(*real_, allow, hostId, requestId).start());
  };
  EXPECT_FALSE(answer(true, "box", "req-1")) << "answered before the host was connected";
  handleOf("box");
  EXPECT_TRUE(answer(true, "box", "req-1"));
  EXPECT_EQ(test::readWholeFile(box.home() / ".vessalink/prompts/answers/req-1.json"),
            R"({"requestId":"req-1","behavior":"allow"})");
  EXPECT_FALSE(answer(false, "box", "../x"));
  EXPECT_FALSE(answer(false, "idle", "req-2"));
  EXPECT_FALSE(fs::exists(idle.home() / ".vessalink"));
}

}  // namespace
}  // namespace vessa
