#pragma once

#include <gtkmm/eventbox.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/providers/listenable.h"
#include "core/async/timer.h"
#include "l10n/l10n_context.h"
#include "state/timeline/floating_controls_model.h"
#include "theme/app_theme.h"
#include "theme/cairo_owned.h"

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
  // The glass and what it shows, from the pill's top left.
  void paintPill(cairo_t* cr, const AppTheme& theme, double pill) const;
  // Paints the kept picture of the pill, made again when anything it shows
  // changed; false where the pill is scaled or turned.
  bool paintKept(cairo_t* cr, const AppTheme& theme, double pill);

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
  // Everything the kept picture was painted from.
  struct KeptPillKey {
    FloatingChipForm form = FloatingChipForm::none;
    double pill = 0, chromeFactor = 0, dotsProgress = 0;
    bool reduceMotion = false;
    std::string text;
    Argb surface = 0, shadow = 0, onSurface = 0;
    std::string fontFamily;
    double fractionX = 0, fractionY = 0, scaleX = 1, scaleY = 1;
    int surfaceType = 0;
    bool operator==(const KeptPillKey&) const = default;
  };
  // A scroll paints the pill on every frame and it rarely changes then.
  CairoSurfacePtr kept_;
  KeptPillKey keptKey_;
};

}  // namespace vessa::ui
