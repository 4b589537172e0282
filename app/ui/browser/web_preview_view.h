#pragma once

#include <gtkmm/box.h>

#include <memory>
#include <string>

#include "state/browser/web_preview_controller.h"

namespace vessa::ui {

struct WebPreviewViewInputs {
  std::string hostId;
  std::string path;
  bool staticOnly = false;
  std::shared_ptr<WebPreviewController> controller;
  bool appFullscreen = false;
};

// A host folder's web page, served from the host. This build has no web
// view, so it shows the fallback content it is given and attaches no page
// actions; the controller's status stays empty.
class WebPreviewView : public Gtk::Box {
 public:
  // `fallback` is managed.
  WebPreviewView(WebPreviewViewInputs inputs, Gtk::Widget& fallback);

  const WebPreviewViewInputs& inputs() const { return inputs_; }

 private:
  WebPreviewViewInputs inputs_;
};

}  // namespace vessa::ui
