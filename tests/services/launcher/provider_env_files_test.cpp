#include "services/launcher/provider_env_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/base/errors.h"
#include "core/io/sh_command.h"
#include "services/ssh/ssh_handle.h"
#include "support/file_helpers.h"
#include "support/sshd_session.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

constexpr const char* kQuotedKey = "sk-it's\"$(touch pwned)`x`";

class ProviderEnvFilesTest : public test::SshdSessionTest {
 protected:
  fs::path home() const { return sshd_->home(); }
  void write(const fs::path& relative, const std::string& content, fs::perms mode = fs::perms::owner_all) {
    fs::create_directories((home() / relative).parent_path());
    std::ofstream(home() / relative) << content;
    fs::permissions(home() / relative, mode);
  }
  // What the agent's launch line sees after sourcing the file.
  std::string sourced(const std::string& file, const std::string& variable) {
    return run(handle_->run(shCommand(". \"$HOME/" + file + "\"; printf '%s' \"$" + variable + "\"")));
  }
};

TEST_F(ProviderEnvFilesTest, a_key_with_quotes_is_written_intact_into_a_private_file_and_read_back_by_the_launch) {
  run(writeZaiEnvFile(handle_, kQuotedKey, "https://api.z.ai/api/anthropic"));
  EXPECT_EQ(sourced(".claude/vessalink/zai.env", "ANTHROPIC_AUTH_TOKEN"), kQuotedKey);
  EXPECT_EQ(sourced(".claude/vessalink/zai.env", "ANTHROPIC_BASE_URL"), "https://api.z.ai/api/anthropic");
  EXPECT_EQ(test::permissionBits(home() / ".claude/vessalink/zai.env"), 0600u);
  EXPECT_FALSE(fs::exists(home() / "pwned")) << "the key was run as a command";

  run(writeDeepseekEnvFile(handle_, kQuotedKey));
  run(writeDeepseekEnvFile(handle_, "sk-second"));
  EXPECT_EQ(sourced(".codex/vessalink/deepseek.env", "DEEPSEEK_API_KEY"), "sk-second") << "a new key replaces the old";
  EXPECT_EQ(test::permissionBits(home() / ".codex/vessalink/deepseek.env"), 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(home() / ".codex/vessalink"), fs::directory_iterator()), 1)
      << "a temporary file was left";

  EXPECT_EQ(run(probeDeepseekEnvFiles(handle_)), (DeepseekEnvFiles{true, false}));
  run(writeDeepseekModelsFile(handle_, "{\"models\":[]}\n"));
  EXPECT_EQ(test::readWholeFile(home() / ".codex/vessalink/models.json"), "{\"models\":[]}\n");
  EXPECT_EQ(run(probeDeepseekEnvFiles(handle_)), (DeepseekEnvFiles{true, true}));
}

TEST_F(ProviderEnvFilesTest, a_write_that_cannot_land_fails_and_names_no_key) {
  write(".claude/vessalink", "a file where the folder belongs", fs::perms::owner_read | fs::perms::owner_write);
  try {
    run(writeZaiEnvFile(handle_, "sk-secret-value", "https://api.z.ai/api/anthropic"));
    FAIL() << "the write was reported as done";
  } catch (const StateError& error) {
    EXPECT_EQ(std::string(error.what()).find("sk-secret"), std::string::npos);
  }
}

TEST_F(ProviderEnvFilesTest, an_older_zai_file_is_moved_once_and_never_over_a_current_one) {
  EXPECT_FALSE(run(probeZaiEnvFile(handle_)));
  write(".claude/vessacode/zai.env", "export ANTHROPIC_AUTH_TOKEN=old\n");
  EXPECT_TRUE(run(probeZaiEnvFile(handle_)));
  EXPECT_EQ(test::permissionBits(home() / ".claude/vessalink/zai.env"), 0600u);
  EXPECT_FALSE(fs::exists(home() / ".claude/vessacode")) << "the emptied old folder stays";
  EXPECT_TRUE(run(probeZaiEnvFile(handle_)));

  write(".claude/vessacode/zai.env", "export ANTHROPIC_AUTH_TOKEN=older\n");
  EXPECT_TRUE(run(probeZaiEnvFile(handle_)));
  EXPECT_EQ(sourced(".claude/vessalink/zai.env", "ANTHROPIC_AUTH_TOKEN"), "old");
  EXPECT_TRUE(fs::exists(home() / ".claude/vessacode/zai.env")) << "the old file is left alone";
}

TEST_F(ProviderEnvFilesTest, the_pi_probe_finds_each_cli_where_its_installer_puts_it) {
  EXPECT_EQ(run(probePiFlavors(handle_)), PiFlavors{});
  write(".bun/bin/omp", "#!/bin/sh\n");
  EXPECT_EQ(run(probePiFlavors(handle_)), PiFlavors{PiFlavor::omp});
  write(".local/bin/pi", "#!/bin/sh\n");
  EXPECT_EQ(run(probePiFlavors(handle_)), (PiFlavors{PiFlavor::pi, PiFlavor::omp}));
}

}  // namespace
}  // namespace vessa
