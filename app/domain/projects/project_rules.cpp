#include "domain/projects/project_rules.h"

namespace vessa::project_rules {

bool pathIsWithin(std::string_view path, std::string_view root) {
  if (path == root) return true;
  if (root == "/") return path.starts_with('/');
  return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

bool projectOwnsPath(std::string_view path, std::string_view excluded) { return pathIsWithin(path, excluded); }

}  // namespace vessa::project_rules
