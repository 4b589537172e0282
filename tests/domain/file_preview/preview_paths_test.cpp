/*
 * Checks how a link inside a previewed file becomes a path, and which file names can be shown as a
 * web page.
 */
#include "domain/file_preview/preview_paths.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(PreviewPaths, a_link_resolves_against_the_previewed_files_folder) {
  // Each .. removes one folder, and what happens when none is left depends on the start. An
  // absolute path stays at the root, a relative one keeps the surplus: from a/b, four steps up use
  // two and leave ../../y. The ~ is never removed, so the surplus follows it.
  const struct {
    const char* current;
    const char* target;
    const char* resolved;
  } cases[] = {
      {"docs/guide.md", "../README.md", "README.md"},
      {"notes.md", "../x.md", "../x.md"},
      {"/srv/a/b.md", "../../../../x", "/x"},
      {"~/p/a.md", "../../q", "~/../q"},
      {"/a/b.md", "./c/./d.md", "/a/c/d.md"},
      {"/a/b.md", "/etc//hosts", "/etc/hosts"},
      {"/a/b.md", "~/notes/x.md", "~/notes/x.md"},
      {"src/a.ts", "b.ts", "src/b.ts"},
      // A file at the root links to its neighbours there.
      {"/a.md", "b.md", "/b.md"},
      {"a/b/c.md", "../../../../y", "../../y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolvePreviewLinkPath(c.current, c.target), c.resolved) << c.current << " + " << c.target;
  }
}

TEST(PreviewPaths, web_projection_takes_pages_site_projects_and_viewer_formats) {
  // Extension and whole name both matter: package.json passes but package-lock.json does not, and
  // swagger in a name helps a .JSON file but not a .txt one.
  const std::pair<const char*, bool> cases[] = {
      {"index.HTML", true},          {"page.htm", true},         {"Cargo.toml", true},
      {"openapi.yaml", true},        {"my-swagger.JSON", true},  {"swagger.txt", false},
      {"README.md", false},          {"vite.config.ts", true},   {"requirements-dev.txt", true},
      {"requirements.lock", false},  {"diagram.drawio.xml", true}, {"report.docx", true},
      {"notebook.ipynb", true},      {"package.json", true},     {"package-lock.json", false},
      {"_quarto.yml", true},         {"main.cpp", false},        {"data.csv", false},
  };
  for (const auto& [name, projected] : cases) EXPECT_EQ(canProjectWebPreview(name), projected) << name;
}

}  // namespace
}  // namespace vessa
