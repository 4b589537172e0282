#pragma once

#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <string>

#include "state/markdown/markdown_text_style.h"
#include "ui/kit/outlined_clip_box.h"

namespace vessa::ui {

// An HTML document as this desktop shows it: no page is rendered (no web
// view here), the document's text is set plain, selectable and scrollable,
// inset by the overlay padding of the window's width and clipped to rounded
// corners. Setting a new document replaces the shown one.
class HtmlPreviewView : public OutlinedClipBox {
 public:
  HtmlPreviewView(std::string document, MarkdownTextStyle style);

  void setDocument(std::string document);
  const std::string& document() const { return document_; }
  Gtk::TextView& textView() { return text_; }
  // The inset now, from the window's width.
  double padding() const { return padding_; }

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  void applyPadding(double padding);

  std::string document_;
  MarkdownTextStyle style_;
  Gtk::ScrolledWindow scroll_;
  Gtk::TextView text_;
  double padding_ = -1;
};

}  // namespace vessa::ui
