#pragma once

#include <gtkmm/eventbox.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/listenable.h"
#include "core/timer.h"
#include "l10n/l10n_context.h"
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

// The jump-to-latest pill for the timeline's bottom edge, 44 px high and
// centred on its own so that beside it the timeline takes the pointer.
// Hidden while following; otherwise a push button named by its visible text
// whose Enter, Space or click runs the jump.
class TimelineFloatingControls : public Gtk::EventBox {
 public:
  TimelineFloatingControls(FloatingControlsSources sources, std::function<void()> onJump,
                           std::function<AppTheme()> theme, L10nContext l10n = {});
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

 private:
  void listen();
  // Reads the model at the loop's time and shows what it says.
  void refresh();
  void keepTicking();
  void jump();
  std::string text() const;
  // The pill's width before scaling.
  double pillWidth() const;

  FloatingControlsSources sources_;
  std::function<void()> onJump_;
  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  std::unique_ptr<TimelineFloatingControlsModel> model_;
  FloatingControlsFace face_;
  bool reduceMotion_ = false;
  ListenerRegistration followingListener_, unseenListener_, unseenEpochListener_, userScrollListener_;
  // Steps the runs on the loop's clock, also while hidden (a run that has
  // not shown the pill yet).
  Timer frames_;
  bool pressed_ = false;
  double labelWidth_ = 0;
};

}  // namespace vessa::ui
