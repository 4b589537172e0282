#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "database/navigation/navigation_queries.h"

namespace vessa {

// How a path opened from chat text is shown.
struct FilePathOpenOptions {
  // A diff the preview starts from.
  std::optional<std::string> diff;
  std::optional<FileDockGeometry> geometry;
  // Images shown with it, as a gallery.
  std::vector<std::string> imageGallery;
};

// What opening things from chat text means where the text is shown: the
// timeline opens paths in the file dock, rollouts and tasks as sessions, web
// links in the browser; the file preview only paths and web links. Every
// callback may be unset, and then that kind of link does nothing.
struct FilePathLinkCallbacks {
  std::function<void(const std::string& path, std::optional<int> line, const FilePathOpenOptions& options)> openPath;
  std::function<void(const std::string& rolloutIdOrPath)> openRollout;
  std::function<void(const std::string& taskId)> openTask;
  std::function<void(const std::string& uri)> openWebLink;
  // Who bound the callbacks, e.g. the timeline's id: two sets with the same
  // non-empty identity and the same callbacks set are the same methods of
  // the same owner, bound again by a rebuild.
  std::string identity;
};

// Whether replacing `before` by `after` changes what any link opens, so the
// views below must hear of it. Without an identity every new set does.
bool sameFilePathLinkCallbacks(const FilePathLinkCallbacks& before, const FilePathLinkCallbacks& after);

}  // namespace vessa
