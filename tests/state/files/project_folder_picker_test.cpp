#include "state/files/project_folder_picker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "../agent_cli/sshd_hosts_fixture.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

class ProjectFolderPickerTest : public test::SshdHostsFixture {
 protected:
  void open(ProjectFolderPicker& picker, Task<void> move) {
    run(std::move(move), minutes(1));
    ASSERT_FALSE(picker.state().loading);
  }
};

TEST_F(ProjectFolderPickerTest, walks_the_hosts_folders_one_level_at_a_time) {
  auto& box = addHost("box");
  const auto home = box.home();
  const std::string odd = "it's \"x\" and $(touch pwned)";
  fs::create_directories(home / "work" / odd / "inner");
  fs::create_directories(home / "work" / "app");
  fs::create_directories(home / "work" / ".cache");
  { std::ofstream(home / "work" / "notes.txt") << "a file"; }

  ProjectFolderPicker picker(*real_, "box");
  int changes = 0;
  picker.setOnChanged([&] { ++changes; });
  EXPECT_FALSE(picker.offersRecentProjects());
  open(picker, picker.open((home / "work").string()));
  EXPECT_EQ(picker.state().path, (home / "work").string());
  EXPECT_EQ(picker.state().folders, (std::vector<std::string>{"app", odd}));
  EXPECT_FALSE(picker.state().failed);
  EXPECT_GE(changes, 2) << "loading, then loaded";

  open(picker, picker.enter(odd));
  EXPECT_EQ(picker.selection(), (home / "work" / odd).string());
  EXPECT_EQ(picker.state().folders, (std::vector<std::string>{"inner"}));
  EXPECT_FALSE(fs::exists(home / "work" / "pwned"));
  EXPECT_FALSE(fs::exists(home / "pwned"));

  open(picker, picker.up());
  open(picker, picker.up());
  EXPECT_EQ(picker.state().path, home.string());

  open(picker, picker.open((home / "gone").string()));
  EXPECT_TRUE(picker.state().failed);
  EXPECT_TRUE(picker.state().folders.empty());
}

TEST_F(ProjectFolderPickerTest, the_root_has_no_parent_and_this_computer_offers_recent_projects) {
  ProjectFolderPicker picker(*real_, "local");
  EXPECT_TRUE(picker.offersRecentProjects());
  open(picker, picker.open("/"));
  EXPECT_FALSE(picker.canGoUp());
  EXPECT_FALSE(picker.state().failed);
  EXPECT_NE(std::find(picker.state().folders.begin(), picker.state().folders.end(), "usr"),
            picker.state().folders.end());
}

TEST_F(ProjectFolderPickerTest, a_listing_overtaken_by_a_later_move_is_dropped) {
  auto& box = addHost("box");
  fs::create_directories(box.home() / "a" / "from-a");
  fs::create_directories(box.home() / "b" / "from-b");
  ProjectFolderPicker picker(*real_, "box");
  auto first = picker.open((box.home() / "a").string()).start();
  open(picker, picker.open((box.home() / "b").string()));
  await(first);
  EXPECT_EQ(picker.state().folders, (std::vector<std::string>{"from-b"}));
}

}  // namespace
}  // namespace vessa
