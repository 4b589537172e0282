/*
 * Supplies the rendered view of a previewed file: a markdown widget inside a selectable body,
 * behind the RenderedDocument interface. The first text and each later one pass through the same
 * documentOf() step, so padding and decoration survive a change of text. Installing registers a
 * maker that creates one such object per request.
 */
#include "ui/markdown/file_document.h"

#include <gtkmm/container.h>

#include <utility>

#include "ui/file_preview/rendered_document.h"
#include "ui/kit/accessible_id.h"
#include "ui/markdown/selectable_body.h"
#include "ui/markdown/vessa_markdown.h"

namespace vessa::ui {
namespace {

// Depth first, testing the widget itself before its children; null when there is none.
Gtk::ScrolledWindow* firstScrolledWindowIn(Gtk::Widget& widget) {
  if (auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(&widget)) return scroller;
  auto* container = dynamic_cast<Gtk::Container*>(&widget);
  if (container == nullptr) return nullptr;
  for (auto* child : container->get_children()) {
    if (auto* found = firstScrolledWindowIn(*child)) return found;
  }
  return nullptr;
}

class FileDocument : public RenderedDocument {
 public:
  explicit FileDocument(RenderedDocumentInputs inputs)
      : preset_(inputs.page ? VessaMarkdownPreset::page : VessaMarkdownPreset::document),
        padding_(inputs.padding),
        decorate_(std::move(inputs.decorate)) {
    // The theme is copied here because the selectable body takes the original below. documentOf()
    // already relies on padding_ and decorate_, which the initializer list has set.
    markdown_ = Gtk::make_managed<VessaMarkdown>(documentOf(std::move(inputs.text)), preset_, inputs.theme,
                                                 std::move(inputs.l10n));
    markdown_->set_name("file-preview-markdown");
    setAccessibleId(*markdown_, "file-preview-markdown");
    body_ = Gtk::make_managed<SelectableBody>(*markdown_, std::move(inputs.theme));
  }

  Gtk::Widget& widget() override { return *body_; }
  void setText(std::string text) override { markdown_->update(documentOf(std::move(text)), preset_); }
  Gtk::ScrolledWindow* scroller() override { return firstScrolledWindowIn(*markdown_); }

 private:
  ChatMarkdownInputs documentOf(std::string text) const {
    ChatMarkdownInputs document;
    document.text = std::move(text);
    document.padding = padding_;
    // Runs last, so the callback sees the text and padding and may change either.
    if (decorate_) decorate_(document);
    return document;
  }

  VessaMarkdownPreset preset_;
  MarkdownEdgeInsets padding_;
  std::function<void(ChatMarkdownInputs&)> decorate_;
  VessaMarkdown* markdown_ = nullptr;
  SelectableBody* body_ = nullptr;
};

}  // namespace

void installRenderedFileDocuments() {
  setRenderedDocumentMaker([](RenderedDocumentInputs inputs) -> std::unique_ptr<RenderedDocument> {
    return std::make_unique<FileDocument>(std::move(inputs));
  });
}

}  // namespace vessa::ui
