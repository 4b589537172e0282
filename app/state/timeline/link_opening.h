#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "state/timeline/file_path_link_scope.h"

namespace vessa {

// Where a link in chat text leads, read from its href before anything opens.
struct LinkPathTarget {
  std::string path;
  std::optional<int> line;
  bool operator==(const LinkPathTarget&) const = default;
};
struct LinkTaskTarget {
  std::string taskId;
  bool operator==(const LinkTaskTarget&) const = default;
};
struct LinkWebTarget {
  // Only "http" and "https" addresses that parse.
  std::string uri;
  bool operator==(const LinkWebTarget&) const = default;
};
struct LinkAnchorTarget {
  std::string id;
  bool operator==(const LinkAnchorTarget&) const = default;
};
// Another scheme ("mailto:", "javascript:", "file:" ...) or an href that does
// not parse leads nowhere.
using LinkDestination = std::variant<std::monostate, LinkPathTarget, LinkTaskTarget, LinkWebTarget, LinkAnchorTarget>;

// "vessapath:" and a path (with ":line" or ":line:column"), "vessatask:" and
// a task id, an http(s) address, "#" and an anchor id, or an href without a
// scheme, which is a path.
LinkDestination linkDestinationOf(std::string_view href);

// Opens the target through the nearest scope's openers; without a scope, or
// without the opener for its kind, nothing happens. Anchors jump in the view
// whatever the scope. True when something was opened.
bool openMarkdownLink(const LinkDestination& target, const FilePathLinkCallbacks* scope,
                      std::optional<FileDockGeometry> geometry,
                      const std::function<void(const std::string& id)>& jumpToAnchor);

}  // namespace vessa
