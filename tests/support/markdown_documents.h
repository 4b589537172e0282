/*
 * Assembles a render document block by block for tests. The block methods take their styles from
 * one style sheet and pass the finished block to add, which sets the gap before it and returns the
 * builder for chaining; text becomes styled runs through rich. build then hands out a copy. Link
 * and task numbers run on across the whole builder, so the order of calls decides them.
 */
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "state/markdown/chat_markdown_style.h"
#include "state/markdown/markdown_render_document.h"
#include "theme/app_theme.h"

namespace vessa::test {

// Render documents built by hand, the way the render builder lays a parsed
// body out: styles from the sheet of a density, block gaps, list and quote
// insets.
class MarkdownDocumentBuilder {
 public:
  explicit MarkdownDocumentBuilder(MarkdownDensity density = MarkdownDensity::chat)
      : sheet_(chatMarkdownStyle(AppTheme::light(0xFF4682B4), std::nullopt, density)) {}

  const MarkdownStyleSheet& sheet() const { return sheet_; }

  // Text pieces, each plain or in a style of the sheet.
  enum class Span { plain, strong, emphasis, code, link };
  struct Piece {
    Span span;
    std::string text;
    std::string href = {};
  };

  // Joins the pieces into one text and records a run for each styled one, with start and end as
  // byte offsets, end exclusive. Plain "see " followed by strong "this" gives the text "see this"
  // and a single run from 4 to 8.
  MarkdownRichText rich(const std::vector<Piece>& pieces, const MarkdownTextStyle& base) const {
    MarkdownRichText text;
    text.base = base;
    for (const auto& piece : pieces) {
      MarkdownTextRun run;
      run.start = text.text.size();
      text.text += piece.text;
      run.end = text.text.size();
      switch (piece.span) {
        // Plain text needs no run, as base already covers it; the continue also skips the
        // push_back below.
        case Span::plain: continue;
        case Span::strong: run.style = base.merge(sheet_.strong); break;
        case Span::emphasis: run.style = base.merge(sheet_.emphasis); break;
        case Span::code: run.style = base.merge(sheet_.inlineCode); break;
        case Span::link:
          run.style = base.merge(sheet_.link);
          run.href = piece.href;
          // Ordinals start at 1 and are used up by each link built here, even if the text never
          // reaches add; the counter is mutable because this method is const.
          run.linkOrdinal = ++links_;
          break;
      }
      text.runs.push_back(std::move(run));
    }
    return text;
  }

  MarkdownDocumentBuilder& paragraph(const std::vector<Piece>& pieces) {
    auto b = block(MarkdownBlockRole::paragraph, rich(pieces, sheet_.paragraph));
    b.padding = sheet_.paragraphPadding;
    return add(std::move(b));
  }
  MarkdownDocumentBuilder& paragraph(const std::string& text) { return paragraph({{Span::plain, text}}); }

  MarkdownDocumentBuilder& heading(int level, const std::string& text, const std::string& anchor = {}) {
    // Levels count from 1 and the sheet's entries from 0, so `level` must be at least 1 and no
    // larger than their number.
    auto b = block(MarkdownBlockRole::heading, rich({{Span::plain, text}}, sheet_.headings[level - 1]));
    b.headingLevel = level;
    b.padding = sheet_.headingPaddings[level - 1];
    if (!anchor.empty()) b.text.anchors.push_back({0, anchor});
    return add(std::move(b));
  }

  MarkdownDocumentBuilder& code(const std::string& text) {
    auto style = sheet_.paragraph.merge(markdownCodeFont());
    style.size = sheet_.inlineCode.size;
    auto b = block(MarkdownBlockRole::codeBlock, rich({{Span::plain, text}}, style));
    b.text.softWrap = false;
    b.decoration = sheet_.codeBlockDecoration;
    b.padding = sheet_.codeBlockPadding;
    return add(std::move(b));
  }

  MarkdownDocumentBuilder& quote(int depth, const std::string& text) {
    auto b = block(MarkdownBlockRole::paragraph, rich({{Span::plain, text}}, sheet_.blockQuote));
    b.quoteDepth = depth;
    // Each level adds one border width and one left padding: were these 3 and 12, depth 2 would
    // indent by 30.
    b.indent = depth * (sheet_.blockQuoteDecoration.left->width + sheet_.blockQuotePadding.left);
    return add(std::move(b));
  }

  // A list item's first block; a task when `checked` is given.
  MarkdownDocumentBuilder& item(int level, const std::string& marker, const std::string& text,
                                std::optional<bool> checked = std::nullopt) {
    auto b = block(MarkdownBlockRole::paragraph, rich({{Span::plain, text}}, sheet_.paragraph));
    // Level 0 is the outermost list and is indented by 24, level 1 by 48.
    b.indent = 24.0 * (level + 1);
    b.markerStyle = checked ? sheet_.checkbox : sheet_.listBullet;
    if (checked) {
      b.checkbox = checked;
      // Tasks are numbered from 0 in the order they are added; `marker` is ignored for them.
      b.checkboxRenderIndex = tasks_++;
    } else {
      b.marker = marker;
    }
    return add(std::move(b));
  }

  MarkdownDocumentBuilder& rule() {
    MarkdownRenderBlock b;
    b.role = MarkdownBlockRole::thematicBreak;
    b.decoration = sheet_.thematicBreakDecoration;
    return add(std::move(b));
  }

  MarkdownDocumentBuilder& table(const std::vector<std::vector<std::string>>& rows,
                                 std::vector<MarkdownCellAlignment> alignments) {
    MarkdownRenderBlock b;
    b.role = MarkdownBlockRole::table;
    b.alignments = std::move(alignments);
    b.tableBorder = sheet_.tableBorder;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      std::vector<MarkdownRichText> cells;
      for (const auto& cell : rows[r]) {
        // The first row is the header, so its cells are strong.
        cells.push_back(rich({{r == 0 ? Span::strong : Span::plain, cell}}, sheet_.paragraph));
      }
      b.rows.push_back(std::move(cells));
    }
    return add(std::move(b));
  }

  MarkdownDocumentBuilder& add(MarkdownRenderBlock b) {
    // The first block keeps the gap it came with; for later ones a value set by the caller is
    // overwritten.
    if (!document_.blocks.empty()) b.spaceBefore = sheet_.blockSpacing;
    document_.blocks.push_back(std::move(b));
    return *this;
  }

  std::shared_ptr<const MarkdownRenderDocument> build() const {
    // A copy, so blocks added later do not change a document already handed out.
    return std::make_shared<const MarkdownRenderDocument>(document_);
  }

 private:
  static MarkdownRenderBlock block(MarkdownBlockRole role, MarkdownRichText text) {
    MarkdownRenderBlock b;
    b.role = role;
    b.text = std::move(text);
    return b;
  }

  MarkdownStyleSheet sheet_;
  MarkdownRenderDocument document_;
  mutable int links_ = 0;
  int tasks_ = 0;
};

}  // namespace vessa::test
