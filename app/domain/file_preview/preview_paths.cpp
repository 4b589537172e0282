/*
 * Resolves link targets found in a previewed file and tells by name which files call for a web
 * preview. Resolution is purely textual: the target is joined to the current file's folder if need
 * be, then split at slashes and folded segment by segment, without asking any file system. The
 * name test runs lower-cased through exact names, prefixes, two mixed rules and endings, and the
 * first hit answers yes.
 */
#include "domain/file_preview/preview_paths.h"

#include <algorithm>
#include <vector>

#include "core/text/ascii_text.h"

namespace vessa {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string normalizePathSegments(std::string_view path) {
  const bool absolute = startsWith(path, "/");
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  while (start <= path.size()) {
    // With no further slash the segment runs to the end, and start becomes size + 1, which ends
    // the loop.
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, slash - start);
    start = slash + 1;
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      // A kept ".." or "~" cannot be cancelled, as the folder above it is unknown here:
      // "a/../../b" gives "../b" and "~/../x" stays as it is, while "/../b" becomes "/b".
      if (!kept.empty() && kept.back() != ".." && kept.back() != "~") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(segment);
      }
      continue;
    }
    kept.push_back(segment);
  }
  // A path folded away entirely leaves "/" when absolute and an empty string when relative, as
  // "a/.." does.
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  return out;
}

}  // namespace

std::string resolvePreviewLinkPath(std::string_view currentPath, std::string_view target) {
  if (startsWith(target, "/") || startsWith(target, "~/")) return normalizePathSegments(target);
  // "docs/guide/a.md" with "../img/x.png" joins to "docs/guide/../img/x.png" and folds to
  // "docs/img/x.png".
  const std::size_t slash = currentPath.rfind('/');
  if (slash == std::string_view::npos) return normalizePathSegments(target);
  // A file at the root ("/a.md") has the folder "/", not none.
  return normalizePathSegments(std::string(currentPath.substr(0, slash)) + "/" + std::string(target));
}

bool canProjectWebPreview(std::string_view name) {
  // The tables below are lower-case and compared exactly, so the name must be folded first; lower
  // must outlive n, which only views it.
  const std::string lower = lowerCaseAscii(name);
  const std::string_view n = lower;
  if (endsWith(n, ".html") || endsWith(n, ".htm")) return true;
  static constexpr std::string_view projectFiles[] = {
      "package.json", "angular.json", "mkdocs.yml", "mkdocs.yaml", "book.toml", "conf.py", "zola.toml",
      "config.toml", "config.yaml", "config.yml", "config.json", "hugo.toml", "hugo.yaml", "hugo.json",
      "_config.yml", "_config.yaml", "_toc.yml", "_toc.yaml", "_bookdown.yml", "_bookdown.yaml", "_output.yml",
      "_output.yaml", "pom.xml", "cargo.toml", "trunk.toml", "trunk.yaml", "trunk.yml", "deno.json", "deno.jsonc",
      "build.sbt", "build.gradle", "build.gradle.kts", "settings.gradle", "settings.gradle.kts", "pubspec.yaml",
      "go.mod", "composer.json", "pyproject.toml", "requirements.txt", "pipfile", "poetry.lock", "uv.lock",
      "setup.cfg", "gemfile", "config.ru", "mix.exs", "app.json", "ionic.config.json", "capacitor.config.json",
      "tauri.toml", "electron-builder.yml", "electron-builder.yaml", "electron-builder.json", "_quarto.yml",
      "_quarto.yaml"};
  for (const auto file : projectFiles) {
    // The whole name must match: one with a folder in front, such as "app/package.json", misses
    // this table.
    if (n == file) return true;
  }
  static constexpr std::string_view configPrefixes[] = {
      "fresh.config.", "vite.config.", "next.config.", "nuxt.config.", "astro.config.", "svelte.config.",
      "vue.config.", "gatsby-config.", "docusaurus.config.", "observablehq.config.", "rsbuild.config.",
      "webpack.config.", ".umirc.", "app.config.", "capacitor.config.", "tauri.conf.", "electron.vite.config."};
  for (const auto prefix : configPrefixes) {
    if (startsWith(n, prefix)) return true;
  }
  if ((startsWith(n, "requirements-") || startsWith(n, "requirements.")) && endsWith(n, ".txt")) return true;
  // The word may stand anywhere, so "petstore-openapi.yaml" counts, but a data ending is needed:
  // "openapi.md" does not.
  if ((n.find("openapi") != std::string_view::npos || n.find("swagger") != std::string_view::npos) &&
      (endsWith(n, ".json") || endsWith(n, ".yaml") || endsWith(n, ".yml"))) {
    return true;
  }
  static constexpr std::string_view viewerEndings[] = {
      ".mmd", ".mermaid", ".gv", ".dot", ".drawio", ".dio", ".drawio.xml", ".excalidraw", ".geojson", ".topojson",
      ".kml", ".gpx", ".osm", ".xlsx", ".xlsm", ".xltx", ".docx", ".docm", ".dotx", ".pptx", ".pptm", ".potx",
      ".odt", ".ott", ".ods", ".ots", ".odp", ".otp", ".odg", ".otg", ".odf", ".epub", ".svgz", ".svg.gz",
      ".mhtml", ".mht", ".webarchive", ".cbz", ".cbt", ".rst", ".qmd", ".rmd", ".ipynb"};
  for (const auto ending : viewerEndings) {
    if (endsWith(n, ending)) return true;
  }
  return false;
}

}  // namespace vessa
