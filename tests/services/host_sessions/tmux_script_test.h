#pragma once

#include <unistd.h>

#include <string>

#include "core/io/sh_command.h"
#include "services/host_sessions/tmux_host_test.h"

namespace vessa::test {

// A TmuxHostTest that runs host scripts as the application does and sets up
// the sessions they look at.
class TmuxScriptTest : public TmuxHostTest {
 protected:
  std::string runScript(const std::string& script) { return run(handle().run(shCommand(script))); }

  // A login shell whose prompt has been drawn.
  void idleShell(const std::string& name) {
    tmux().newSession(name);
    ASSERT_TRUE(tmux().waitForPane("=" + name + ":", [](const std::string& text) { return !text.empty(); }));
  }
  // A login shell running a program in the foreground, as a pane that
  // hosts an agent does.
  void busyShell(const std::string& name) {
    idleShell(name);
    tmux().tmuxOrThrow({"send-keys", "-t", "=" + name + ":", "sleep 600", "Enter"});
    ASSERT_TRUE(waitForPaneCommand(name, "sleep"));
  }
  bool waitForPaneCommand(const std::string& name, const std::string& command) {
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (tmux().tmux({"display-message", "-p", "-t", "=" + name + ":", "#{pane_current_command}"}).output ==
          command + "\n") {
        return true;
      }
      usleep(50000);
    }
    return false;
  }
};

}  // namespace vessa::test
