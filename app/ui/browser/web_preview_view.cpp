#include "ui/browser/web_preview_view.h"

#include <utility>

namespace vessa::ui {

WebPreviewView::WebPreviewView(WebPreviewViewInputs inputs, Gtk::Widget& fallback)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), inputs_(std::move(inputs)) {
  set_name("web-preview-view");
  pack_start(fallback, Gtk::PACK_EXPAND_WIDGET);
}

}  // namespace vessa::ui
