#include "domain/projects/project_path_utils.h"

#include "core/text/text_trim.h"

namespace vessa::project_path_utils {
namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isDriveRoot(std::string_view text) {
  const bool letter = !text.empty() && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
  return text.size() == 3 && letter && text[1] == ':' && isSeparator(text[2]);
}

}  // namespace

std::string projectPathFromInput(std::string_view text) {
  std::string_view path = trimWhiteSpace(text);
  if (path == "/" || isDriveRoot(path)) return std::string(path);
  while (!path.empty() && isSeparator(path.back())) path.remove_suffix(1);
  return std::string(path);
}

std::string projectNameFromPath(std::string_view path) {
  const std::string canonical = projectPathFromInput(path);
  const std::string_view text = canonical;
  const auto cut = text.find_last_of("/\\");
  const std::string_view last = cut == std::string_view::npos ? text : text.substr(cut + 1);
  return std::string(trimWhiteSpace(last));
}

bool projectPathExists(std::span<const ProjectConfig> projects, std::string_view hostId, std::string_view path) {
  const std::string wanted = projectPathFromInput(path);
  for (const auto& project : projects) {
    if (project.hostId == hostId && projectPathFromInput(project.path) == wanted) return true;
  }
  return false;
}

}  // namespace vessa::project_path_utils
