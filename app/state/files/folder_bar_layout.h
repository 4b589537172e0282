#pragma once

// The rules of the bar under a folder list: the breadcrumb's crumbs from
// the browser's root to the shown folder, its width estimate, the buttons'
// width estimate, and whether breadcrumb and buttons share one row. Widths
// are estimated rather than measured so the bar's shape does not flip with
// its own layout.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {

struct BreadcrumbCrumb {
  std::string label;
  std::string path;
  // The shown folder: emphasised and not tappable.
  bool current = false;

  bool operator==(const BreadcrumbCrumb&) const = default;
};

// The root crumb, labelled with the root's last component ("/" for "/"),
// then one crumb per folder below it down to `current`.
std::vector<BreadcrumbCrumb> breadcrumbCrumbs(std::string_view root, std::string_view current);

// The width of `text` on one line in the body style, heavier when `heavy`.
using LineWidth = std::function<double(std::string_view text, bool heavy)>;
// The root label with its glyph and gaps, then each piece with its chevron;
// the last label counted heavier.
double estimateBreadcrumbWidth(std::string_view root, std::string_view current, const LineWidth& lineWidth);

// One line of the breadcrumb's wrapping text: the body size (14 when
// unknown) times 1.4, at least 22, plus 4. The box holds three lines and
// scrolls beyond them.
double breadcrumbLineHeight(std::optional<double> bodySize);
inline constexpr int kBreadcrumbMaxLines = 3;

// What the buttons' estimate knows of one button.
struct FolderBarButtonExtent {
  enum class Kind {
    // A fixed gap of `gapWidth`.
    gap,
    // A labelled action button: 8 per character plus 48, at least 96.
    labelled,
    // Anything else (an icon button): 40.
    other,
  };
  Kind kind = Kind::other;
  double gapWidth = 0;
  std::string label;
};
double estimateFolderBarButtonsWidth(std::span<const FolderBarButtonExtent> buttons);

enum class FolderBarShape {
  // The breadcrumb takes what the buttons leave, 8 before them.
  oneRow,
  // The breadcrumb centred above, the buttons 4 below it.
  twoRows,
};
struct FolderBarLayout {
  FolderBarShape shape = FolderBarShape::oneRow;
  // On two rows, buttons wider than the bar scroll and start at their end;
  // otherwise they are centred.
  bool buttonsScroll = false;

  bool operator==(const FolderBarLayout&) const = default;
};
FolderBarLayout folderBarLayout(double availableWidth, double breadcrumbWidth, double buttonsWidth);

}  // namespace vessa
