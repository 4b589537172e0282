#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/text/base64.h"
#include "core/text/json.h"
#include "core/io/shell_quote.h"
#include "services/agent_control/hook_approval_answer_writer.h"
#include "support/file_helpers.h"
#include "support/loop_test.h"
#include "support/sshd_session.h"
#include "support/temp_dir.h"
#include "support/tmux_fixture.h"
#include "test_paths.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// The hook scripts as the application ships them, run by tmux in a private
// server the way an agent inside a tmux session runs its hooks.
class HookScriptsTest : public test::LoopTest {
 protected:
  void SetUp() override {
    if (!test::TmuxFixture::available()) GTEST_SKIP() << "tmux is not installed";
    tmux_ = std::make_unique<test::TmuxFixture>();
    fs::create_directories(scripts());
  }

  fs::path scripts() const { return tmux_->home() / "scripts"; }

  fs::path unpack(const std::string& asset, const std::string& name, const std::string& firstLine = "") {
    auto text = test::readWholeFile(fs::path(VESSA_TESTS_DIR) / "../assets/hooks" / asset);
    std::string compact;
    for (char c : text) {
      if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
    }
    auto path = scripts() / name;
    { std::ofstream(path, std::ios::binary) << firstLine << base64Decode(compact).value(); }
    ::chmod(path.c_str(), 0700);
    return path;
  }

  // Runs `interpreter script` with the event on standard input inside the
  // tmux session `session`, leaving its output in `output` once done.
  void runHook(const std::string& session, const std::string& command, const std::string& event,
               const fs::path& output) {
    auto input = scripts() / (session + ".json");
    { std::ofstream(input) << event; }
    tmux_->newSession(session, command + " < " + shellQuote(input.string()) + " > " + shellQuote(output.string()) +
                                   "; touch " + shellQuote(output.string() + ".done") + "; sleep 30");
  }

  bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(10)) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
  }

  static std::string realTmux() {
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= path.size();) {
      const auto end = std::min(path.find(':', start), path.size());
      const fs::path candidate = fs::path(path.substr(start, end - start)) / "tmux";
      if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
      start = end + 1;
    }
    return "tmux";
  }

  std::unique_ptr<test::TmuxFixture> tmux_;
};

TEST_F(HookScriptsTest, session_bind_records_the_claude_session_on_its_tmux_session) {
  auto script = unpack("session_bind_hook.b64", "session_bind.sh");
  const fs::path out = scripts() / "bind.out";
  runHook("vc-claude", "sh " + shellQuote(script.string()),
          R"({"session_id":"0d5c2f3a-1111-4222-8333-444455556666","transcript_path":"/home/u/.claude/projects/-w/0d5c2f3a.jsonl",)"
          R"( "cwd":"/w", "hook_event_name":"SessionStart","source":"startup"})",
          out);
  ASSERT_TRUE(waitFor([&] { return fs::exists(out.string() + ".done"); }));
  EXPECT_EQ(tmux_->sessionOption("vc-claude", "@vessa_session_id"), "0d5c2f3a-1111-4222-8333-444455556666");
  EXPECT_EQ(tmux_->sessionOption("vc-claude", "@vessa_agent"), "claude") << "routing reads a binding by its agent";
  EXPECT_EQ(tmux_->sessionOption("vc-claude", "@vessa_transcript_path"), "/home/u/.claude/projects/-w/0d5c2f3a.jsonl");

  runHook("vc-compact", "sh " + shellQuote(script.string()),
          R"({"session_id":"s2","transcript_path":"/t/s2.jsonl","hook_event_name":"PreCompact","trigger":"manual"})",
          scripts() / "compact.out");
  ASSERT_TRUE(waitFor([&] { return fs::exists(scripts() / "compact.out.done"); }));
  auto compact = tmux_->sessionOption("vc-compact", "@vessa_compact").value_or("");
  EXPECT_EQ(compact.rfind("manual ", 0), 0u) << compact;
}

TEST_F(HookScriptsTest, codex_approval_waits_for_the_answer_file_and_hands_back_its_decision) {
  if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
  auto script = unpack("codex_approval_hook.b64", "codex_approval.py");
  const fs::path out = scripts() / "approval.out";
  const auto prompts = tmux_->home() / ".vessalink/prompts";
  runHook("vc-codex",
          "umask 022; HOME=" + shellQuote(tmux_->home().string()) + " python3 " + shellQuote(script.string()),
          R"({"session_id":"019a-sess","request_id":"req_1-a","tool_name":"shell","tool_input":{"command":"ls -la"},)"
          R"("hook_event_name":"PermissionRequest"})",
          out);
  const auto request = prompts / "codex-019a-sess__req_1-a.json";
  ASSERT_TRUE(waitFor([&] { return fs::exists(request); })) << "no request file";
  auto pending = parseJson(test::readWholeFile(request));
  EXPECT_EQ(pending["v"], 1);
  EXPECT_EQ(pending["kind"], "approval");
  EXPECT_EQ(pending["requestId"], "req_1-a");
  EXPECT_EQ(pending["tool"], "shell");
  EXPECT_EQ(pending["toolInput"]["command"], "ls -la");
  EXPECT_EQ(test::permissionBits(request), 0600u);
  EXPECT_EQ(test::permissionBits(prompts), 0700u) << "the folder above the answers one";

  // Answered as the application answers, over SSH to the same home.
  test::TempDir keys;
  test::SshdFixture sshd({.sessionHome = tmux_->home()});
  auto handle = run(test::connectToSshd(sshd, keys.path()));
  EXPECT_TRUE(run(writeHookApprovalAnswer(handle, "req_1-a", false)));
  handle->close();
  ASSERT_TRUE(waitFor([&] { return fs::exists(out.string() + ".done"); }));
  auto decision = parseJson(test::readWholeFile(out));
  EXPECT_EQ(decision["hookSpecificOutput"]["decision"]["behavior"], "deny");
  EXPECT_FALSE(fs::exists(request)) << "the request outlived its answer";
}

TEST_F(HookScriptsTest, hooks_that_leave_prompts_or_streamed_text_keep_their_folders_private) {
  struct Case {
    const char* asset;
    const char* name;
    const char* interpreter;
    const char* event;
    const char* file;
  };
  const Case cases[] = {
      {"prompt_capture_hook.b64", "prompt_capture.py", "python3", "pre",
       ".vessalink/prompts/claude-s1.json"},
      {"message_display_hook.b64", "message_display.sh", "sh", "",
       ".vessalink/stream/claude-s1.jsonl"},
  };
  const std::string event =
      R"({"session_id":"s1","tool_input":{"questions":[{"question":"Go?","options":[{"label":"Yes"}]}]},)"
      R"("message":"hello"})";
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tmux_->home() / ".vessalink");
    const auto script = unpack(c.asset, c.name);
    const fs::path out = scripts() / (std::string(c.name) + ".out");
    runHook("hook-" + std::to_string(round++),
            "umask 022; HOME=" + shellQuote(tmux_->home().string()) + " " + c.interpreter + " " +
                shellQuote(script.string()) + " " + c.event,
            event, out);
    ASSERT_TRUE(waitFor([&] { return fs::exists(out.string() + ".done"); }));
    const fs::path file = tmux_->home() / c.file;
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(test::permissionBits(file.parent_path()), 0700u);
    EXPECT_EQ(test::permissionBits(tmux_->home() / ".vessalink"), 0700u);
  }
}

TEST_F(HookScriptsTest, antigravity_bind_records_model_and_permission) {
  auto script = unpack("antigravity_session_bind_hook.b64", "antigravity_session_bind.py");
  const fs::path out = scripts() / "agy.out";
  // The hook finds tmux through ~/.vessalink/bin first: a tmux there notes
  // the order the options are set in.
  const fs::path order = scripts() / "agy.order";
  const fs::path bin = tmux_->home() / ".vessalink/bin";
  fs::create_directories(bin);
  {
    std::ofstream(bin / "tmux") << "#!/bin/sh\n[ \"$1\" = set-option ] && printf '%s\\n' \"$5\" >> "
                                 << shellQuote(order.string()) << "\nexec " << shellQuote(realTmux()) << " \"$@\"\n";
  }
  ::chmod((bin / "tmux").c_str(), 0700);
  runHook("vc-agy", "python3 " + shellQuote(script.string()),
          R"({"session_id":"ag-1","transcript_path":"/t/ag-1.jsonl","model":"gemini-3-pro",)"
          R"("permission_mode":"auto_edit","hook_event_name":"SessionStart"})",
          out);
  ASSERT_TRUE(waitFor([&] { return fs::exists(out.string() + ".done"); }));
  EXPECT_EQ(tmux_->sessionOption("vc-agy", "@vessa_session_id"), "ag-1");
  EXPECT_EQ(tmux_->sessionOption("vc-agy", "@vessa_transcript_path"), "/t/ag-1.jsonl");
  EXPECT_EQ(tmux_->sessionOption("vc-agy", "@vessa_model"), "gemini-3-pro");
  EXPECT_EQ(tmux_->sessionOption("vc-agy", "@vessa_permission"), "auto_edit");
  // The launcher takes the binding as soon as it sees the id and the path.
  EXPECT_EQ(test::readWholeFile(order),
            "@vessa_model\n@vessa_permission\n@vessa_transcript_path\n@vessa_session_id\n");
}

}  // namespace
}  // namespace vessa
