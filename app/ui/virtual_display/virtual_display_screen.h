#pragma once

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/memory/weak_ref.h"
#include "core/providers/listenable.h"
#include "state/virtual_display/display_video_gestures.h"
#include "state/virtual_display/virtual_display_screen_model.h"

namespace vessa {
class DisplayMacActions;
}  // namespace vessa

namespace vessa::ui {

struct FrameContext;
class DisplayControlDock;
class DisplayStateOverlay;
class DisplayVideoGesturesView;
class RemoteSystemImeView;
class VdVideoView;
class VirtualKeyboard;

using VirtualDisplayScreenInputs = vessa::VirtualDisplayScreenInputs;
using VirtualDisplayScreenCallbacks = vessa::VirtualDisplayScreenCallbacks;

// A strip that reports drags of the primary button in screen coordinates,
// so the window moving under the pointer does not distort them.
class DisplayDragArea : public Gtk::EventBox {
 public:
  DisplayDragArea(std::function<void(double dx, double dy)> dragged, std::function<void()> released);

 protected:
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_motion_notify_event(GdkEventMotion* event) override;
  bool on_button_release_event(GdkEventButton* event) override;

 private:
  std::function<void(double, double)> dragged_;
  std::function<void()> released_;
  std::optional<std::pair<double, double>> last_;
};

// The host's screen inside the floating window or over the whole frame: the
// picture with its gesture layer, what covers it while there is none, the
// hidden text field, and the dock as a strip, a floating pill or a bar over
// the on-screen keyboard. It owns the viewer session from the first inputs
// until it goes away.
class VirtualDisplayScreen : public Gtk::Box {
 public:
  explicit VirtualDisplayScreen(FrameContext& context);
  ~VirtualDisplayScreen() override;
  VirtualDisplayScreen(const VirtualDisplayScreen&) = delete;
  VirtualDisplayScreen& operator=(const VirtualDisplayScreen&) = delete;

  // The first inputs create and start the session.
  void setInputs(VirtualDisplayScreenInputs inputs, VirtualDisplayScreenCallbacks callbacks);
  const VirtualDisplayScreenInputs& inputs() const { return inputs_; }

  // None before the first inputs.
  VirtualDisplayScreenModel* model() const { return model_.get(); }
  // The Mac restart and disk unlock; none before the first inputs.
  DisplayMacActions* macActions() const { return macActions_.get(); }
  // The parts, for tests and the window check; null while not built.
  DisplayControlDock* dock() const { return dock_.get(); }
  DisplayVideoGesturesView* videoLayer() const { return gestures_.get(); }
  VdVideoView* videoView() const { return video_.get(); }
  RemoteSystemImeView* ime() const { return ime_.get(); }
  VirtualKeyboard* keyboard() const { return keyboard_.get(); }
  Gtk::Widget& windowedStrip() { return strip_; }
  Gtk::Widget& floatingPill() { return pill_; }
  Gtk::Widget& keyboardBar() { return keyboardBar_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_hierarchy_changed(Gtk::Widget* previousToplevel) override;

 private:
  void build();
  void refresh();
  void placeDock();
  void updateVideoLayer();
  void reportViewport();
  void transformChanged(const ViewportTransform& transform);
  bool positionLayer(Gtk::Widget* child, GdkRectangle& allocation);
  void followToplevel();
  void updateShown();
  void afterFrame(std::function<void()> step);
  void animateSurface();

  FrameContext& context_;
  VirtualDisplayScreenInputs inputs_;
  std::unique_ptr<VirtualDisplayScreenModel> model_;
  std::unique_ptr<DisplayMacActions> macActions_;

  Gtk::Overlay canvas_;
  int pictureWidth_ = -1;
  Gtk::EventBox videoArea_;
  Gtk::Box imeBox_;
  DisplayDragArea pill_;
  Gtk::Box pillSurface_;
  DisplayDragArea strip_;
  Gtk::Box keyboardBar_;
  Gtk::Box keyboardDockRow_;
  // Holds the on-screen keyboard at the height of its tallest page so far:
  // a page change must not resize the picture, and with it the remote
  // display.
  Gtk::Box keyboardHolder_{Gtk::ORIENTATION_VERTICAL, 0};
  int keyboardTallest_ = 0;
  std::unique_ptr<DisplayControlDock> dock_;
  std::unique_ptr<DisplayStateOverlay> stateOverlay_;
  std::unique_ptr<RemoteSystemImeView> ime_;
  std::unique_ptr<VdVideoView> video_;
  std::unique_ptr<DisplayVideoGesturesView> gestures_;
  std::unique_ptr<VirtualKeyboard> keyboard_;
  std::optional<VdVideoSize> layerSize_;
  std::optional<std::int64_t> layerTexture_;
  std::optional<std::pair<int, int>> viewport_;
  std::vector<ListenerRegistration> sessionListeners_;
  ListenerRegistration presenceListener_;
  std::vector<sigc::connection> toplevelConnections_;
  bool toplevelMapped_ = true;
  bool toplevelIconified_ = false;
  bool hidden_ = false;
  // 0 windowed (transparent screen, black card), 1 full screen (the theme's
  // container colour around the picture); eased between the two.
  double fullScreenShare_ = 0;
  std::optional<gint64> surfaceStartUs_;
  double surfaceFrom_ = 0;
  guint surfaceTick_ = 0;
  WeakRefFactory<VirtualDisplayScreen> weak_{this};
};

}  // namespace vessa::ui
