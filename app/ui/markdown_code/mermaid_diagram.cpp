/*
 * Shows a diagram's source as unwrapped text, with load() rebuilding the text view from the stored
 * source and style each time it runs.
 */
#include "ui/markdown_code/mermaid_diagram.h"

#include <cmath>

#include "state/markdown_code/mermaid_document.h"
#include "ui/markdown_code/code_text_view.h"

namespace vessa::ui {

MermaidDiagram::MermaidDiagram(std::string source, MarkdownTextStyle style, bool dark, std::function<void()> onOpen)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      source_(std::move(source)),
      style_(std::move(style)),
      dark_(dark),
      onOpen_(std::move(onOpen)) {
  set_size_request(-1, static_cast<int>(std::lround(estimateMermaidHeight(source_))));
  load();
}

MermaidDiagram::~MermaidDiagram() = default;

void MermaidDiagram::update(std::string source, bool dark) {
  // Unchanged input keeps the present text view and, with it, the user's selection.
  if (source == source_ && dark == dark_) return;
  source_ = std::move(source);
  dark_ = dark;
  load();
}

void MermaidDiagram::load() {
  ++loads_;
  fallback_ = true;
  if (text_) {
    // The child leaves the box before its owner destroys it.
    remove(*text_);
    text_.reset();
  }
  // Lifts the estimated height so the box takes the text's own.
  set_size_request(-1, -1);
  MarkdownRichText text;
  text.text = source_;
  text.base = style_;
  text.softWrap = false;
  text_ = std::make_unique<CodeTextView>(std::move(text));
  pack_start(*text_, Gtk::PACK_SHRINK);
  text_->show();
}

}  // namespace vessa::ui
