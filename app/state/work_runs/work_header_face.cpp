/*
 * Lays out and paints a header of text tokens and icons, with an optional status line beneath. The
 * face is first turned into a flat list of pieces, which are wrapped into lines, centred and
 * stored as rectangles. Painting and hit testing both work from those rectangles, so what is drawn
 * and what is tapped agree as long as the layout, the face, the width and the theme belong
 * together.
 */
#include "state/work_runs/work_header_face.h"

#include <cairo.h>

#include <algorithm>

namespace vessa {
namespace {

constexpr double glyphSize = 15;
constexpr double actionPadding = 4;
constexpr double padding = 4;
constexpr double statusGap = 2;

KitTextStyle labelSmall(const AppTheme& theme) { return KitTextStyle{theme.fontFamily, 11, 400, 0}; }
Argb muted(const AppTheme& theme) { return withOpacity(theme.colorScheme.onSurface, 0.55); }

// Pieces that count as actions get padding around their glyph, a box of 15 + 2 * 4 = 23 instead of
// 15. Layout and painting both ask here, so the glyph's inset matches its box.
bool isAction(WorkHeaderLayout::Part part, const WorkHeaderFace& face) {
  return part == WorkHeaderLayout::Part::tune ||
         (part == WorkHeaderLayout::Part::viewIcon && face.viewIcon == WorkHeaderViewIcon::showAllAction);
}

struct Piece {
  WorkHeaderLayout::Part part;
  int index;
  double gapBefore;
  std::string text;
};

// The summary stands in only when there are no tokens. A separator carries the index of the token
// after it, and the view icon is added in every case, so the list is never empty.
std::vector<Piece> piecesOf(const WorkHeaderFace& face) {
  using Part = WorkHeaderLayout::Part;
  std::vector<Piece> pieces;
  if (face.tokens.empty()) pieces.push_back({Part::summary, 0, 0, face.summaryText});
  for (int i = 0; i < static_cast<int>(face.tokens.size()); ++i) {
    if (i > 0) pieces.push_back({Part::separator, i, 4, "·"});
    pieces.push_back({Part::token, i, i > 0 ? 4.0 : 0.0, face.tokens[i].text()});
  }
  pieces.push_back({Part::viewIcon, 0, 4, {}});
  if (face.tuneShown) pieces.push_back({Part::tune, 0, 8, {}});
  return pieces;
}

}  // namespace

// Selecting a token lengthens its text, so the layout has to be made again when the selection
// changes.
std::string WorkHeaderToken::text() const { return selected ? "Showing " + label : label; }

std::string WorkHeaderToken::accessibleLabel() const {
  return label + (selected ? ", showing, tap to collapse all" : ", tap to show only this");
}

// A question takes precedence over the count. Otherwise 0 gives no status, 1 gives "1 hidden item
// running" and 3 gives "3 hidden items running".
std::optional<std::string> soloStatusText(bool questionShown, int runningHidden) {
  if (questionShown) return "Filter paused for a question";
  if (runningHidden < 1) return std::nullopt;
  return std::to_string(runningHidden) + " hidden item" + (runningHidden >= 2 ? "s" : "") + " running";
}

// The pointer leads into this layout's own items and is good only while they stay unchanged.
// Summary and separators can be hit too, so the caller has to look at the part; gaps and the
// status line give null.
const WorkHeaderLayout::Item* WorkHeaderLayout::hit(double x, double y) const {
  for (const auto& item : items) {
    if (item.rect.contains(x, y)) return &item;
  }
  return nullptr;
}

KitIcon workHeaderViewGlyph(WorkHeaderViewIcon icon) {
  return icon == WorkHeaderViewIcon::all ? KitIcon::viewStream : KitIcon::densityMedium;
}

WorkHeaderLayout layoutWorkHeader(const WorkHeaderFace& face, double width, const AppTheme& theme) {
  ScratchContext scratch;
  WorkHeaderLayout layout;
  // Lines of (piece size) runs, wrapped at the width and centred each.
  struct Placed {
    // The x here is relative to the start of the line, before centring.
    WorkHeaderLayout::Part part;
    int index;
    double x, width, height;
  };
  std::vector<std::vector<Placed>> lines(1);
  double x = 0;
  for (const auto& piece : piecesOf(face)) {
    double w = glyphSize, h = glyphSize;
    if (isAction(piece.part, face)) w = h = glyphSize + 2 * actionPadding;
    // An empty summary is still measured as text; without this test it would take the size of an
    // icon.
    if (!piece.text.empty() || piece.part == WorkHeaderLayout::Part::summary) {
      KitText text(scratch.cr, piece.text, labelSmall(theme));
      // A text wider than the header is capped to it, and painting later cuts it to this width on
      // one line.
      w = std::min(text.width(), width);
      h = text.height();
    }
    // The gap counts only after another piece on the same line. At width 100, with the line ending
    // at 80, a piece of 30 after a gap of 4 would reach 114, so it opens a new line at 0.
    double start = lines.back().empty() ? 0 : x + piece.gapBefore;
    // The first piece of a line is accepted whatever its width; otherwise an icon wider than the
    // header would leave an empty line behind.
    if (!lines.back().empty() && start + w > width) {
      lines.emplace_back();
      start = 0;
    }
    lines.back().push_back({piece.part, piece.index, start, w, h});
    x = start + w;
  }
  double y = padding;
  for (const auto& line : lines) {
    // No line is empty here: the list has at least the view icon, and a new line receives its
    // piece at once.
    double lineWidth = line.back().x + line.back().width;
    double lineHeight = 0;
    for (const auto& placed : line) lineHeight = std::max(lineHeight, placed.height);
    double left = std::max(0.0, (width - lineWidth) / 2);
    for (const auto& placed : line) {
      // Lower pieces are centred in the line: a text 14 high beside a 23-high action starts 4.5
      // down.
      layout.items.push_back(
          {placed.part, placed.index, KitRect{left + placed.x, y + (lineHeight - placed.height) / 2, placed.width,
                                              placed.height}});
    }
    y += lineHeight;
  }
  if (face.statusText) {
    KitText status(scratch.cr, *face.statusText, labelSmall(theme));
    // The limit is set before the height is read, so the space reserved is that of the narrowed
    // text. Painting repeats the same limit.
    if (status.width() > width) status.setWidth(std::max(1.0, width));
    y += statusGap;
    // The rectangle spans the full width; painting uses only its y and centres the text itself.
    layout.status = KitRect{0, y, width, status.height()};
    y += status.height();
  }
  layout.height = y + padding;
  return layout;
}

// For callers that keep no layout; it is computed anew for this one painting.
void paintWorkHeader(cairo_t* cr, const WorkHeaderFace& face, double width, const AppTheme& theme) {
  paintWorkHeader(cr, face, layoutWorkHeader(face, width, theme), width, theme);
}

// The layout must come from this same face, since token indices are used without a range check.
void paintWorkHeader(cairo_t* cr, const WorkHeaderFace& face, const WorkHeaderLayout& layout, double width,
                     const AppTheme& theme) {
  using Part = WorkHeaderLayout::Part;
  const auto& scheme = theme.colorScheme;
  for (const auto& item : layout.items) {
    switch (item.part) {
      case Part::summary:
      case Part::token:
      case Part::separator: {
        std::string text = item.part == Part::summary     ? face.summaryText
                           : item.part == Part::separator ? std::string("·")
                                                          : face.tokens[item.index].text();
        Argb color = item.part == Part::separator ? muted(theme)
                     : item.part == Part::token && face.tokens[item.index].selected ? scheme.primary
                                                                                      : scheme.onSurfaceVariant;
        KitText label(cr, text, labelSmall(theme));
        label.setWidth(item.rect.width, 1);
        label.paint(cr, item.rect.x, item.rect.y, color);
        break;
      }
      case Part::viewIcon:
      case Part::tune: {
        KitIcon icon = item.part == Part::tune ? KitIcon::tune : workHeaderViewGlyph(face.viewIcon);
        double inset = isAction(item.part, face) ? actionPadding : 0;
        auto glyph = KitText::icon(cr, icon, glyphSize);
        glyph.paint(cr, item.rect.x + inset, item.rect.y + inset, muted(theme));
        break;
      }
    }
  }
  if (face.statusText && layout.status) {
    KitText status(cr, *face.statusText, labelSmall(theme));
    if (status.width() > width) status.setWidth(std::max(1.0, width));
    status.paint(cr, std::max(0.0, (width - status.width()) / 2), layout.status->y, face.statusIsPrimary ? scheme.primary : scheme.onSurfaceVariant);
  }
}

}  // namespace vessa
