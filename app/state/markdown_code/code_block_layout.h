#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/memory/gobject_ptr.h"
#include "state/kit/kit_paint.h"
#include "state/markdown/markdown_render_document.h"

typedef struct _PangoLayout PangoLayout;

namespace vessa {

// A byte range of the code, from where the drag began to where it is now.
struct CodeSelection {
  std::size_t anchor = 0;
  std::size_t focus = 0;
  std::size_t start() const { return std::min(anchor, focus); }
  std::size_t end() const { return std::max(anchor, focus); }
  bool empty() const { return anchor == focus; }
  bool operator==(const CodeSelection&) const = default;
};

// Code laid out one line per row, never wrapped, every row as tall as the
// base style's line. Only the rows a paint asks for are laid out (and kept
// while they stay near the view), so a block of any length opens at once.
class CodeBlockLayout {
 public:
  explicit CodeBlockLayout(MarkdownRichText code);
  ~CodeBlockLayout();
  CodeBlockLayout(const CodeBlockLayout&) = delete;
  CodeBlockLayout& operator=(const CodeBlockLayout&) = delete;

  const MarkdownRichText& code() const { return code_; }
  std::size_t lineCount() const { return lineStarts_.size(); }
  double lineHeight() const { return lineHeight_; }
  double height() const { return lineHeight_ * static_cast<double>(lineStarts_.size()); }
  // The widest row: measured for the first rows, from the character count
  // at the glyph width beyond them; grows when a painted row is wider.
  double width() const { return width_; }

  struct PaintOptions {
    // The band of rows to paint, in the layout's coordinates.
    double top = 0;
    double bottom = 0;
    std::optional<CodeSelection> selection;
    Argb selectionColor = 0x663584E4;
  };
  void paint(cairo_t* cr, const PaintOptions& options);

  // The byte offset nearest to a point, anywhere in or around the code.
  std::size_t offsetAt(double x, double y);
  // The word around an offset (a lone character when it is not in a word).
  CodeSelection wordAt(std::size_t offset) const;
  std::string selectedText(const CodeSelection& selection) const;
  // The row an offset sits on, x at the offset.
  KitRect caretRect(std::size_t offset);
  // How many rows are laid out now.
  std::size_t laidOutLines() const { return lines_.size(); }

 private:
  std::pair<std::size_t, std::size_t> lineRange(std::size_t line) const;
  std::size_t lineOf(std::size_t offset) const;
  PangoLayout* lineLayout(std::size_t line);

  MarkdownRichText code_;
  std::vector<std::size_t> lineStarts_;
  ScratchContext scratch_;
  std::map<std::size_t, GObjectPtr<PangoLayout>> lines_;
  double lineHeight_ = 0;
  double glyphWidth_ = 0;
  double width_ = 0;
};

}  // namespace vessa
