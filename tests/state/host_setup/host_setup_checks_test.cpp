#include "state/host_setup/host_setup_checks.h"

#include <gtest/gtest.h>

#include <vector>

namespace vessa {
namespace {

TEST(HostChecksReady, needs_remote_login_and_the_first_tmux_check_to_pass) {
  using Status = SetupCheckStatus;
  struct Case {
    const char* name;
    std::vector<SetupCheck> checks;
    bool ready;
  };
  const std::vector<Case> cases = {
      {"both pass", {{"tmux", Status::pass}, {"remoteLogin", Status::pass}}, true},
      {"tmux fails", {{"remoteLogin", Status::pass}, {"tmux", Status::fail}}, false},
      {"login not checked yet", {{"remoteLogin", Status::unknown}, {"tmux", Status::pass}}, false},
      {"no tmux check", {{"remoteLogin", Status::pass}, {"autostart", Status::pass}}, false},
      {"a later tmux check passes", {{"remoteLogin", Status::pass}, {"tmux", Status::fail}, {"tmux", Status::pass}},
       false},
      {"no checks", {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(hostChecksReady(HostSetupChecks{c.checks}), c.ready) << c.name;
}

}  // namespace
}  // namespace vessa
