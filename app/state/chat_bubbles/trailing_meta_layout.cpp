/*
 * Decides whether a small meta box fits at the right end of a body's last text line or must go
 * below it. lastLineBounds measures that line in paragraph coordinates, trailingMetaSlot shifts it
 * into the body's and looks for free room, and arrangeTrailingMeta turns the slot, or its absence,
 * into final positions and a total size. The intrinsic widths use the same gap as the slot test,
 * so a body given its requested width has room for the meta.
 */
#include "state/chat_bubbles/trailing_meta_layout.h"

#include <pango/pango.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/text/utf16.h"
#include "state/kit/pango_owned.h"

namespace vessa {

std::optional<TextLineBounds> lastLineBounds(PangoLayout* layout) {
  if (!layout) return std::nullopt;
  std::string_view text = pango_layout_get_text(layout);
  auto end = text.find_last_not_of("\t\n\r ");
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view kept = text.substr(0, end + 1);
  std::size_t units = utf16Length(kept);
  // Pango indexes bytes, so the start of the last four UTF-16 units is converted back to a byte
  // offset. Text of four units or fewer starts at 0.
  auto startByte = static_cast<int>(utf16OffsetToByteOffset(kept, units > 4 ? units - 4 : 0));
  int firstLine = 0;
  int x = 0;
  pango_layout_index_to_line_x(layout, startByte, FALSE, &firstLine, &x);
  const PangoLayoutIterPtr iter(pango_layout_get_iter(layout));
  // Skips whole lines up to the one holding startByte, so the character walk below stays short in
  // a long paragraph.
  for (int line = 0; line < firstLine && pango_layout_iter_next_line(iter.get()); ++line) {
  }
  // Boxes of the last characters; a line's y range splits its spacing
  // evenly above and below.
  struct Box {
    double top, right, bottom;
  };
  std::vector<Box> boxes;
  do {
    int index = pango_layout_iter_get_index(iter.get());
    if (index >= static_cast<int>(kept.size())) break;
    // In a do-while loop, continue still runs the condition, so the iterator moves on.
    if (index < startByte) continue;
    PangoRectangle rect;
    pango_layout_iter_get_char_extents(iter.get(), &rect);
    int y0 = 0;
    int y1 = 0;
    pango_layout_iter_get_line_yrange(iter.get(), &y0, &y1);
    // Takes the larger edge whatever the sign of the width.
    double right = std::max(rect.x, rect.x + rect.width) / double(PANGO_SCALE);
    boxes.push_back({y0 / double(PANGO_SCALE), right, y1 / double(PANGO_SCALE)});
  } while (pango_layout_iter_next_char(iter.get()));
  if (boxes.empty()) return std::nullopt;
  double bottom = -INFINITY;
  for (const auto& box : boxes) bottom = std::max(bottom, box.bottom);
  TextLineBounds bounds{0, INFINITY, -INFINITY, bottom};
  for (const auto& box : boxes) {
    // When the last characters wrap over two lines, those on the upper line must not widen the
    // result.
    if (box.bottom < bottom - 0.5) continue;
    bounds.right = std::max(bounds.right, box.right);
    bounds.top = std::min(bounds.top, box.top);
  }
  // The left edge stays 0; it is not measured.
  return bounds;
}

std::optional<MetaPoint> trailingMetaSlot(MetaSize body, const std::vector<TrailingMetaParagraph>& paragraphs,
                                          MetaSize meta, double reserve) {
  if (paragraphs.empty()) return std::nullopt;
  const auto& last = paragraphs.back();
  // A width that is not a number counts as positive.
  if (!last.laidOut || last.size.width <= 0 || !last.leftToRight) return std::nullopt;
  if (!last.lastLine) return std::nullopt;
  double top = last.lastLine->top + last.origin.y;
  double bottom = last.lastLine->bottom + last.origin.y;
  // Rejects a last line that ends above the body or more than half a pixel below it.
  if (bottom < 0 || bottom > body.height + 0.5) return std::nullopt;
  if (body.height - (last.origin.y + last.size.height) > 24) return std::nullopt;
  double freeWidth = body.width - (last.origin.x + last.lastLine->right) - 8;
  // In a body 300 wide with a line ending at 200, 92 px are free. A meta of 60 with a reserve of
  // 20 needs 79 after the 1 px tolerance, so it fits, at x 240.
  if (freeWidth < reserve + meta.width - 1) return std::nullopt;
  // Centres the meta on the line: 14 px tall on a line from 40 to 60 gives y 43.
  MetaPoint at{body.width - meta.width, std::max(0.0, (top + bottom - meta.height) / 2)};
  for (std::size_t i = 0; i + 1 < paragraphs.size(); ++i) {
    const auto& other = paragraphs[i];
    if (!other.laidOut) continue;
    // The slot's band runs from the meta's left edge to the body's right edge, over the line's
    // height. Edges that merely touch do not block it.
    if (other.origin.x < body.width && other.origin.x + other.size.width > at.x && other.origin.y < bottom &&
        other.origin.y + other.size.height > top) {
      return std::nullopt;
    }
  }
  return at;
}

TrailingMetaArrangement arrangeTrailingMeta(MetaSize body, MetaSize meta, bool enabled,
                                            const std::optional<MetaPoint>& slot) {
  if (enabled && meta.width > 0 && slot) {
    // A meta taller than its line can reach below the body, so the height grows to hold it.
    return {*slot, {body.width, std::max(body.height, slot->y + meta.height)}, true};
  }
  double width = std::max(body.width, meta.width);
  // A 100 by 40 body with a 60 by 14 meta puts the meta at (40, 42) and makes the whole 100 by 56.
  return {{width - meta.width, body.height + 2}, {width, body.height + 2 + meta.height}, false};
}

double trailingMetaMaxIntrinsicWidth(double body, double meta, double reserve, bool enabled) {
  double withReserve = meta + reserve;
  // The 8 matches the gap in trailingMetaSlot, and the 2 is slack. A body of 100, meta of 40 and
  // reserve of 10 ask for 160, which leaves 52 free where 49 are needed.
  return enabled ? std::max(withReserve, body + 8 + withReserve + 2) : std::max(body, withReserve);
}

double trailingMetaMinIntrinsicWidth(double body, double meta) { return std::max(body, meta); }

}  // namespace vessa
