#include "state/agent_control/hook_approval.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "core/text/json.h"
#include "state/diagnostics/client_events.h"
#include "support/file_helpers.h"
#include "../agent_cli/sshd_hosts_fixture.h"
#include "recorded_client_events.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

using test::RecordedClientEvents;

class HookApprovalTest : public test::SshdHostsFixture {
 protected:
  void SetUp() override {
    runOverrides_.push_back(clientEventsProvider.overrideWithValue(events_));
    SshdHostsFixture::SetUp();
  }

  bool answer(bool allow, const std::string& hostId, const std::string& requestId) {
    return await(answerHookApproval(*real_, allow, hostId, requestId).start());
  }

  std::shared_ptr<RecordedClientEvents> events_ = std::make_shared<RecordedClientEvents>();
};

TEST_F(HookApprovalTest, answers_only_over_a_live_link_and_only_ids_the_hook_makes) {
  auto& box = addHost("box");
  addHost("gone").stop();
  EXPECT_FALSE(answer(true, "gone", "req-1")) << "answered without a link";
  handleOf("box");
  EXPECT_FALSE(answer(false, "box", "../x"));
  EXPECT_FALSE(answer(false, "box", "abc.123"));
  EXPECT_FALSE(fs::exists(box.home() / ".vessalink")) << "a refused id reached the host";
  EXPECT_TRUE(events_->logged.empty());

  EXPECT_TRUE(answer(true, "box", "req-1"));
  EXPECT_EQ(test::readWholeFile(box.home() / ".vessalink/prompts/answers/req-1.json"),
            R"({"requestId":"req-1","behavior":"allow"})");
  using Logged = std::vector<std::pair<std::string, Json>>;
  EXPECT_EQ(events_->logged, (Logged{{"core_action", Json{{"kind", "approval"}}}}));
}

TEST_F(HookApprovalTest, an_answer_the_host_does_not_confirm_is_not_logged) {
  auto& box = addHost("box");
  handleOf("box");
  const auto answers = box.home() / ".vessalink/prompts/answers";
  fs::create_directories(answers.parent_path());
  std::ofstream(answers) << "not a folder";
  EXPECT_FALSE(answer(true, "box", "req-1"));
  EXPECT_TRUE(events_->logged.empty());
}

}  // namespace
}  // namespace vessa
