#pragma once

// Names and paths the file preview reasons about: where a link in a
// previewed file leads, and which files a web preview of their folder shows
// better than their text.

#include <string>
#include <string_view>

namespace vessa {

// A link target read against the folder of the previewed file. Targets
// starting "/" or "~/" stand alone; anything else is joined to the folder.
// "." and empty segments drop out; ".." removes the segment before it, but
// never climbs past the start: it stays in a relative path (also after "~"
// or another kept "..") and vanishes in an absolute one.
std::string resolvePreviewLinkPath(std::string_view currentPath, std::string_view target);

// Files whose folder is better seen as a web page (HTML, a site's or app's
// project file, diagrams, office and notebook formats), compared without
// regard to case.
bool canProjectWebPreview(std::string_view name);

}  // namespace vessa
