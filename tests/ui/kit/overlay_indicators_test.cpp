#include "ui/kit/overlay_indicators.h"

#include <gtkmm/label.h>
#include <gtkmm/scrollbar.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include <chrono>
#include <memory>

#include "ui/gtk_test.h"

namespace vessa {
namespace {

class OverlayIndicatorsTest : public test::GtkTest {
 protected:
  // How many times the scrollbars of a scrolled window are restyled in the
  // half second after it shows in a window, while nothing else happens.
  int restylesAfterShowing(bool upFront) {
    Gtk::Window window;
    window.set_default_size(300, 200);
    Gtk::ScrolledWindow scroller;
    Gtk::Label content("a line");
    scroller.add(content);
    if (upFront) ui::styleOverlayIndicatorsUpFront(scroller);
    window.add(scroller);
    int restyles = 0;
    for (auto* bar : {scroller.get_hscrollbar(), scroller.get_vscrollbar()}) {
      bar->signal_style_updated().connect([&restyles] { ++restyles; });
    }
    window.show_all();
    EXPECT_TRUE(pumpUntil([&] { return scroller.get_mapped(); }));
    const int shown = restyles;
    pumpUntil([] { return false; }, std::chrono::milliseconds(500));
    window.remove();
    return restyles - shown;
  }
};

TEST_F(OverlayIndicatorsTest, indicators_styled_up_front_run_no_transition_when_their_scroller_shows) {
  if (!Gtk::ScrolledWindow().get_overlay_scrolling()) GTEST_SKIP() << "overlay scrolling is off here";
  const int asGtkStylesThem = restylesAfterShowing(false);
  const int upFront = restylesAfterShowing(true);
  // Each frame of the theme's transition restyles the bars and lays the
  // window out again.
  EXPECT_GT(asGtkStylesThem, 4) << "marked only once realized, the hidden bars move to their thin size";
  EXPECT_LE(upFront, 1);
}

}  // namespace
}  // namespace vessa
