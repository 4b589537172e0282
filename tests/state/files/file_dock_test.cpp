#include "state/files/file_dock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/loop_test.h"

namespace vessa {
namespace {

class FileDockTest : public test::LoopTest {
 protected:
  void present(const std::string& project, const std::string& host = "local",
               FileDockGeometry geometry = FileDockGeometry::sheet) {
    dock()->present(RootOrigin{project}, geometry, host, FilePinContext{project}, project, "/src/" + project,
                    FileBrowserSeed{.dirPath = "/src/" + project + "/lib"});
  }
  std::shared_ptr<FileDockNotifier> dock() { return container_.read(fileDockProvider.notifier()); }
  const FileDockState& state() { return *container_.read(fileDockProvider); }
  std::vector<std::string> projects() {
    std::vector<std::string> ids;
    for (const auto& instance : state().instances) ids.push_back(instance.projectId);
    return ids;
  }

  ProviderContainer container_;
};

TEST_F(FileDockTest, presenting_parks_the_previous_instance_and_keeps_three_parked) {
  present("a");
  present("b");
  EXPECT_EQ(state().presented, RootOrigin{"b"});
  EXPECT_EQ(projects(), (std::vector<std::string>{"a", "b"}));
  present("c");
  present("d");
  present("e");
  EXPECT_EQ(projects(), (std::vector<std::string>{"b", "c", "d", "e"})) << "the oldest parked one goes";
  dock()->parkPresented();
  EXPECT_EQ(state().presented, std::nullopt);
  EXPECT_EQ(projects(), (std::vector<std::string>{"c", "d", "e"}));
}

TEST_F(FileDockTest, an_instance_coming_back_keeps_its_start_and_takes_the_new_geometry) {
  present("a");
  present("b");
  dock()->present(RootOrigin{"a"}, FileDockGeometry::stack, "local", FilePinContext{"a"}, "a", "/elsewhere", {});
  const auto* shown = state().presentedInstance();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->projectId, "a");
  EXPECT_EQ(shown->path, "/src/a");
  EXPECT_EQ(shown->seed.dirPath, "/src/a/lib");
  EXPECT_EQ(shown->geometry, FileDockGeometry::stack);
  EXPECT_EQ(projects(), (std::vector<std::string>{"b", "a"}));
}

TEST_F(FileDockTest, closing_a_host_drops_its_instances_and_the_presented_one_with_them) {
  present("a", "box");
  present("b", "local");
  present("c", "box");
  dock()->closeForHost("box");
  EXPECT_EQ(projects(), (std::vector<std::string>{"b"}));
  EXPECT_EQ(state().presented, std::nullopt);
  dock()->closeForHost("nowhere");
  EXPECT_EQ(projects(), (std::vector<std::string>{"b"}));
}

TEST(FileBrowserSeed, starts_from_the_stored_navigation_or_empty) {
  FileBrowserNavState stored;
  stored.dirPath = "/src";
  stored.filePath = "/src/main.cpp";
  stored.fileLine = 12;
  stored.fileSourceOnly = true;
  stored.selectedPath = "/src/lib";
  EXPECT_EQ(fileBrowserSeedOf(stored), (FileBrowserSeed{"/src", "/src/main.cpp", 12, true, false, "/src/lib"}));
  EXPECT_EQ(fileBrowserSeedOf(std::nullopt), FileBrowserSeed{});
}

}  // namespace
}  // namespace vessa
