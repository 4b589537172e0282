#pragma once

// Which images a previewed image can be swiped to, in the order the file
// browser shows them.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/files/project_directory.h"

namespace vessa {

// The text after the last "." is an image extension (isImageExtension); a
// name without a "." is not.
bool isPreviewableImageName(std::string_view name);

// The image files among `entries` (folders left out), top to bottom as the
// browser lists them under its sort mode: it draws from the bottom up, so
// this is its comparator's order reversed.
std::vector<ProjectFileEntry> imageEntriesInVisualOrder(std::span<const ProjectFileEntry> entries, bool sortByName);
std::vector<std::string> imageGalleryPathsInVisualOrder(std::span<const ProjectFileEntry> entries, bool sortByName);

// The paths to page through from the image at `path`: an explicit gallery
// when it holds more than one path, the shown one among them; else the
// folder's images on the same terms; else none (an empty list). An empty
// explicit gallery stands for none given.
std::vector<std::string> resolvePreviewImageGallery(std::string_view path,
                                                    std::span<const std::string> siblingImagePaths,
                                                    std::span<const std::string> explicitGallery = {});

}  // namespace vessa
