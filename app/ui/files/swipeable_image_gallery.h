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

// A gallery page that is more than a picture (a card, a spinner, then the
// picture once it is read) tells the gallery which picture it zooms.
class GalleryPage {
 public:
  virtual ~GalleryPage() = default;
  // The picture shown now; none while the page shows something else.
  virtual PanZoomImage* zoomablePicture() = 0;
};

struct SwipeableImageGalleryInputs {
  std::size_t pageCount = 0;
  std::size_t initialPage = 0;
  // After the shown page changed; may be unset.
  std::function<void(std::size_t page)> onPageChanged;
  // The page's view (managed), built the first time it is shown: a
  // PanZoomImage, a GalleryPage, or any view that does not zoom.
  std::function<Gtk::Widget*(std::size_t index)> pageBuilder;
  double minScale = 0.5;
  double maxScale = 4;
};

// Pages turned by horizontal drags and the Left and Right keys; a page's
// picture zooms between the two scales, a drag on a zoomed-in picture pans
// it instead of turning the page, and a page left behind is zoomed back out.
class SwipeableImageGallery : public Gtk::EventBox {
 public:
  explicit SwipeableImageGallery(SwipeableImageGalleryInputs inputs);
  ~SwipeableImageGallery() override;

  std::size_t page() const { return model_.page(); }
  std::size_t pageCount() const { return model_.pageCount(); }
  // The shown page's picture, with the gallery's limits; none while it has
  // none.
  PanZoomImage* currentPage() const;
  // The shown page's view as the builder made it.
  Gtk::Widget* currentView() const;
  // Jumps there, past the end to the last page.
  void showPage(std::size_t page);

 protected:
  bool on_key_press_event(GdkEventKey* event) override;

 private:
  void present(bool announce);
  PanZoomImage* pictureOf(Gtk::Widget* view) const;
  bool holdsFocus() const;

  SwipeableImageGalleryInputs inputs_;
  SwipeableGalleryModel model_;
  Gtk::Stack stack_;
  std::map<std::size_t, Gtk::Widget*> built_;
  // The page on screen, whose picture may hold the keyboard focus.
  Gtk::Widget* shown_ = nullptr;
  Glib::RefPtr<Gtk::GestureDrag> drag_;
  bool dragPans_ = false;
  double dragX_ = 0;
  double dragY_ = 0;
};

}  // namespace vessa::ui
