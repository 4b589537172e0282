#pragma once

// The one dictation control: a 40-pixel circle that never takes the
// keyboard focus. A tap starts and a second tap commits; dragging up while
// recording and releasing discards. The logic is VoiceInputButtonModel's;
// this view draws its face and hands it the pointer.

#include <gtkmm/drawingarea.h>

#include <functional>
#include <memory>

#include "core/memory/weak_ref.h"
#include "state/voice_input/voice_input_button_model.h"
#include "theme/app_theme.h"

namespace vessa {
class ProviderContainer;
}

namespace vessa::ui {

class UnifiedOverlay;

class VoiceInputButton : public Gtk::DrawingArea {
 public:
  // The consent dialog and the bars show in `overlay`; `container` and
  // `overlay` outlive the button.
  VoiceInputButton(ProviderContainer& container, UnifiedOverlay& overlay,
                   std::shared_ptr<const AppLocalizations> texts, std::function<AppTheme()> theme,
                   VoiceInputButtonOptions options);
  ~VoiceInputButton() override;

  VoiceInputButtonModel& model() { return *model_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_motion_notify_event(GdkEventMotion* event) override;
  void on_hierarchy_changed(Gtk::Widget* previous) override;

 private:
  void refresh();
  bool insideCircle(double x, double y) const;

  std::function<AppTheme()> theme_;
  std::shared_ptr<VoiceInputButtonModel> model_;
  bool pressed_ = false;
  bool dragging_ = false;
  double pressY_ = 0;
  double lastY_ = 0;
  WeakRefFactory<VoiceInputButton> weak_{this};
};

}  // namespace vessa::ui
