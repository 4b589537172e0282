#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/text/json.h"
#include "core/text/uuid.h"
#include "support/fake_agent.h"
#include "support/fake_agent_sessions.h"
#include "support/real_time_run.h"
#include "support/tmux_fixture.h"
#include "../agent_cli/sshd_hosts_fixture.h"

namespace vessa::test {

// A host "box" served by sshd over a private tmux server, whose `claude` is
// the fake agent, and one Claude session of it.
class FakeAgentHostFixture : public SshdHostsFixture {
 protected:
  // Host probes look at every process of this user: a session id of its own
  // keeps tests that run side by side from finding each other's agents.
  const std::string kSessionId = uuidV4();

  void SetUp() override {
    if (!TmuxFixture::available()) GTEST_SKIP() << "tmux is not installed";
    tmux_ = std::make_unique<TmuxFixture>();
    SshdHostsFixture::SetUp();
    if (IsSkipped()) return;
    addHost("box", SshdOptions{.sessionHome = tmux_->home(), .tmuxTmpDir = tmux_->tmuxTmpDir()});
    auto bin = tmux_->home() / ".vessalink/bin";
    std::filesystem::create_directories(bin);
    std::filesystem::create_symlink(fakeAgentBinary(), bin / "claude");
    std::filesystem::create_directories(transcriptPath().parent_path());
    session_.agent = AgentKind::claude;
    session_.id = kSessionId;
    session_.filePath = transcriptPath().string();
    handleOf("box");
  }
  void TearDown() override {
    endHolders();
    SshdHostsFixture::TearDown();
    tmux_.reset();
  }

  std::filesystem::path transcriptPath() const {
    return tmux_->home() / ".claude/projects/-w" / (std::string(kSessionId) + ".jsonl");
  }
  // What the fake agent records of each start in the pane.
  std::filesystem::path agentLog() const { return tmux_->home() / "fake-claude.jsonl"; }
  std::string tmuxName() const { return "vc-" + std::string(kSessionId).substr(0, 8); }

  // The argument lists of every start of `program`, in order.
  std::vector<std::vector<std::string>> startsOf(const std::string& program) const {
    return fakeAgentStarts(tmux_->home(), program);
  }
  // Those of the Claude agent with "--resume".
  std::vector<std::vector<std::string>> resumeStarts() const {
    auto starts = startsOf("claude");
    std::erase_if(starts, [](const auto& args) { return args.empty() || args[0] != "--resume"; });
    return starts;
  }

  // A session of `agent` with an id of its own whose CLI is `program`.
  AgentSessionRef sessionOf(AgentKind agent, const std::string& program) {
    return fakeAgentSession(tmux_->home(), agent, program);
  }

  // The screen access token of every start, in order; empty for none.
  std::vector<std::string> startTokens() const {
    std::vector<std::string> tokens;
    for (const auto& line : fakeAgentTranscript(agentLog())) {
      auto entry = parseJson(line);
      if (entry.value("type", "") != "start") continue;
      tokens.push_back(entry["session_token"].is_string() ? entry["session_token"].get<std::string>() : "");
    }
    return tokens;
  }

  // Holds the virtual clock until the host has done `condition` in real
  // time: the loop moves no time while work off the loop is outstanding, so
  // the agent gets the seconds it takes to start between two pane checks.
  Future<bool> holdClockUntil(std::function<bool()> condition) { return holdVirtualClockUntil(std::move(condition)); }
  Future<bool> holdClockUntilResumeStarts(std::size_t count) {
    return holdClockUntil([this, count] { return resumeStarts().size() >= count; });
  }

  // A copy of the agent `program` (a link in ~/.vessalink/bin) outside tmux
  // holding `held` (the Claude session's transcript when none) open.
  pid_t startHolder(const std::string& program = "claude", std::optional<std::filesystem::path> held = std::nullopt) {
    auto heldPath = held.value_or(transcriptPath());
    auto file = heldPath.string();
    auto binary = (tmux_->home() / ".vessalink/bin" / program).string();
    std::vector<char*> argv{binary.data(), const_cast<char*>("--hold"), file.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, binary.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    holders_.push_back(pid);
    auto opened = [&] {
      auto fds = std::filesystem::path("/proc") / std::to_string(pid) / "fd";
      std::error_code error;
      for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
        if (std::filesystem::read_symlink(fd.path(), error) == heldPath) return true;
      }
      return false;
    };
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!opened() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pid;
  }
  void endHolders() {
    for (auto pid : holders_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    holders_.clear();
  }
  bool holderEnded(pid_t pid) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) {
        std::erase(holders_, pid);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  std::unique_ptr<TmuxFixture> tmux_;
  AgentSessionRef session_;
  std::vector<pid_t> holders_;
};

}  // namespace vessa::test
