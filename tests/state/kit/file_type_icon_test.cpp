/*
 * Looks up a table of file names and compares the icon chosen for each one. The extension decides
 * when there is one, otherwise the whole name does, and anything unknown falls back to the
 * description icon.
 */
#include "state/kit/file_type_icon.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(FileTypeIcon, a_name_gets_the_glyph_of_its_type) {
  const struct {
    const char* name;
    KitIcon expected;
  } cases[] = {
      {"notes.md", KitIcon::article},
      {"NOTES.MD", KitIcon::article},
      {"page.mdx", KitIcon::article},
      {"todo.txt", KitIcon::notes},
      {"app.mjs", KitIcon::javascript},
      {"index.php", KitIcon::php},
      {"app.ts", KitIcon::code},
      {"build.kts", KitIcon::code},
      {"setup.ps1", KitIcon::terminal},
      {"settings.yaml", KitIcon::dataObject},
      {"gradle.properties", KitIcon::dataObject},
      {"index.htm", KitIcon::html},
      {"site.scss", KitIcon::css},
      {"photo.JPEG", KitIcon::image},
      {"favicon.ico", KitIcon::image},
      {"logo.svg", KitIcon::polyline},
      {"report.pdf", KitIcon::pictureAsPdf},
      // The last extension decides.
      {"backup.tar.gz", KitIcon::folderZip},
      {"clip.webm", KitIcon::videoFile},
      {"voice.m4a", KitIcon::musicNote},
      {"rows.tsv", KitIcon::tableView},
      {"sheet.xlsx", KitIcon::tableChart},
      {"talk.key", KitIcon::slideshow},
      {"letter.odt", KitIcon::description},
      {"data.duckdb", KitIcon::storage},
      {"app.deb", KitIcon::inventory2},
      {"mono.woff2", KitIcon::fontDownload},
      {"data.xyz", KitIcon::description},
      // No extension: the whole name.
      {".env", KitIcon::dataObject},
      {".gitignore", KitIcon::dataObject},
      {"Dockerfile", KitIcon::inventory2},
      {"Containerfile", KitIcon::inventory2},
      {"Makefile", KitIcon::construction},
      {"justfile", KitIcon::construction},
      {"LICENSE", KitIcon::gavel},
      {"NOTICE", KitIcon::gavel},
      {"README", KitIcon::notes},
      {"CHANGELOG", KitIcon::notes},
      {"notes", KitIcon::description},
      {"trailing.", KitIcon::description},
      {"", KitIcon::description},
  };
  // The name is printed on failure because the loop has only one assertion line for the whole
  // table.
  for (const auto& c : cases) EXPECT_EQ(fileTypeIcon(c.name), c.expected) << c.name;
}

}  // namespace
}  // namespace vessa
