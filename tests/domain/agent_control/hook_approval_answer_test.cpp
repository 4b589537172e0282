#include "domain/agent_control/hook_approval_answer.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(HookApprovalAnswer, only_ids_the_hook_makes_name_a_file) {
  const std::pair<const char*, bool> cases[] = {
      {"abc-123_x", true}, {"Z", true},      {"", false},   {"abc.123", false}, {"../x", false},
      {"a/b", false},      {"a b", false},   {"x'y", false}, {"a\nb", false},   {"é", false},
  };
  for (const auto& [id, accepted] : cases) EXPECT_EQ(isHookRequestId(id), accepted) << id;
}

TEST(HookApprovalAnswer, the_answer_names_its_request_then_the_behaviour) {
  EXPECT_EQ(hookApprovalAnswerJson("abc", true), R"({"requestId":"abc","behavior":"allow"})");
  EXPECT_EQ(hookApprovalAnswerJson("abc", false), R"({"requestId":"abc","behavior":"deny"})");
}

}  // namespace
}  // namespace vessa
