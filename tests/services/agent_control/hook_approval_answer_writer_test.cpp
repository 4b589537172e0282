/*
 * Each test writes answers through a real SSH session into the private home of a test sshd, then
 * looks at that home directly on disk. The boolean result and the files left behind are compared,
 * so an answer that never landed cannot pass as sent.
 */
#include "services/agent_control/hook_approval_answer_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/file_helpers.h"
#include "support/loop_test.h"
#include "support/sshd_session.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

class HookApprovalAnswerWriterTest : public test::SshdSessionTest {
 protected:
  fs::path answers() const { return sshd_->home() / ".vessalink/prompts/answers"; }

};

TEST_F(HookApprovalAnswerWriterTest, leaves_a_private_answer_under_the_request_id) {
  EXPECT_TRUE(run(writeHookApprovalAnswer(handle_, "abc", true)));
  EXPECT_EQ(test::readWholeFile(answers() / "abc.json"), R"({"requestId":"abc","behavior":"allow"})");
  EXPECT_EQ(test::permissionBits(answers()), 0700u);
  EXPECT_EQ(test::permissionBits(answers() / "abc.json"), 0600u);

  EXPECT_TRUE(run(writeHookApprovalAnswer(handle_, "abc-123_x", false)));
  EXPECT_EQ(test::readWholeFile(answers() / "abc-123_x.json"), R"({"requestId":"abc-123_x","behavior":"deny"})");
  // Both answers are still there and nothing else is, so the second write neither replaced nor
  // removed the first.
  EXPECT_EQ(std::distance(fs::directory_iterator(answers()), fs::directory_iterator()), 2)
      << "a temporary file was left";
}

TEST_F(HookApprovalAnswerWriterTest, an_id_the_hook_cannot_make_runs_nothing) {
  for (const char* id : {"abc.123", "../x", "", "a b", "x'y"}) {
    EXPECT_FALSE(run(writeHookApprovalAnswer(handle_, id, true))) << id;
  }
  // The top folder is checked, not only the answers folder, so even a directory made for a refused
  // id would show.
  EXPECT_FALSE(fs::exists(sshd_->home() / ".vessalink")) << "a refused id reached the host";
}

TEST_F(HookApprovalAnswerWriterTest, an_unwritable_answers_folder_is_not_reported_as_answered) {
  // A plain file takes the folder's place. The braces close the stream, so the file is complete
  // before the writer runs.
  fs::create_directories(answers().parent_path());
  { std::ofstream(answers()) << "not a folder"; }
  EXPECT_FALSE(run(writeHookApprovalAnswer(handle_, "abc", true)));
}

}  // namespace
}  // namespace vessa
