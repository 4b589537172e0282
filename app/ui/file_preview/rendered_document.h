#pragma once

// A previewed markdown file shown rendered. The markdown views stand above
// the file views (they reach the composer, which uses file widgets), so the
// app hands their maker over once at start; without one a document shows as
// its source.

#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <memory>
#include <string>

#include "l10n/l10n_context.h"
#include "state/markdown/chat_markdown_model.h"
#include "state/markdown/chat_markdown_style.h"
#include "theme/app_theme.h"

namespace vessa::ui {

struct RenderedDocumentInputs {
  std::string text;
  // Full screen: a reading column; else a document padded by `padding`.
  bool page = false;
  MarkdownEdgeInsets padding;
  std::function<AppTheme()> theme;
  L10nContext l10n;
  // Adds the edit callbacks to the inputs of each text shown.
  std::function<void(ChatMarkdownInputs&)> decorate;
};

class RenderedDocument {
 public:
  virtual ~RenderedDocument() = default;
  // Managed; its holder packs it.
  virtual Gtk::Widget& widget() = 0;
  virtual void setText(std::string text) = 0;
  // The scroller now: a new layout may make a new one.
  virtual Gtk::ScrolledWindow* scroller() = 0;
};

using RenderedDocumentMaker = std::function<std::unique_ptr<RenderedDocument>(RenderedDocumentInputs inputs)>;

// Main loop only; set once by the app (and by view tests).
void setRenderedDocumentMaker(RenderedDocumentMaker maker);
// None without a maker.
std::unique_ptr<RenderedDocument> makeRenderedDocument(RenderedDocumentInputs inputs);

}  // namespace vessa::ui
