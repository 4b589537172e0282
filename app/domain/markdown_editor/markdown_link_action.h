#pragma once

#include <cstddef>

namespace vessa {

// What the user chose in a link's menu; the caller carries it out.
enum class MarkdownLinkAction { open, copy, edit, remove, openInSheet, openBesideChat };

enum class MarkdownLinkKind {
  // [text](target)
  inlineLink,
  // [text][label]
  fullReference,
  // [text][]
  collapsedReference,
  // [text]
  shortcutReference,
};

// Where one link stands in an editable source. The view only hands it back
// to the menu and the link action; the editor that made it reads it.
struct MarkdownLinkSpan {
  // The opening "[" and just past the link.
  std::size_t start = 0;
  std::size_t end = 0;
  // Between the brackets; `textEnd` is the closing "]".
  std::size_t textStart = 0;
  std::size_t textEnd = 0;
  // The destination of an inline link, the label of a full reference, else
  // the text again.
  std::size_t targetStart = 0;
  std::size_t targetEnd = 0;
  MarkdownLinkKind kind = MarkdownLinkKind::inlineLink;

  bool operator==(const MarkdownLinkSpan&) const = default;
};

}  // namespace vessa
