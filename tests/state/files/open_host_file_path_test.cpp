#include "state/files/open_host_file_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/files/file_dock.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

TEST(HostFilePath, relative_paths_are_the_projects_and_the_rest_stay_as_written) {
  struct Case {
    std::string path;
    std::optional<std::string> project;
    std::string host;
  };
  const std::vector<Case> cases = {
      {"src/main.rs", "/home/me/app", "/home/me/app/src/main.rs"},
      {"./src/main.rs", "/home/me/app/", "/home/me/app/src/main.rs"},
      {"/etc/hosts", "/home/me/app", "/etc/hosts"},
      {"~/proj/notes.md", "/home/me/app", "~/proj/notes.md"},
      {"src/main.rs", std::nullopt, "src/main.rs"},
  };
  for (const auto& c : cases) EXPECT_EQ(hostFilePathOf(c.path, c.project), c.host) << c.path;
}

class OpenHostFilePathTest : public test::LoopTest {
 protected:
  const FileDockState& dock() { return *container_.read(fileDockProvider); }
  ProviderContainer container_;
  HostFileOrigin origin_{"host-1", "project-1", "/home/me/app", "agent", "session-1"};
};

TEST_F(OpenHostFilePathTest, shows_the_file_at_its_line_in_the_projects_dock) {
  FilePathOpenOptions beside;
  beside.geometry = FileDockGeometry::stack;
  ASSERT_TRUE(openHostFilePath(container_, origin_, 42, "src/main.rs", beside));
  const auto* shown = dock().presentedInstance();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->hostId, "host-1");
  EXPECT_EQ(shown->geometry, FileDockGeometry::stack);
  EXPECT_EQ(shown->pinContext, (FilePinContext{"project-1", "agent", "session-1"}));
  EXPECT_EQ(shown->seed.filePath, "/home/me/app/src/main.rs");
  EXPECT_EQ(shown->seed.dirPath, "/home/me/app/src");
  EXPECT_EQ(shown->seed.fileLine, 42);

  // A second link replaces the file the dock shows, as a sheet by default.
  ASSERT_TRUE(openHostFilePath(container_, origin_, std::nullopt, "/etc/hosts"));
  shown = dock().presentedInstance();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(dock().instances.size(), 1u);
  EXPECT_EQ(shown->geometry, FileDockGeometry::sheet);
  EXPECT_EQ(shown->seed.filePath, "/etc/hosts");
  EXPECT_EQ(shown->seed.dirPath, "/etc");
  EXPECT_EQ(shown->seed.fileLine, std::nullopt);
}

TEST_F(OpenHostFilePathTest, a_chat_outside_any_project_opens_nothing) {
  HostFileOrigin loose{"host-1"};
  EXPECT_FALSE(openHostFilePath(container_, loose, 1, "src/main.rs"));
  EXPECT_FALSE(openHostFilePath(container_, origin_, 1, ""));
  EXPECT_EQ(dock(), FileDockState{});
}

}  // namespace
}  // namespace vessa
