/*
 * Checks how a path in a chat link becomes an instance in the file dock. hostFilePathOf joins
 * relative paths to the project folder, while openHostFilePath picks the root that the browser is
 * confined to, seeds it with a file or folder, and presents it as a sheet or a stack. The tests
 * read the result back from the dock's provider, so they see what the latest link presented.
 */
#include "state/files/open_host_file_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "state/composer/attachments/composer_image_preview.h"
#include "state/composer/composer_file_dock.h"
#include "state/composer/composer_path_insert.h"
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
  // The join drops a leading ./ and does not double a trailing slash on the project. Absolute and
  // ~ paths ignore the project, and without a project a relative path passes through unchanged.
  const std::vector<Case> cases = {
      {"src/main.rs", "/home/me/app", "/home/me/app/src/main.rs"},
      {"./src/main.rs", "/home/me/app/", "/home/me/app/src/main.rs"},
      {"/etc/hosts", "/home/me/app", "/etc/hosts"},
      {"~/proj/notes.md", "/home/me/app", "~/proj/notes.md"},
      {"src/main.rs", std::nullopt, "src/main.rs"},
  };
  for (const auto& c : cases) EXPECT_EQ(hostFilePathOf(c.path, c.project), c.host) << c.path;
}

// Links opened the way the chat opens them, on a container whose composer
// is the application's.
class OpenHostFilePathTest : public test::LoopTest {
 protected:
  const FileDockState& dock() { return *container_.read(fileDockProvider); }
  // A missing instance fails the expectation and yields an empty static one, so the test goes on
  // without dereferencing null.
  const FileDockInstance& shown() {
    const auto* instance = dock().presentedInstance();
    EXPECT_NE(instance, nullptr);
    static const FileDockInstance none{RootOrigin{""}};
    return instance != nullptr ? *instance : none;
  }

  ProviderContainer container_{{composerFileDockOverride()}};
  HostFileOrigin origin_{"host-1", "project-1", "/home/dev/app",
                         "agent",  "session-1", "session:host-1|claude||session-1"};
};

TEST_F(OpenHostFilePathTest, a_path_is_confined_to_the_project_inside_it_and_to_its_own_folder_outside) {
  // In /home/dev/apple/x.md the project's path is a plain string prefix, yet the file lies
  // outside, so containment has to respect whole folder names. An outside file is rooted at its
  // parent, while an outside folder is the root itself and needs no seed. In these rows a last
  // segment with an extension opens as a file, and the others open as folders.
  const struct {
    const char* name;
    std::string path;
    std::optional<int> line;
    std::string root;
    FileBrowserSeed seed;
  } cases[] = {
      {"a relative file at a line", "src/app.ts", 12, "/home/dev/app",
       {.filePath = "/home/dev/app/src/app.ts", .fileLine = 12, .fileSourceOnly = true}},
      {"a folder inside", "/home/dev/app/docs", std::nullopt, "/home/dev/app", {.dirPath = "/home/dev/app/docs"}},
      {"the project itself", "/home/dev/app", std::nullopt, "/home/dev/app", {.dirPath = "/home/dev/app"}},
      {"a file outside", "/etc/hosts.conf", std::nullopt, "/etc",
       {.filePath = "/etc/hosts.conf", .fileSourceOnly = true}},
      {"a folder outside", "/var/log", std::nullopt, "/var/log", {}},
      {"a sibling named like the project", "/home/dev/apple/x.md", std::nullopt, "/home/dev/apple",
       {.filePath = "/home/dev/apple/x.md", .fileSourceOnly = true}},
      {"a file right under the root", "/notes.txt", std::nullopt, "/",
       {.filePath = "/notes.txt", .fileSourceOnly = true}},
      {"the home folder is never joined to the project", "~/notes.md", std::nullopt, "~",
       {.filePath = "~/notes.md", .fileSourceOnly = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(openHostFilePath(container_, origin_, c.line, c.path));
    EXPECT_EQ(shown().rootPath, c.root);
    EXPECT_EQ(shown().seed, c.seed);
    EXPECT_EQ(shown().geometry, FileDockGeometry::sheet);
  }
}

TEST_F(OpenHostFilePathTest, every_link_is_a_new_instance_under_its_owner_that_closes_the_one_before) {
  FilePathOpenOptions options;
  options.diff = "@@ -1 +1 @@";
  options.imageGallery = {"/home/dev/app/a.png", "/home/dev/app/b.png"};
  ASSERT_TRUE(openHostFilePath(container_, origin_, std::nullopt, "a.png", options));
  // Taken as a copy, because the next link replaces the instance that shown() refers to.
  const auto first = shown();
  EXPECT_EQ(first.origin.text(), "LinkOrigin(session:host-1|claude||session-1, 1)");
  EXPECT_TRUE(first.ephemeral);
  EXPECT_EQ(first.hostId, "host-1");
  EXPECT_EQ(first.projectId, "project-1");
  EXPECT_EQ(first.pinContext, (FilePinContext{"project-1", "agent", "session-1"}));
  EXPECT_EQ(first.seed.diff, "@@ -1 +1 @@");
  EXPECT_EQ(first.imageGallery, options.imageGallery);

  ASSERT_TRUE(openHostFilePath(container_, origin_, std::nullopt, "docs", options));
  EXPECT_EQ(shown().origin.text(), "LinkOrigin(session:host-1|claude||session-1, 2)") << "the same path twice too";
  EXPECT_EQ(shown().imageGallery, std::nullopt) << "a folder has no gallery";
  // The options still carry the diff, but a folder drops it just as it drops the gallery.
  EXPECT_EQ(shown().seed.diff, std::nullopt);
  // Lets queued closing work finish before the instances are counted.
  runUntilIdle();
  EXPECT_EQ(dock().instances.size(), 1u);

  // An empty path is refused even with a line number, and the dock keeps the instance it had.
  EXPECT_FALSE(openHostFilePath(container_, origin_, 1, ""));
  EXPECT_EQ(dock().instances.size(), 1u);
}

TEST_F(OpenHostFilePathTest, beside_chat_needs_a_composer_on_screen_and_clears_its_image_preview) {
  ComposerImagePreview image;
  image.owner = origin_.ownerKey;
  image.hostId = "host-1";
  image.path = "/home/dev/app/shot.png";
  container_.read(composerImagePreviewProvider.notifier())->toggle(image);
  FilePathOpenOptions beside;
  beside.geometry = FileDockGeometry::stack;

  ASSERT_TRUE(openHostFilePath(container_, origin_, 3, "src/app.ts", beside));
  EXPECT_EQ(shown().geometry, FileDockGeometry::sheet) << "no composer: a sheet";
  // Asking for the stack clears the preview even though this open fell back to a sheet.
  EXPECT_FALSE(container_.read(composerImagePreviewProvider)->has_value());

  // A reported content rectangle is what counts as a composer on screen; with it, the same call
  // gets the stack it asks for.
  container_.read(composerContentRectProvider)->report(this, KitRect{0, 500, 700, 160});
  ASSERT_TRUE(openHostFilePath(container_, origin_, 3, "src/app.ts", beside));
  EXPECT_EQ(shown().geometry, FileDockGeometry::stack);
}

}  // namespace
}  // namespace vessa
