#include "domain/files/project_folder_listing.h"

#include <algorithm>

#include "core/io/shell_quote.h"

namespace vessa {

namespace {

constexpr std::string_view kFolderMarker = "###FOLDER";
constexpr std::string_view kMissingMarker = "###FOLDER_MISSING";
constexpr std::string_view kEndMarker = "###FOLDER_END";

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> found;
  while (!text.empty()) {
    const auto end = text.find('\n');
    found.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return found;
}

}  // namespace

std::string projectFolderListingScript(std::string_view path, bool showHidden) {
  std::string script;
  script += "cd -- " + shellQuote(path) + " 2>/dev/null || { printf '%s\\n' '" + std::string(kMissingMarker) +
            "'; exit 0; }\n";
  script += "printf '%s\\n' '" + std::string(kFolderMarker) + "' \"$PWD\"\n";
  script += "nl='\n'\n";
  script += showHidden ? "for name in * .*; do\n" : "for name in *; do\n";
  script +=
      "  case $name in .|..) continue ;; *\"$nl\"*) continue ;; esac\n"
      "  [ -d \"$name\" ] && printf '%s\\n' \"$name\"\n"
      "done\n";
  script += "printf '%s\\n' '" + std::string(kEndMarker) + "'\n";
  return script;
}

std::optional<ProjectFolderListing> parseProjectFolderListing(std::string_view output) {
  const auto all = lines(output);
  const auto start = std::find(all.begin(), all.end(), kFolderMarker);
  if (start == all.end() || start + 1 == all.end()) return std::nullopt;
  const auto end = std::find(start + 1, all.end(), kEndMarker);
  if (end == all.end()) return std::nullopt;
  ProjectFolderListing listing;
  listing.path = std::string(*(start + 1));
  if (listing.path.empty() || listing.path.front() != '/') return std::nullopt;
  for (auto it = start + 2; it < end; ++it) {
    if (!it->empty()) listing.folders.emplace_back(*it);
  }
  std::sort(listing.folders.begin(), listing.folders.end());
  listing.folders.erase(std::unique(listing.folders.begin(), listing.folders.end()), listing.folders.end());
  return listing;
}

std::string parentFolderPath(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string childFolderPath(std::string_view path, std::string_view name) {
  std::string joined(path);
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

}  // namespace vessa
