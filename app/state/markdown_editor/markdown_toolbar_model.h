#pragma once

// The source editor's formatting toolbar as rows of items, without GTK:
// the tools of markdown (left out in plain mode), then undo and redo.

#include <optional>
#include <string>
#include <vector>

#include "domain/markdown_editor/source_edit_outcome.h"
#include "state/kit/kit_icon.h"

namespace vessa {

class AppLocalizations;

enum class MarkdownTool {
  bold,
  italic,
  strikethrough,
  inlineCode,
  link,
  heading,
  insert,
  bulletList,
  numberedList,
  taskList,
  quote,
  codeBlock,
  indent,
  outdent,
  undo,
  redo,
};

struct MarkdownToolbarItem {
  // None: a divider.
  std::optional<MarkdownTool> tool;
  std::string label;
  KitIcon icon = KitIcon::dot;
  // Drawn mirrored when the text runs right to left.
  bool mirrored = false;
  bool enabled = true;

  bool operator==(const MarkdownToolbarItem&) const = default;
};

std::vector<MarkdownToolbarItem> markdownToolbarItems(const AppLocalizations& texts, bool plainText, bool canUndo,
                                                     bool canRedo);

// The heading menu: "Paragraph" (0), then "Heading 1" to "Heading 6".
struct MarkdownHeadingChoice {
  int level = 0;
  std::string label;

  bool operator==(const MarkdownHeadingChoice&) const = default;
};
std::vector<MarkdownHeadingChoice> markdownHeadingChoices(const AppLocalizations& texts);

// The formatting items the selection menu adds to the field's own, for a
// selection that is not empty; none in plain mode.
std::vector<MarkdownToolbarItem> markdownSelectionMenuTools(const AppLocalizations& texts, bool plainText,
                                                            bool hasSelection);

// An image written with the display ratio "1.00" where its alt text goes,
// given the alt text instead (brackets escaped); without one, or when the
// markup is not at the selection's low end, `outcome` unchanged.
SourceEditOutcome withImageAltText(SourceEditOutcome outcome, std::size_t textLength, std::size_t base,
                                   std::size_t extent, std::u16string_view altText);

}  // namespace vessa
