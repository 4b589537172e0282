#include "services/agent_cli/hook_installer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/text/base64.h"
#include "core/text/json.h"
#include "support/file_helpers.h"
#include "support/host_script_harness.h"
#include "support/loop_test.h"
#include "support/sshd_session.h"
#include "support/temp_dir.h"
#include "test_paths.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

std::string hookAsset(const std::string& name) {
  return test::readWholeFile(fs::path(VESSA_TESTS_DIR) / "../assets/hooks" / name);
}

void writeText(const fs::path& path, const std::string& text, mode_t mode = 0600) {
  fs::create_directories(path.parent_path());
  { std::ofstream(path, std::ios::binary) << text; }
  ::chmod(path.c_str(), mode);
}

void writeProgram(const fs::path& path, const std::string& script) {
  writeText(path, "#!/bin/sh\n" + script + "\n", 0700);
}

// Hook commands of one event, in order.
std::vector<std::string> commandsOf(const fs::path& settings, const std::string& event) {
  std::vector<std::string> commands;
  auto json = parseJson(test::readWholeFile(settings));
  if (!json.contains("hooks") || !json["hooks"].contains(event)) return commands;
  for (const auto& group : json["hooks"][event]) {
    for (const auto& hook : group["hooks"]) commands.push_back(hook["command"].get<std::string>());
  }
  return commands;
}

bool anyHolds(const std::vector<std::string>& commands, const std::string& marker) {
  return std::any_of(commands.begin(), commands.end(),
                     [&](const std::string& command) { return command.find(marker) != std::string::npos; });
}

class HookInstallerTest : public test::SshdSessionTest {
 protected:
  void SetUp() override {
    SshdSessionTest::SetUp();
    host_ = HookHost{"host-1", handle_};
  }

  fs::path home() const { return sshd_->home(); }
  fs::path settings() const { return home() / ".claude/settings.json"; }
  Task<void> installBinding() { return installClaudeHostIntegration(host_, hookAsset("session_bind_hook.b64")); }
  Task<void> installCapture() {
    return installOnHost(host_, hookAsset("message_display_hook.b64"), hookAsset("prompt_capture_hook.b64"));
  }

  HookHost host_;
};

TEST_F(HookInstallerTest, keeps_the_users_hooks_backs_up_once_and_keeps_the_mode) {
  const std::string user = R"({"model":"opus","hooks":{"SessionStart":[{"hooks":[{"type":"command","command":"mine"}]}]}})";
  writeText(settings(), user, 0640);
  run(installBinding());
  auto first = test::readWholeFile(settings());
  EXPECT_EQ(commandsOf(settings(), "SessionStart").front(), "mine");
  EXPECT_TRUE(anyHolds(commandsOf(settings(), "PreCompact"), "session_bind.sh"));
  EXPECT_EQ(test::permissionBits(settings()), 0640u);
  EXPECT_EQ(test::readWholeFile(home() / ".claude/settings.json.vessalink-bak"), user);
  EXPECT_TRUE(fs::exists(home() / ".vessalink/hooks/session_bind.sh"));
  EXPECT_NE(test::permissionBits(home() / ".vessalink/hooks/session_bind.sh") & 0100, 0u);

  run(installBinding());
  EXPECT_EQ(test::readWholeFile(settings()), first) << "a second install changed the file";
  EXPECT_EQ(test::readWholeFile(home() / ".claude/settings.json.vessalink-bak"), user);
  std::size_t leftovers = 0;
  for (const auto& entry : fs::directory_iterator(home() / ".claude")) {
    leftovers += entry.path().filename().string().find(".tmp.") != std::string::npos;
  }
  EXPECT_EQ(leftovers, 0u);

  run(uninstallFromHost(host_));
  EXPECT_EQ(commandsOf(settings(), "SessionStart"), std::vector<std::string>{"mine"});
  EXPECT_FALSE(parseJson(test::readWholeFile(settings()))["hooks"].contains("PreCompact"));
}

TEST_F(HookInstallerTest, a_new_file_is_private_and_has_no_backup) {
  run(installClaudeHostIntegration(host_, hookAsset("session_bind_hook.b64"), true));
  EXPECT_EQ(test::permissionBits(settings()), 0600u);
  EXPECT_FALSE(fs::exists(home() / ".claude/settings.json.vessalink-bak"));
  EXPECT_EQ(parseJson(test::readWholeFile(settings()))["theme"], "dark");
  EXPECT_EQ(test::readWholeFile(home() / ".claude.json"), R"({"hasCompletedOnboarding":true})");
  EXPECT_EQ(test::permissionBits(home() / ".claude.json"), 0600u);
}

TEST_F(HookInstallerTest, refuses_to_write_through_a_symbolic_link) {
  const std::string outside = R"({"hooks":{}})";
  for (const char* linked : {"settings.json", "settings.json.vessalink-bak"}) {
    SCOPED_TRACE(linked);
    fs::remove_all(home() / ".claude");
    fs::create_directories(home() / ".claude");
    writeText(dir_ / "outside.json", outside);
    if (std::string(linked) == "settings.json") {
      fs::create_symlink(dir_ / "outside.json", settings());
    } else {
      writeText(settings(), "{}");
      fs::create_symlink(dir_ / "outside.json", home() / ".claude" / linked);
    }
    auto before = test::readWholeFile(settings());
    auto error = failureOf(installBinding());
    EXPECT_NE(errorAs<HookInstallError>(error), nullptr) << describeError(error);
    EXPECT_EQ(test::readWholeFile(dir_ / "outside.json"), outside);
    EXPECT_EQ(test::readWholeFile(settings()), before);
  }
}

TEST_F(HookInstallerTest, leaves_a_file_it_cannot_merge_as_it_was) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"{broken", ""}, {"[1,2]", "Claude settings must be a JSON object"}};
  for (const auto& [text, message] : cases) {
    writeText(settings(), text);
    auto error = failureOf(installBinding());
    auto format = errorAs<FormatError>(error);
    ASSERT_NE(format, nullptr) << describeError(error);
    if (!message.empty()) {
      EXPECT_EQ(format->message(), message);
    }
    EXPECT_EQ(test::readWholeFile(settings()), text);
    EXPECT_FALSE(fs::exists(home() / ".claude/settings.json.vessalink-bak"));
  }
}

TEST_F(HookInstallerTest, binding_and_prompt_capture_installed_side_by_side_lose_no_entry) {
  for (int round = 0; round < 100; ++round) {
    if (round % 10 == 0) fs::remove(settings());
    auto binding = installBinding().start();
    auto capture = installCapture().start();
    await(binding);
    await(capture);
    ASSERT_TRUE(anyHolds(commandsOf(settings(), "SessionStart"), "session_bind.sh")) << "round " << round;
    ASSERT_TRUE(anyHolds(commandsOf(settings(), "PreToolUse"), "prompt_capture.py")) << "round " << round;
  }
}

TEST_F(HookInstallerTest, codex_and_antigravity_installs_need_their_cli) {
  EXPECT_FALSE(run(installCodexSessionHookOnHost(host_, hookAsset("codex_session_bind_hook.b64"),
                                                 hookAsset("codex_trust_hook.b64"))));
  EXPECT_FALSE(run(installAntigravitySessionHookOnHost(host_, hookAsset("antigravity_session_bind_hook.b64"))));
  EXPECT_FALSE(fs::exists(home() / ".codex/hooks.json"));
  EXPECT_FALSE(fs::exists(home() / ".vessalink/hooks/codex_session_bind.py"));

  // The agent PATH prefix finds programs in ~/.local/bin.
  writeProgram(home() / ".local/bin/codex", "exit 0");
  writeProgram(home() / ".local/bin/agy", "exit 0");
  const std::string profile = (home() / "codex profile").string();
  EXPECT_TRUE(run(installCodexSessionHookOnHost(host_, hookAsset("codex_session_bind_hook.b64"),
                                                hookAsset("codex_trust_hook.b64"), " " + profile + " ")));
  EXPECT_TRUE(anyHolds(commandsOf(fs::path(profile) / "hooks.json", "SessionStart"), "codex_session_bind.py"));
  EXPECT_NE(test::readWholeFile(fs::path(profile) / "config.toml").find("codex_hooks = true"), std::string::npos)
      << "trust ran against another home";

  EXPECT_TRUE(run(installAntigravitySessionHookOnHost(host_, hookAsset("antigravity_session_bind_hook.b64"))));
  EXPECT_TRUE(parseJson(test::readWholeFile(home() / ".gemini/config/hooks.json")).contains("vessalink"));
}

TEST_F(HookInstallerTest, prompt_capture_refuses_a_host_without_python3_before_writing) {
  // The host's tools are only the usual shell ones; the agent PATH prefix
  // finds no python3 in the places it adds either.
  test::TempDir root;
  test::FakeAgentHost bare(root.path());
  test::SshdFixture sshd({.sessionHome = bare.home(), .path = bare.toolDir().string()});
  auto handle = run(test::connectToSshd(sshd, root.path()));
  writeText(bare.home() / ".claude/settings.json", "{}");
  auto error = failureOf(installOnHost(HookHost{"bare", handle}, hookAsset("message_display_hook.b64"),
                                       hookAsset("prompt_capture_hook.b64")));
  handle->close();
  auto install = errorAs<HookInstallError>(error);
  ASSERT_NE(install, nullptr) << describeError(error);
  EXPECT_EQ(install->message(), "python3 is not available on this host; the input-detection hook requires it");
  EXPECT_EQ(test::readWholeFile(bare.home() / ".claude/settings.json"), "{}");
  EXPECT_FALSE(fs::exists(bare.home() / ".vessalink/hooks"));
}

TEST_F(HookInstallerTest, a_failed_codex_trust_takes_the_entry_out_again) {
  writeProgram(home() / ".local/bin/codex", "exit 0");
  writeText(home() / ".codex/hooks.json", R"({"hooks":{"Stop":[{"hooks":[{"type":"command","command":"mine"}]}]}})");
  auto failingTrust = base64Encode("print('no trust today')\n");
  auto error = failureOf(installCodexApprovalHookOnHost(host_, hookAsset("codex_approval_hook.b64"), failingTrust));
  auto install = errorAs<HookInstallError>(error);
  ASSERT_NE(install, nullptr) << describeError(error);
  EXPECT_EQ(install->message(), "codex hook trust bootstrap failed: no trust today");
  EXPECT_EQ(test::readWholeFile(home() / ".codex/hooks.json"),
            R"({"hooks":{"Stop":[{"hooks":[{"type":"command","command":"mine"}]}]}})");

  auto notBase64 = failureOf(installCodexApprovalHookOnHost(host_, "not base64!", failingTrust));
  EXPECT_NE(errorAs<FormatError>(notBase64), nullptr) << describeError(notBase64);
}

}  // namespace
}  // namespace vessa
