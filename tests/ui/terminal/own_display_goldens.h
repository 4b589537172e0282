#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "support/pinned_fonts.h"
#include "ui/gtk_test.h"
#include "ui/private_gdk_display.h"

namespace vessa::test {

// A golden suite over `Fixture` that paints on a display of its own, opened
// once for the suite.
template <class Fixture, class Param>
class OwnDisplayGoldens : public Fixture, public ::testing::WithParamInterface<Param> {
 public:
  static void SetUpTestSuite() {
    if (!GtkTest::displayReady()) return;
    display_ = std::make_unique<PrivateGdkDisplay>();
  }
  static void TearDownTestSuite() { display_.reset(); }

 protected:
  // Pins the fonts and moves the pointer off the windows, so that nothing
  // paints as hovered; false when the display or the fonts are missing.
  static bool readyToPaint() {
    if (!pinTestFonts() || !display_ || display_->display() == nullptr) return false;
    auto* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display_->display()));
    gdk_device_warp(pointer, gdk_display_get_default_screen(display_->display()), 1270, 1010);
    return true;
  }

  static inline std::unique_ptr<PrivateGdkDisplay> display_;
};

}  // namespace vessa::test
