#pragma once

#include <gtkmm/eventbox.h>

#include <optional>

#include "theme/app_theme.h"

namespace vessa::ui {

// A rounded box that clips what it holds to its shape and draws its outline
// over it, so content reaching the edge never covers the outline.
class OutlinedClipBox : public Gtk::EventBox {
 public:
  OutlinedClipBox(double borderRadius, std::optional<Argb> color = std::nullopt,
                  std::optional<BorderSide> border = std::nullopt);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  double radius_;
  std::optional<Argb> color_;
  std::optional<BorderSide> border_;
};

}  // namespace vessa::ui
