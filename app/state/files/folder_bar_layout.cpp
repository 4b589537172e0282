/*
 * Cuts the shown folder's path into crumbs and decides from estimated widths whether breadcrumb
 * and buttons share a row. The crumbs and the breadcrumb's width estimate split the path through
 * the same helper, so both count the same pieces. No state is kept between calls.
 */
#include "state/files/folder_bar_layout.h"

#include <algorithm>

#include "core/text/utf8.h"

namespace vessa {
namespace {

// The pieces below the root, without the empty ones a doubled or trailing
// "/" would make.
std::vector<std::string_view> piecesBelow(std::string_view root, std::string_view current) {
  // The pieces are views into `current` and last only as long as its text. `current` must lie
  // under `root`: only the lengths are compared here.
  std::vector<std::string_view> pieces;
  if (current == root || current.size() < root.size()) return pieces;
  std::string_view rest = current.substr(root.size());
  // Below "/home/a" the rest is "/b/c" and loses its slash; below "/" it is already "b/c".
  if (rest.starts_with('/')) rest.remove_prefix(1);
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const auto piece = rest.substr(0, slash);
    if (!piece.empty()) pieces.push_back(piece);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return pieces;
}

std::string rootLabel(std::string_view root) {
  const auto slash = root.rfind('/');
  const auto last = slash == std::string_view::npos ? root : root.substr(slash + 1);
  return std::string(last.empty() ? root : last);
}

}  // namespace

std::vector<BreadcrumbCrumb> breadcrumbCrumbs(std::string_view root, std::string_view current) {
  const auto pieces = piecesBelow(root, current);
  std::vector<BreadcrumbCrumb> crumbs;
  crumbs.reserve(pieces.size() + 1);
  crumbs.push_back({rootLabel(root), std::string(root), pieces.empty()});
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // Each path extends the crumb before it. The check keeps a root of "/" from giving "//a".
    std::string path = crumbs.back().path;
    if (!path.ends_with('/')) path += '/';
    path += pieces[i];
    crumbs.push_back({std::string(pieces[i]), std::move(path), i + 1 == pieces.size()});
  }
  return crumbs;
}

double estimateBreadcrumbWidth(std::string_view root, std::string_view current, const LineWidth& lineWidth) {
  const auto pieces = piecesBelow(root, current);
  double width = lineWidth(rootLabel(root), pieces.empty()) + 22 + 8;
  for (std::size_t i = 0; i < pieces.size(); ++i) width += 16 + lineWidth(pieces[i], i + 1 == pieces.size()) + 8;
  return width;
}

double breadcrumbLineHeight(std::optional<double> bodySize) {
  // The default 14 gives 19.6, raised to 22, so 26 in all; a size of 20 gives 28 + 4 = 32.
  return std::max(22.0, bodySize.value_or(14) * 1.4) + 4;
}

double estimateFolderBarButtonsWidth(std::span<const FolderBarButtonExtent> buttons) {
  double width = 0;
  for (const auto& button : buttons) {
    switch (button.kind) {
      case FolderBarButtonExtent::Kind::gap: width += button.gapWidth; break;
      case FolderBarButtonExtent::Kind::labelled:
        // The minimum holds up to 6 code points (8 * 6 + 48 = 96); 10 give 128.
        width += std::max(96.0, 8.0 * static_cast<double>(utf8CodePointCount(button.label)) + 48);
        break;
      case FolderBarButtonExtent::Kind::other: width += 40; break;
    }
  }
  return width;
}

FolderBarLayout folderBarLayout(double availableWidth, double breadcrumbWidth, double buttonsWidth) {
  // An exact fit stays on one row: 200 + 92 + 8 fits in 300.
  if (breadcrumbWidth + buttonsWidth + 8 <= availableWidth) return {FolderBarShape::oneRow, false};
  return {FolderBarShape::twoRows, buttonsWidth > availableWidth};
}

}  // namespace vessa
