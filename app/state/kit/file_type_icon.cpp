/*
 * Picks a glyph for a file from its name alone, without opening it. fileTypeIcon looks the
 * extension up in one table and hands names without a usable extension to extensionlessIcon, which
 * uses the other. Both compare in lower case, and both end at the document glyph when nothing
 * matches.
 */
#include "state/kit/file_type_icon.h"

#include <algorithm>
#include <initializer_list>
#include <string>

namespace vessa {
namespace {

// Changes only A to Z, whatever the locale; bytes of multi-byte UTF-8 characters pass through
// untouched.
std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
  return lower;
}

// The names must be written in lower case, since the key is lowered before the comparison and the
// table is not.
struct TypeGlyph {
  KitIcon icon;
  std::initializer_list<std::string_view> names;
};

// Material Icons stands in for the outlined symbols: where a type's symbol
// has no glyph in this font, the nearest one takes its place.
const std::initializer_list<TypeGlyph> byExtension = {
    {KitIcon::article, {"md", "markdown", "mdx"}},
    {KitIcon::notes, {"rst", "txt"}},
    {KitIcon::javascript, {"js", "mjs", "cjs", "jsx"}},
    {KitIcon::php, {"php"}},
    {KitIcon::code, {"dart", "ts", "tsx", "py", "go", "rs", "java", "kt", "kts", "swift", "c", "h", "cc", "cpp",
                     "hpp", "cs", "rb", "scala", "lua"}},
    {KitIcon::terminal, {"sh", "bash", "zsh", "fish", "bat", "ps1"}},
    {KitIcon::dataObject, {"json", "yaml", "yml", "toml", "xml", "ini", "cfg", "conf", "env", "lock", "plist",
                           "gradle", "properties"}},
    {KitIcon::html, {"html", "htm"}},
    {KitIcon::css, {"css", "scss", "sass", "less"}},
    {KitIcon::image, {"png", "jpg", "jpeg", "gif", "webp", "bmp", "ico", "tiff"}},
    {KitIcon::polyline, {"svg"}},
    {KitIcon::pictureAsPdf, {"pdf"}},
    {KitIcon::folderZip, {"zip", "tar", "gz", "tgz", "bz2", "xz", "rar", "7z"}},
    {KitIcon::videoFile, {"mp4", "mov", "avi", "mkv", "webm"}},
    {KitIcon::musicNote, {"mp3", "wav", "flac", "aac", "ogg", "m4a"}},
    {KitIcon::tableView, {"csv", "tsv"}},
    {KitIcon::tableChart, {"xls", "xlsx"}},
    {KitIcon::slideshow, {"ppt", "pptx", "key"}},
    {KitIcon::description, {"doc", "docx", "rtf", "odt"}},
    {KitIcon::storage, {"db", "sqlite", "sqlite3", "duckdb"}},
    {KitIcon::inventory2, {"apk", "aab", "ipa", "dmg", "pkg", "exe", "msi", "deb", "rpm"}},
    {KitIcon::fontDownload, {"ttf", "otf", "woff", "woff2"}},
};

// Matched against the entire name, so "README" is found here while "README.md" has an extension
// and goes through the table above.
const std::initializer_list<TypeGlyph> byWholeName = {
    {KitIcon::inventory2, {"dockerfile", "containerfile"}},
    {KitIcon::construction, {"makefile", "justfile", "rakefile", "brewfile"}},
    {KitIcon::gavel, {"license", "licence", "copying", "notice"}},
    {KitIcon::notes, {"readme", "changelog", "authors", "contributing"}},
};

// Takes the first row that holds the key, so a name listed twice would follow the earlier row.
KitIcon lookUp(const std::initializer_list<TypeGlyph>& table, std::string_view key) {
  for (const auto& [icon, names] : table) {
    if (std::find(names.begin(), names.end(), key) != names.end()) return icon;
  }
  return KitIcon::description;
}

}  // namespace

KitIcon fileTypeIcon(std::string_view fileName) {
  const auto dot = fileName.rfind('.');
  // The last dot decides: "backup.tar.gz" is looked up as "gz". The npos test has to come first,
  // and it also catches an empty name, which ends as a plain document.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == fileName.size()) return extensionlessIcon(fileName);
  return lookUp(byExtension, lowerAscii(fileName.substr(dot + 1)));
}

KitIcon extensionlessIcon(std::string_view fileName) {
  const std::string name = lowerAscii(fileName);
  // Tested before the table, so ".gitignore" and every other name with a leading dot that gets
  // here takes the data glyph.
  if (name.starts_with('.')) return KitIcon::dataObject;
  return lookUp(byWholeName, name);
}

}  // namespace vessa
