#include "services/host_sessions/session_rename.h"

#include <gtest/gtest.h>

#include "core/base/errors.h"
#include "support/codex_app_server_stand_in.h"
#include "support/codex_home_fixture.h"
#include "support/file_helpers.h"
#include "support/host_script_harness.h"
#include "support/sshd_session.h"

namespace vessa {
namespace {

constexpr long long kMtime = 1772366400;
const std::string kId = "0a1b2c3d-0000-4000-8000-00000000000a";

// The sshd session's home is a fake agent host, so the fixture files and
// the Codex stand-in in ~/.vessalink/bin are what the rename finds.
class SessionRenameOverSsh : public test::LoopTest {
 protected:
  void SetUp() override {
    if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
    if (test::findHostTool("python3").empty() || test::findHostTool("sqlite3").empty()) {
      GTEST_SKIP() << "python3 or sqlite3 is not installed";
    }
    host_ = std::make_unique<test::FakeAgentHost>(dir_.path());
    sshd_ = std::make_unique<test::SshdFixture>(test::SshdOptions{.sessionHome = host_->home()});
    handle_ = run(test::connectToSshd(*sshd_, dir_.path()));
  }
  void TearDown() override {
    if (handle_) handle_->close();
  }

  static AgentSessionRef sessionRef(AgentKind agent, std::string path) {
    AgentSessionRef ref;
    ref.agent = agent;
    ref.id = kId;
    ref.filePath = std::move(path);
    return ref;
  }

  test::TempDir dir_;
  std::unique_ptr<test::FakeAgentHost> host_;
  std::unique_ptr<test::SshdFixture> sshd_;
  std::shared_ptr<SshHandle> handle_;
};

TEST_F(SessionRenameOverSsh, a_claude_transcript_gains_its_title_line) {
  const auto path = host_->writeFile(".claude/projects/-p/" + kId + ".jsonl", "{\"type\":\"user\"}\n", kMtime);
  EXPECT_EQ(run(renameNativeSession(handle_, sessionRef(AgentKind::claude, path.string()), " Sync rework ")),
            "Sync rework");
  EXPECT_EQ(test::readWholeFile(path), "{\"type\":\"user\"}\n\n{\"type\":\"custom-title\",\"customTitle\":\"Sync rework\","
                        "\"sessionId\":\"" + kId + "\"}\n");
}

TEST_F(SessionRenameOverSsh, a_codex_thread_is_renamed_by_its_app_server) {
  test::installCodexAppServerStandIn(host_->home() / ".vessalink/bin");
  test::writeCodexHome(*host_, {{kId, "/p", "cli", "Old name", "Old title", 1000}}, true, kMtime);
  std::string rollout;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(host_->home() / ".codex/sessions")) {
    if (entry.is_regular_file()) rollout = entry.path().string();
  }
  EXPECT_EQ(run(renameNativeSession(handle_, sessionRef(AgentKind::codex, rollout), "Port the parser")),
            "Port the parser");

  // A file that is not the thread's rollout: the host's refusal reaches the caller.
  const auto unknown = host_->writeFile(".codex/sessions/2026/03/02/" + kId + ".jsonl", "{}\n", kMtime);
  const auto failure = failureOf(renameNativeSession(handle_, sessionRef(AgentKind::codex, unknown.string()), "X"));
  ASSERT_TRUE(failure);
  try {
    std::rethrow_exception(failure);
  } catch (const StateError& error) {
    EXPECT_EQ(error.message(), "Codex session identity changed. Refresh and retry.");
  }
}

}  // namespace
}  // namespace vessa
