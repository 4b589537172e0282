#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/base64.h"
#include "core/io/shell_quote.h"
#include "domain/discovery/agent_session_ref.h"
#include "services/host_sessions/tmux_script_test.h"
#include "support/command_script.h"
#include "support/intercepting_link.h"

namespace vessa::test {

// Times `needle` occurs in `text`.
inline std::size_t occurrences(std::string_view text, std::string_view needle) {
  std::size_t count = 0;
  for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) ++count;
  return count;
}

// A TmuxScriptTest whose link keeps the script of every command it runs and
// hands each output through `rewrite`, which may change it or throw.
class RuntimeProbeHostTest : public TmuxScriptTest {
 protected:
  void SetUp() override {
    TmuxScriptTest::SetUp();
    if (IsSkipped()) return;
    link_ = std::make_shared<InterceptingHandle>(sharedHandle());
    link_->beforeRun = [this](const std::string& command) { scripts_.push_back(scriptOf(command)); };
    link_->afterRun = [this](const std::string& command, std::string output) {
      return rewrite ? rewrite(scriptOf(command), std::move(output)) : output;
    };
  }

  // Scripts run so far that contain `needle` ("BGAGENTS": machine probes,
  // "capture-pane": captures, "CODEX_TMUX_ADOPT_OK": adoptions).
  std::vector<std::string> scriptsWith(std::string_view needle) const {
    std::vector<std::string> found;
    for (const std::string& script : scripts_) {
      if (script.find(needle) != std::string::npos) found.push_back(script);
    }
    return found;
  }
  std::size_t ran(std::string_view needle) const { return scriptsWith(needle).size(); }

  // A session whose transcript lies in the host's HOME.
  AgentSessionRef sessionRef(const std::string& id, std::optional<std::string> runtimeId = std::nullopt,
                             AgentKind agent = AgentKind::claude) {
    AgentSessionRef ref;
    ref.agent = agent;
    ref.id = id;
    ref.runtimeId = std::move(runtimeId);
    ref.filePath = (home() / (id + ".jsonl")).string();
    return ref;
  }

  // Binds the tmux session to an agent session, as a launch does.
  void bind(const std::string& name, const std::string& agent, const std::string& sessionId,
            const std::optional<std::string>& runtimeId = std::nullopt) {
    const std::string target = "=" + name + ":";
    tmux().tmuxOrThrow({"set-option", "-t", target, "@vessa_managed", "1"});
    tmux().tmuxOrThrow({"set-option", "-t", target, "@vessa_agent", agent});
    tmux().tmuxOrThrow({"set-option", "-t", target, "@vessa_session_id", sessionId});
    if (runtimeId) tmux().tmuxOrThrow({"set-option", "-t", target, "@vessa_runtime_id", *runtimeId});
  }

  // A pane that shows a permission menu, as Claude draws it, and waits.
  void showMenu(const std::string& name) {
    const auto file = home() / "menu.txt";
    if (!std::filesystem::exists(file)) {
      std::ofstream(file) << kMenuQuestion << "\n❯ 1. Yes\n  2. No\n\n"
                          << "Enter to select · ↑/↓ to navigate · Esc to cancel\n";
    }
    tmux().newSession(name, "cat " + shellQuote(file.string()) + "; exec sleep 600");
    ASSERT_TRUE(tmux().waitForPane("=" + name + ":", [](const std::string& text) {
      return text.find("to navigate") != std::string::npos;
    }));
    ASSERT_TRUE(waitForPaneCommand(name, "sleep"));
  }
  static constexpr const char* kMenuQuestion = "Do you want to proceed?";

  std::function<std::string(const std::string& script, std::string output)> rewrite;
  std::shared_ptr<InterceptingHandle> link_;
  std::vector<std::string> scripts_;
};

}  // namespace vessa::test
