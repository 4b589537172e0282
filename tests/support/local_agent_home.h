#pragma once

#include <filesystem>

#include "services/local_host/local_login_environment.h"
#include "support/private_keyring.h"

namespace vessa::test {

// This computer's commands, through the local handle, run with `home` as
// HOME, /bin/sh as the shell and none of the agent CLIs' own variables,
// whatever the machine running the tests has set.
class LocalAgentHome {
 public:
  explicit LocalAgentHome(const std::filesystem::path& home) {
    environment_.set("HOME", home.string());
    environment_.set("SHELL", "/bin/sh");
    for (const char* name : {"CLAUDE_CONFIG_DIR", "CODEX_HOME", "GROK_HOME", "AGY_ROOT", "PI_CODING_AGENT_DIR",
                             "PI_CODING_AGENT_SESSION_DIR"}) {
      environment_.set(name, std::nullopt);
    }
    LocalLoginEnvironment::shared().forget();
  }
  ~LocalAgentHome() { LocalLoginEnvironment::shared().forget(); }
  LocalAgentHome(const LocalAgentHome&) = delete;
  LocalAgentHome& operator=(const LocalAgentHome&) = delete;

 private:
  ScopedEnvironment environment_;
};

}  // namespace vessa::test
