#pragma once

#include <gtkmm/eventbox.h>

#include <functional>
#include <optional>

#include "theme/app_theme.h"

namespace vessa::ui {

// A rounded surface the settings views put their cards on: an optional fill
// and outline, and, with a tap handler, one tap target for the pointer and
// the keyboard (Return or space) whose accessible role is a button. Taps on
// buttons inside it stay theirs.
class SettingsCard : public Gtk::EventBox {
 public:
  explicit SettingsCard(double radius = 12);

  void setFill(std::optional<Argb> fill) { fill_ = fill; queue_draw(); }
  void setOutline(std::optional<Argb> outline) { outline_ = outline; queue_draw(); }
  void setRadius(double radius) { radius_ = radius; queue_draw(); }
  // Everything inside drawn at this opacity.
  void setContentOpacity(double opacity) { opacity_ = opacity; queue_draw(); }
  void setOnTap(std::function<void()> onTap);
  double contentOpacity() const { return opacity_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_key_press_event(GdkEventKey* event) override;

 private:
  double radius_;
  std::optional<Argb> fill_;
  std::optional<Argb> outline_;
  double opacity_ = 1;
  std::function<void()> onTap_;
};

}  // namespace vessa::ui
