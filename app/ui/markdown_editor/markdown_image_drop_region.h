#pragma once

#include <gtkmm/eventbox.h>

#include <functional>
#include <string>
#include <vector>

#include "core/memory/weak_ref.h"
#include "state/markdown_editor/markdown_image_drop.h"

namespace vessa::ui {

// A file drop target around the editor's text area: of the files one drop
// brings, the first PNG, JPEG, GIF or WebP image goes to `onImage`; a drop
// with none does nothing.
class MarkdownImageDropRegion : public Gtk::EventBox {
 public:
  MarkdownImageDropRegion(Gtk::Widget& child, std::function<void(MarkdownDroppedImage)> onImage);

  // The dropped files' URIs, as a drop hands them over.
  void receiveUris(const std::vector<std::string>& uris);

 private:
  std::function<void(MarkdownDroppedImage)> onImage_;
  WeakRefFactory<MarkdownImageDropRegion> weak_{this};
};

// `child` wrapped in a drop region (managed).
Gtk::Widget* buildMarkdownImageDropRegion(Gtk::Widget& child, std::function<void(MarkdownDroppedImage)> onImage);

}  // namespace vessa::ui
