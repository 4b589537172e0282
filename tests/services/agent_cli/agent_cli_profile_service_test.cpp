#include "services/agent_cli/agent_cli_profile_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "services/files/file_transfer_service.h"
#include "support/file_helpers.h"
#include "support/loop_test.h"
#include "support/sshd_session.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

class AgentCliProfileServiceTest : public test::SshdSessionTest {
 protected:
  fs::path manifest() const { return sshd_->home() / ".vessalink/agent_profiles.json"; }

  AgentCliProfileService service_;
};

TEST_F(AgentCliProfileServiceTest, writes_a_private_manifest_that_reads_back) {
  EXPECT_TRUE(run(service_.read(handle_)).empty());
  const std::vector<AgentCliProfile> profiles = {{"b", AgentCliKind::codex, "Team", "/h/x", true},
                                                 {"a", AgentCliKind::claude, "Work", "/h/c's", false}};
  run(service_.write(handle_, profiles));
  EXPECT_EQ(test::permissionBits(sshd_->home() / ".vessalink"), 0700u);
  EXPECT_EQ(test::permissionBits(manifest()), 0600u);
  EXPECT_EQ(test::readWholeFile(manifest()), encodeAgentCliProfilesManifest(profiles));
  EXPECT_EQ(run(service_.read(handle_)), (std::vector<AgentCliProfile>{profiles[1], profiles[0]}));

  // Replaced by rename: a reader holding the old file keeps the old text.
  std::ifstream before(manifest());
  run(service_.write(handle_, {}));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(before), {}), encodeAgentCliProfilesManifest(profiles));
  EXPECT_EQ(test::readWholeFile(manifest()), R"({"version":1,"profiles":[]})");
  EXPECT_EQ(std::distance(fs::directory_iterator(sshd_->home() / ".vessalink"), fs::directory_iterator()), 1)
      << "a temporary file was left";
}

TEST_F(AgentCliProfileServiceTest, refuses_to_replace_a_symbolic_link) {
  fs::create_directories(sshd_->home() / ".vessalink");
  { std::ofstream(dir_ / "elsewhere") << "mine"; }
  fs::create_symlink(dir_ / "elsewhere", manifest());
  auto error = failureOf(service_.write(handle_, {}));
  EXPECT_NE(errorAs<FileTransferException>(error), nullptr) << describeError(error);
  EXPECT_TRUE(fs::is_symlink(manifest()));
  EXPECT_EQ(test::readWholeFile(dir_ / "elsewhere"), "mine");
}

}  // namespace
}  // namespace vessa
