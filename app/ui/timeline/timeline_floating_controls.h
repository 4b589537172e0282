#pragma once

#include <gtkmm/eventbox.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/listenable.h"
#include "state/timeline/floating_controls_model.h"
#include "theme/app_theme.h"

namespace vessa::ui {

// The observables the controls read, owned by the timeline.
struct FloatingControlsSources {
  std::shared_ptr<ValueNotifier<bool>> following;
  std::shared_ptr<ValueNotifier<bool>> unseen;
  std::shared_ptr<ValueNotifier<std::int64_t>> unseenEpoch;
  std::shared_ptr<ValueNotifier<std::int64_t>> userScrollEpoch;
};

// The jump-to-latest pill over the timeline's bottom edge: a 44 px slot,
// empty while following; a push button named by its visible text otherwise.
// Enter, Space or a click run the jump.
class TimelineFloatingControls : public Gtk::EventBox {
 public:
  TimelineFloatingControls(FloatingControlsSources sources, std::function<void()> onJump,
                           std::function<AppTheme()> theme);
  ~TimelineFloatingControls() override;

  // Listeners move to the sources that changed; their values count as answered.
  void setSources(FloatingControlsSources sources);
  void setOnJump(std::function<void()> onJump);

  const FloatingControlsFace& face() const { return face_; }
  const TimelineFloatingControlsModel& model() const { return *model_; }

  static constexpr int slotHeight = 44;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_key_press_event(GdkEventKey* event) override;
  void on_unmap() override;

 private:
  class Accessible;
  void listen();
  void refresh();
  void keepTicking();
  void jump();
  // The pill's rectangle inside the slot, scaled.
  KitRect pillRect() const;

  FloatingControlsSources sources_;
  std::function<void()> onJump_;
  std::function<AppTheme()> theme_;
  std::unique_ptr<TimelineFloatingControlsModel> model_;
  FloatingControlsFace face_;
  bool reduceMotion_ = false;
  ListenerRegistration followingListener_, unseenListener_, unseenEpochListener_, userScrollListener_;
  guint tick_ = 0;
  bool pressed_ = false;
};

}  // namespace vessa::ui
