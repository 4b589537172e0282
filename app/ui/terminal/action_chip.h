#pragma once

#include <gtkmm/drawingarea.h>

#include <functional>
#include <optional>
#include <string>

#include "theme/app_theme.h"
#include "ui/terminal/key_face.h"

namespace vessa::ui {

// One chip of the semantic actions panel: a pill in the key colours that
// shows pressed while touched and taps when the touch lifts.
class ActionChipView : public Gtk::DrawingArea {
 public:
  static constexpr int kHeight = 40;
  using IconPainter = void (*)(cairo_t* cr, double centreX, double centreY, double size, Argb color);

  struct Face {
    // A text chip: the label, then the hint in a smaller, fainter text.
    std::string label;
    std::string hint;
    // An icon chip instead; its accessible name is `label`, not drawn.
    IconPainter icon = nullptr;
    std::optional<int> width;
    bool accent = false;
  };

  ActionChipView(Face face, std::function<void()> onTap, std::function<AppTheme()> theme);
  ~ActionChipView() override;

  bool pressed() const { return pressed_; }
  const Face& face() const { return face_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& context) override;

 private:
  void setPressed(bool pressed);

  Face face_;
  std::function<void()> onTap_;
  std::function<AppTheme()> theme_;
  bool pressed_ = false;
  KeyTouch touch_;
};

}  // namespace vessa::ui
