#pragma once

#include <pango/pango.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/memory/gobject_ptr.h"
#include "state/kit/pango_owned.h"

typedef struct _cairo cairo_t;
typedef struct _GtkWidget GtkWidget;

namespace vessa::ui {

// Text drawn on the emulator's grid as the emulator itself draws it: in its
// font, with the baseline where it puts it. The emulator centres its font's
// line in a cell made taller by the line height factor, so a glyph drawn
// here covers the emulator's own exactly.
class TerminalGlyphs {
 public:
  // The view's font and cell height as they are now; cheap when unchanged.
  void update(GtkWidget* view, const PangoFontDescription* font, double cellHeight);
  // `text` as one run from `x`, in the row whose top is `rowTop`.
  void draw(cairo_t* cr, std::string_view text, double x, double rowTop, PangoWeight weight, std::uint32_t argb,
            double opacity = 1);
  bool ready() const { return layout_ != nullptr; }

 private:
  GtkWidget* view_ = nullptr;
  GObjectPtr<PangoLayout> layout_;
  PangoFontDescriptionPtr font_;
  double cellHeight_ = 0;
  // From the row's top to the baseline, in pixels.
  int baseline_ = 0;
};

}  // namespace vessa::ui
