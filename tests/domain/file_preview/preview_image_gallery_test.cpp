/*
 * Checks which images a preview can page through and in what order. A folder listing is first
 * filtered by kind and name and sorted the way the browser shows it; the resulting paths then
 * serve as the siblings from which resolvePreviewImageGallery chooses, after any explicit gallery.
 * The order matters because paging steps through the list as it stands.
 */
#include "domain/file_preview/preview_image_gallery.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vessa {
namespace {

using Paths = std::vector<std::string>;

TEST(PreviewImageGallery, an_image_name_ends_in_an_image_extension) {
  // Only what follows the last dot counts, and the dot itself is required: .png passes with
  // nothing before it, while png and a.png.txt do not.
  const std::pair<const char*, bool> cases[] = {
      {"a.png", true},      {"Shot.JPG", true},  {"photo.jpeg", true},   {"x.HeIc", true},
      {".png", true},       {"a.webp", true},    {"a.svg", false},       {"a.txt", false},
      {"png", false},       {"a.", false},       {"a.png.txt", false},   {"", false},
      {"archive.tar.gz", false},
  };
  for (const auto& [name, image] : cases) EXPECT_EQ(isPreviewableImageName(name), image) << name;
}

ProjectFileEntry entry(std::string name, ProjectFileKind kind, std::optional<std::int64_t> modifiedMillis) {
  ProjectFileEntry file;
  // The path has to be built before name is moved from on the next statement.
  file.path = "~/pics/" + name;
  file.name = std::move(name);
  file.kind = kind;
  if (modifiedMillis) file.modifiedAt = Instant::fromMillisecondsSinceEpoch(*modifiedMillis, true);
  file.readable = true;
  return file;
}

TEST(PreviewImageGallery, lists_a_folders_images_top_to_bottom_as_the_browser_shows_them) {
  // shots.png is a directory and must drop out despite its name, while the symlink link.gif stays.
  // A.jpg and d.webp share a time to force a tie, and undated.bmp has none.
  const std::vector<ProjectFileEntry> folder = {
      entry("b.png", ProjectFileKind::file, 1000),
      entry("shots.png", ProjectFileKind::dir, 5000),
      entry("notes.txt", ProjectFileKind::file, 6000),
      entry("link.gif", ProjectFileKind::symlink, 4000),
      entry("A.jpg", ProjectFileKind::file, 3000),
      entry("c.PNG", ProjectFileKind::file, 2000),
      entry("undated.bmp", ProjectFileKind::file, std::nullopt),
      entry("d.webp", ProjectFileKind::file, 3000),
  };
  struct Case {
    const char* name;
    bool sortByName;
    Paths paths;
  };
  // By time the order is undated, 1000, 2000, 3000, 3000, 4000, so a missing time sorts as the
  // oldest.
  const Case cases[] = {
      {"by name, any case, A to Z", true,
       {"~/pics/A.jpg", "~/pics/b.png", "~/pics/c.PNG", "~/pics/d.webp", "~/pics/link.gif", "~/pics/undated.bmp"}},
      {"by freshness, the freshest at the bottom, equal times by name", false,
       {"~/pics/undated.bmp", "~/pics/b.png", "~/pics/c.PNG", "~/pics/A.jpg", "~/pics/d.webp", "~/pics/link.gif"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(imageGalleryPathsInVisualOrder(folder, c.sortByName), c.paths) << c.name;
    Paths entryPaths;
    for (const ProjectFileEntry& image : imageEntriesInVisualOrder(folder, c.sortByName)) {
      entryPaths.push_back(image.path);
    }
    EXPECT_EQ(entryPaths, c.paths) << c.name;
  }
  EXPECT_TRUE(imageGalleryPathsInVisualOrder({}, true).empty());
}

TEST(PreviewImageGallery, pages_through_an_explicit_gallery_else_the_folders_images) {
  const Paths siblings = {"/p/a.png", "/p/b.png", "/p/c.png"};
  const Paths chat = {"/chat/x.png", "/p/b.png"};
  struct Case {
    const char* name;
    std::string path;
    Paths siblings;
    Paths explicitGallery;
    Paths expected;
  };
  // A list is used only if it holds the path and at least one other image; the explicit one is
  // tried first, then the siblings, and otherwise the gallery is empty.
  const Case cases[] = {
      {"an explicit gallery holding the path", "/p/b.png", siblings, chat, chat},
      {"an explicit gallery without the path gives way", "/p/a.png", siblings, chat, siblings},
      {"an explicit gallery of the path alone gives way", "/p/b.png", siblings, {"/p/b.png"}, siblings},
      {"no explicit gallery: the folder's images", "/p/c.png", siblings, {}, siblings},
      {"the folder's images without the path", "/q/z.png", siblings, {}, {}},
      {"a folder of one image", "/p/a.png", {"/p/a.png"}, {"/chat/x.png"}, {}},
      {"neither list", "/p/a.png", {}, {}, {}},
      {"not an image", "/p/readme.md", {"/p/readme.md", "/p/a.png"}, {"/p/readme.md", "/p/a.png"}, {}},
      {"only the last segment names the file", "/p/shots.png/readme", {"/p/shots.png/readme", "/p/a.png"}, {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolvePreviewImageGallery(c.path, c.siblings, c.explicitGallery), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vessa
