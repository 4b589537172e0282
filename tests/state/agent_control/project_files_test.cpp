/*
 * Reads project listings through projectFilesProvider from a directory tree made in a fixture
 * host's home. Paths come back relative to the project, with files in subdirectories included.
 */
#include "state/agent_control/project_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "../agent_cli/sshd_hosts_fixture.h"

namespace vessa {
namespace {

using ProjectFilesTest = test::SshdHostsFixture;

TEST_F(ProjectFilesTest, lists_a_connected_hosts_project_and_nothing_without_a_path_or_link) {
  auto& box = addHost("box");
  std::filesystem::create_directories(box.home() / "proj/src");
  std::ofstream(box.home() / "proj/src/main.c") << "int main;";
  std::ofstream(box.home() / "proj/notes.md") << "#";
  handleOf("box");
  auto files = [&](std::string hostId, std::string path) {
    ProjectFilesKey key{std::move(hostId), std::move(path)};
    auto subscription = real_->listen(projectFilesProvider(key), [](const auto&, const auto&) {});
    auto listed = await(real_->read(projectFilesProvider(key).future()));
    // Sorted so that the comparison does not depend on the order in which the host lists files.
    std::sort(listed.begin(), listed.end());
    return listed;
  };
  EXPECT_EQ(files("box", (box.home() / "proj").string()), (std::vector<std::string>{"notes.md", "src/main.c"}));
  EXPECT_TRUE(files("box", "").empty());
  // A directory that does not exist gives an empty list, not an error.
  EXPECT_TRUE(files("box", (box.home() / "gone").string()).empty());
}

}  // namespace
}  // namespace vessa
