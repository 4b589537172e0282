#pragma once

#include <gtkmm/eventbox.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/stack.h>

#include <cstddef>
#include <functional>
#include <map>

#include "state/files/pan_zoom_model.h"
#include "ui/files/pan_zoom_image.h"

namespace vessa::ui {

struct SwipeableImageGalleryInputs {
  std::size_t pageCount = 0;
  std::size_t initialPage = 0;
  // After the shown page changed; may be unset.
  std::function<void(std::size_t page)> onPageChanged;
  // The page's view (managed), built the first time it is shown.
  std::function<PanZoomImage*(std::size_t index)> pageBuilder;
  double minScale = 0.5;
  double maxScale = 4;
};

// Pages of pictures turned by horizontal drags and the Left and Right keys;
// each page zooms between the two scales, and a drag on a zoomed-in page
// pans it instead of turning it.
class SwipeableImageGallery : public Gtk::EventBox {
 public:
  explicit SwipeableImageGallery(SwipeableImageGalleryInputs inputs);
  ~SwipeableImageGallery() override;

  std::size_t page() const { return model_.page(); }
  std::size_t pageCount() const { return model_.pageCount(); }
  // The shown page's view.
  PanZoomImage* currentPage() const;
  void showPage(std::size_t page);

 protected:
  bool on_key_press_event(GdkEventKey* event) override;

 private:
  void present(bool announce);

  SwipeableImageGalleryInputs inputs_;
  SwipeableGalleryModel model_;
  Gtk::Stack stack_;
  std::map<std::size_t, PanZoomImage*> built_;
  // The page on screen, which may hold the keyboard focus.
  PanZoomImage* shown_ = nullptr;
  Glib::RefPtr<Gtk::GestureDrag> drag_;
  bool dragPans_ = false;
  double dragX_ = 0;
  double dragY_ = 0;
};

}  // namespace vessa::ui
