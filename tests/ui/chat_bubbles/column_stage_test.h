#pragma once

#include <gtkmm/box.h>
#include <gtkmm/window.h>

#include <memory>

#include "ui/gtk_test.h"

namespace vessa::test {

// A window holding one vertical column, for views shown at the height they
// ask for.
class ColumnStageTest : public GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    if (!IsSkipped()) stage_ = std::make_unique<Stage>();
  }
  // Made once GTK is up, which SetUp sees to.
  struct Stage {
    Gtk::Window window;
    Gtk::Box column{Gtk::ORIENTATION_VERTICAL};
  };
  std::unique_ptr<Stage> stage_;
};

}  // namespace vessa::test
