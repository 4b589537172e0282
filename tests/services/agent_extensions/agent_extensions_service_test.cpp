/*
 * The tests plant skill files in the private home of a test sshd and ask the service, over that
 * SSH session, which extensions it finds. The answers are compared by name, first for the home
 * alone, then with a project folder added, and last over a closed link.
 */
#include "services/agent_extensions/agent_extensions_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "services/ssh/ssh_handle.h"
#include "support/loop_test.h"
#include "support/sshd_session.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// One host's inventory over a real sshd session with a private home.
class AgentExtensionsServiceTest : public test::SshdSessionTest {
 protected:
  void write(const fs::path& relative, const std::string& content) {
    const fs::path file = sshd_->home() / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << content;
  }
  // Sorted, so the comparisons do not depend on the order in which the host lists its folders.
  static std::vector<std::string> names(const AgentExtensionInventory& inventory) {
    std::vector<std::string> found;
    for (const auto& item : inventory.items) found.push_back(item.name);
    std::sort(found.begin(), found.end());
    return found;
  }
};

TEST_F(AgentExtensionsServiceTest, a_project_adds_its_own_places_to_the_homes_and_a_closed_link_fails) {
  write(".agents/skills/alpha/SKILL.md", "# Alpha\n");
  write("work/app/.claude/skills/beta/SKILL.md", "# Beta\n");
  const AgentExtensionsService service(handle_);

  EXPECT_EQ(names(run(service.probe(""))), std::vector<std::string>{"alpha"}) << "the home places only";
  EXPECT_EQ(names(run(service.probe((sshd_->home() / "work/app").string()))),
            (std::vector<std::string>{"alpha", "beta"}));

  // The same probe succeeded above, so the closed handle is what makes it fail now.
  handle_->close();
  EXPECT_NE(failureOf(service.probe("")), nullptr);
}

}  // namespace
}  // namespace vessa
