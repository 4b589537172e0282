/*
 * Works out which images can be swiped through from a previewed one. Directory entries are
 * filtered by kind and extension, sorted with the project comparators and reversed into screen
 * order, then reduced to paths. The resolver takes ready path lists, an explicit gallery before
 * the siblings, and answers with the first that can be paged from the current image.
 */
#include "domain/file_preview/preview_image_gallery.h"

#include <algorithm>

#include "domain/chat/pasted_images.h"

namespace vessa {
namespace {

bool isImageFile(const ProjectFileEntry& entry) {
  return entry.kind != ProjectFileKind::dir && isPreviewableImageName(entry.name);
}

// A gallery only makes sense with somewhere to swipe to, and only when it
// holds the image the preview opened on.
bool canPageFrom(std::span<const std::string> gallery, std::string_view path) {
  return gallery.size() > 1 && std::find(gallery.begin(), gallery.end(), path) != gallery.end();
}

}  // namespace

bool isPreviewableImageName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = name.substr(dot + 1);
  // ".png" passes "png" on, while "photo." has an empty extension and is refused.
  return !extension.empty() && isImageExtension(extension);
}

std::vector<ProjectFileEntry> imageEntriesInVisualOrder(std::span<const ProjectFileEntry> entries, bool sortByName) {
  std::vector<ProjectFileEntry> images;
  std::copy_if(entries.begin(), entries.end(), std::back_inserter(images), isImageFile);
  const auto compare = sortByName ? compareProjectFileEntriesByName : compareProjectFileEntriesByFreshness;
  std::stable_sort(images.begin(), images.end(),
                   [compare](const ProjectFileEntry& a, const ProjectFileEntry& b) { return compare(a, b) < 0; });
  // Reversing the whole list also turns ties round: entries the comparator ranks equal end up in
  // the opposite of their input order.
  std::reverse(images.begin(), images.end());
  return images;
}

std::vector<std::string> imageGalleryPathsInVisualOrder(std::span<const ProjectFileEntry> entries, bool sortByName) {
  std::vector<std::string> paths;
  for (ProjectFileEntry& entry : imageEntriesInVisualOrder(entries, sortByName)) paths.push_back(std::move(entry.path));
  return paths;
}

std::vector<std::string> resolvePreviewImageGallery(std::string_view path,
                                                    std::span<const std::string> siblingImagePaths,
                                                    std::span<const std::string> explicitGallery) {
  const std::size_t slash = path.rfind('/');
  // Only the last segment is tested, so the dot in "shots.png/readme" does not count as an image
  // extension.
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (!isPreviewableImageName(name)) return {};
  if (canPageFrom(explicitGallery, path)) return {explicitGallery.begin(), explicitGallery.end()};
  if (canPageFrom(siblingImagePaths, path)) return {siblingImagePaths.begin(), siblingImagePaths.end()};
  return {};
}

}  // namespace vessa
