#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "support/pinned_fonts.h"
#include "ui/gtk_test.h"
#include "ui/private_gdk_display.h"

namespace vessa::test {

// A suite of `Base` that paints its pictures on a display of its own,
// opened once for the suite.
template <class Base>
class OnGoldenDisplay : public Base {
 public:
  static void SetUpTestSuite() {
    if (!GtkTest::displayReady()) return;
    display_ = std::make_unique<PrivateGdkDisplay>();
  }
  static void TearDownTestSuite() { display_.reset(); }

 protected:
  // Pins the fonts and moves the pointer away from the windows, so that
  // nothing paints as hovered; false when either cannot be done.
  static bool readyForPictures() {
    if (!pinTestFonts() || display_ == nullptr || display_->display() == nullptr) return false;
    auto* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display_->display()));
    gdk_device_warp(pointer, gdk_display_get_default_screen(display_->display()), 1270, 1010);
    return true;
  }

  static inline std::unique_ptr<PrivateGdkDisplay> display_;
};

}  // namespace vessa::test
