#pragma once

// Which paths belong to a project, as discovery parsers judge a session's
// working directory: exact text, letter case counting, nothing normalised.

#include <string_view>

namespace vessa::project_rules {

// The path is the root, or lies under it ("/" holds every absolute path).
bool pathIsWithin(std::string_view path, std::string_view root);
// `path` lies within the excluded path `excluded`.
bool projectOwnsPath(std::string_view path, std::string_view excluded);

}  // namespace vessa::project_rules
