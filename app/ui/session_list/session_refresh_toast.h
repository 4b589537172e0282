#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <functional>

#include "core/async/clock.h"
#include "state/session_list/session_refresh_toast.h"
#include "ui/kit/frame_context.h"

namespace vessa::ui {

// "Refresh failed" and "Retry" over the bottom of a project's agent list,
// fading in and out over 180 ms. It takes pointer input only while the
// failure applies; `onTakesInput` tells the overlay that holds it.
class SessionRefreshToast : public Gtk::Box {
 public:
  static constexpr Duration kFade = milliseconds(180);

  SessionRefreshToast(FrameContext& context, ProjectKey key, std::function<void(bool)> onTakesInput = {});
  ~SessionRefreshToast() override;

  void setProject(ProjectKey key) { model_.setProject(std::move(key)); }
  const RefreshToastShape& shape() const { return model_.shape(); }
  double shownOpacity() const { return opacity_; }
  Gtk::Button& retryButton() { return retry_; }
  Gtk::Label& text() { return text_; }

 private:
  void present();
  void fade();

  FrameContext& context_;
  std::function<void(bool)> onTakesInput_;
  Gtk::Box row_;
  Gtk::Label text_;
  Gtk::Button retry_;
  Gtk::Label retryLabel_;
  double opacity_ = 0;
  double fadeFrom_ = 0;
  MonoTime fadeStart_{};
  guint tick_ = 0;
  // The model reports its first state while the view is still being made.
  bool built_ = false;
  SessionRefreshToastModel model_;
};

}  // namespace vessa::ui
