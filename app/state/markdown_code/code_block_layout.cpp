/*
 * Lays out code as rows of equal height, one Pango layout per line, made on demand and kept in a
 * map that painting trims. The constructor indexes where each line starts and settles the row
 * height and a first width; painting, hit testing and caret placement then share that index and
 * those layouts. Callers pass byte offsets into the whole text, and these become offsets into one
 * line before they reach Pango.
 */
#include "state/markdown_code/code_block_layout.h"

#include <simdjson.h>

#include <cairo.h>
#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "domain/markdown/line_feeds.h"
#include "state/kit/pango_owned.h"
#include "state/markdown/markdown_body_layout.h"
#include "state/markdown/markdown_pango_style.h"

namespace vessa {

namespace {

double fromPango(int value) { return static_cast<double>(value) / PANGO_SCALE; }

// Rows measured exactly when the layout is made (about a screenful: each
// costs a Pango layout before the first paint); the rest are estimated.
constexpr std::size_t measuredLines = 64;
// Rows laid out beyond the painted band are dropped past this many.
constexpr std::size_t keptLines = 400;

// `from` is where `text` begins in `rich.text`. Runs carry whole-text offsets, so they are cut to
// the line and shifted: for a line of 5 bytes at 10, a run from 8 to 12 becomes 0 to 2.
GObjectPtr<PangoLayout> layoutOfText(cairo_t* cr, std::string_view text, const MarkdownRichText& rich,
                                     std::size_t from) {
  GObjectPtr<PangoLayout> layout(pango_cairo_create_layout(cr));
  pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
  const PangoAttrListPtr list(pango_attr_list_new());
  insertMarkdownStyle(list.get(), rich.base, 0, text.size());
  for (const auto& run : rich.runs) {
    if (run.end <= from || run.start >= from + text.size()) continue;
    const std::size_t start = std::max(run.start, from) - from;
    const std::size_t end = std::min(run.end, from + text.size()) - from;
    insertMarkdownStyle(list.get(), run.style, start, end);
  }
  // The layout takes its own reference to the list, so ours can be released on return.
  pango_layout_set_attributes(layout.get(), list.get());
  return layout;
}

bool isWordCharacter(gunichar c) { return g_unichar_isalnum(c) || c == '_'; }

}  // namespace

CodeBlockLayout::CodeBlockLayout(MarkdownRichText code) : code_(std::move(code)) {
  // Valid text, as the renderer hands it, is laid out as it is.
  if (!simdjson::validate_utf8(code_.text.data(), code_.text.size())) code_.text = repairedForLayout(code_.text);
  // Counted first, the index of a long block is filled without regrowing.
  lineStarts_.reserve(countLineFeeds(code_.text) + 1);
  // The first row starts at 0 even in empty text, so there is at least one row.
  lineStarts_.push_back(0);
  forEachLineFeed(code_.text, [&](std::size_t at) { lineStarts_.push_back(at + 1); });
  PangoRectangle logical;
  pango_layout_get_extents(layoutOfText(scratch_.cr, "M", code_, 0).get(), nullptr, &logical);
  // A whole-number height puts the top of each row on a whole coordinate.
  lineHeight_ = std::ceil(fromPango(logical.height));
  glyphWidth_ = fromPango(logical.width);
  std::size_t widestCharacters = 0;
  for (std::size_t line = 0; line < lineStarts_.size(); ++line) {
    if (line < measuredLines) {
      PangoLayout* layout = lineLayout(line);
      PangoRectangle extents;
      pango_layout_get_extents(layout, nullptr, &extents);
      width_ = std::max(width_, fromPango(extents.width));
    } else {
      // A line has at most as many characters as bytes: only a line longer
      // in bytes than the widest so far can be wider.
      const auto [start, end] = lineRange(line);
      // With 80 characters as the widest so far, an 80-byte line is skipped uncounted; a 100-byte
      // line is counted and may still turn out shorter.
      if (end - start <= widestCharacters) continue;
      widestCharacters = std::max(
          widestCharacters,
          static_cast<std::size_t>(g_utf8_strlen(code_.text.data() + start, static_cast<gssize>(end - start))));
    }
  }
  width_ = std::max(width_, static_cast<double>(widestCharacters) * glyphWidth_);
  width_ = std::ceil(width_);
  // These layouts served only for measuring; painting builds the rows it needs again.
  lines_.clear();
}

CodeBlockLayout::~CodeBlockLayout() = default;

std::pair<std::size_t, std::size_t> CodeBlockLayout::lineRange(std::size_t line) const {
  const std::size_t start = lineStarts_[line];
  // The end leaves out the line feed: "ab\ncd" gives 0 to 2 and 3 to 5.
  const std::size_t end = line + 1 < lineStarts_.size() ? lineStarts_[line + 1] - 1 : code_.text.size();
  return {start, end};
}

std::size_t CodeBlockLayout::lineOf(std::size_t offset) const {
  // The row is the one before the first start past the offset. In "ab\ncd", offset 2 (the line
  // feed) is on row 0 and offset 3 on row 1.
  auto after = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
  return static_cast<std::size_t>(after - lineStarts_.begin()) - 1;
}

// The map owns the layout. The pointer stays good while other rows are added, until a paint drops
// this row.
PangoLayout* CodeBlockLayout::lineLayout(std::size_t line) {
  if (auto found = lines_.find(line); found != lines_.end()) return found->second.get();
  const auto [start, end] = lineRange(line);
  auto layout = layoutOfText(scratch_.cr, std::string_view(code_.text).substr(start, end - start), code_, start);
  return lines_.emplace(line, std::move(layout)).first->second.get();
}

void CodeBlockLayout::paint(cairo_t* cr, const PaintOptions& options) {
  if (lineHeight_ <= 0) return;
  // With rows 20 high, a band from 50 to 95 covers rows 2, 3 and 4.
  const auto first = static_cast<std::size_t>(std::max(0.0, std::floor(options.top / lineHeight_)));
  const auto last = std::min(lineStarts_.size(),
                             static_cast<std::size_t>(std::max(0.0, std::ceil(options.bottom / lineHeight_))));
  // Rows far from the band go, so scrolling a long block keeps few layouts.
  if (lines_.size() > keptLines) {
    for (auto it = lines_.begin(); it != lines_.end();) {
      // The margin is added, not subtracted, because row numbers are unsigned and would wrap near
      // the top. With `first` at 1000, row 799 goes and row 800 stays.
      if (it->first + keptLines / 2 < first || it->first > last + keptLines / 2) {
        it = lines_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (std::size_t line = first; line < last; ++line) {
    PangoLayout* layout = lineLayout(line);
    const double y = static_cast<double>(line) * lineHeight_;
    const auto [start, end] = lineRange(line);
    // A selection that starts on the row's line feed counts, one that ends at the row's start does
    // not. An empty row inside a selection therefore still gets its line feed drawn.
    if (options.selection && !options.selection->empty() && options.selection->start() <= end &&
        options.selection->end() > start) {
      const std::size_t from = std::max(options.selection->start(), start) - start;
      const std::size_t to = std::min(options.selection->end(), end) - start;
      PangoRectangle a, b;
      pango_layout_index_to_pos(layout, static_cast<int>(from), &a);
      pango_layout_index_to_pos(layout, static_cast<int>(to), &b);
      double right = fromPango(b.x);
      // A selection that runs on past the row's end shows its line feed.
      if (options.selection->end() > end) right += glyphWidth_ / 2;
      setSourceArgb(cr, options.selectionColor);
      cairo_rectangle(cr, fromPango(a.x), y, std::max(0.0, right - fromPango(a.x)), lineHeight_);
      cairo_fill(cr);
    }
    PangoRectangle extents;
    pango_layout_get_extents(layout, nullptr, &extents);
    // Corrects the estimate for rows that were not measured up front, so the width can change
    // after a paint.
    width_ = std::max(width_, std::ceil(fromPango(extents.width)));
    cairo_move_to(cr, 0, y);
    pango_cairo_show_layout(cr, layout);
  }
}

std::size_t CodeBlockLayout::offsetAt(double x, double y) {
  if (lineHeight_ <= 0) return 0;
  const auto line = static_cast<std::size_t>(
      std::clamp(std::floor(y / lineHeight_), 0.0, static_cast<double>(lineStarts_.size() - 1)));
  if (y < 0) return 0;
  if (y >= height()) return code_.text.size();
  const auto [start, end] = lineRange(line);
  int index = 0, trailing = 0;
  pango_layout_xy_to_index(lineLayout(line), static_cast<int>(std::max(0.0, x) * PANGO_SCALE), 0, &index, &trailing);
  std::size_t offset = start + static_cast<std::size_t>(index);
  const char* at = code_.text.data() + offset;
  // On the far half of a cluster Pango gives its character count as `trailing`: an "e" with a
  // combining accent moves the offset 3 bytes. Stopping at `end` keeps the offset on this row.
  for (int i = 0; i < trailing && offset < end; ++i) {
    const char* next = g_utf8_next_char(at);
    offset += static_cast<std::size_t>(next - at);
    at = next;
  }
  return std::min(offset, end);
}

// The offset must fall on the first byte of a character, since the search steps by whole
// characters. In "foo_bar baz", offset 5 gives 0 to 7; at the end of the text the result is empty.
CodeSelection CodeBlockLayout::wordAt(std::size_t offset) const {
  const std::string& text = code_.text;
  offset = std::min(offset, text.size());
  auto charAt = [&](std::size_t at) { return g_utf8_get_char(text.data() + at); };
  auto previous = [&](std::size_t at) {
    return static_cast<std::size_t>(g_utf8_prev_char(text.data() + at) - text.data());
  };
  auto next = [&](std::size_t at) { return static_cast<std::size_t>(g_utf8_next_char(text.data() + at) - text.data()); };
  if (offset == text.size() || !isWordCharacter(charAt(offset))) {
    if (offset == text.size()) return {offset, offset};
    return {offset, next(offset)};
  }
  std::size_t start = offset, end = offset;
  while (start > 0 && isWordCharacter(charAt(previous(start)))) start = previous(start);
  while (end < text.size() && isWordCharacter(charAt(end))) end = next(end);
  return {start, end};
}

std::string CodeBlockLayout::selectedText(const CodeSelection& selection) const {
  // Both ends are clamped, so a selection reaching past the text gives only what is there.
  const std::size_t start = std::min(selection.start(), code_.text.size());
  const std::size_t end = std::min(selection.end(), code_.text.size());
  return code_.text.substr(start, end - start);
}

KitRect CodeBlockLayout::caretRect(std::size_t offset) {
  offset = std::min(offset, code_.text.size());
  const std::size_t line = lineOf(offset);
  PangoRectangle at;
  pango_layout_index_to_pos(lineLayout(line), static_cast<int>(offset - lineStarts_[line]), &at);
  return KitRect{fromPango(at.x), static_cast<double>(line) * lineHeight_, 0, lineHeight_};
}

}  // namespace vessa
