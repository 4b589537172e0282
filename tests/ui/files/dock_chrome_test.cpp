/*
 * Paints the dock's chrome in its three presentations, under each golden theme, and compares the
 * result with stored pictures. The layers are a striped frame at the bottom and the chrome with
 * its tinted pane on top. The test waits until the chrome has stopped moving and the frames are
 * painted before it takes the picture, as an earlier one would show a passing state.
 */
#include "ui/files/dock_chrome.h"

#include <gtest/gtest.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/overlay.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "state/kit/kit_paint.h"
#include "test_paths.h"
#include "ui/golden_cases.h"
#include "ui/golden_display.h"
#include "ui/gtk_test.h"
#include "ui/sheet_window.h"

namespace vessa {
namespace {

struct ChromeCase {
  const char* name;
  FileDockGeometry geometry;
  bool fullscreen;
};

// gtest finds this by argument lookup and prints the case's name in place of its raw bytes.
void PrintTo(const ChromeCase& chrome, std::ostream* out) { *out << chrome.name; }

// The names become part of the golden files' names, so renaming one means renaming its pictures.
constexpr ChromeCase kPresentations[] = {
    {"beside_chat", FileDockGeometry::stack, false},
    {"full_screen", FileDockGeometry::sheet, true},
    {"windowed", FileDockGeometry::sheet, false},
};

// A chrome over a striped stand-in frame in a window of 480 by 360 on a
// display of its own; its pane is a tinted area filling the panel, so the
// clip of the corners shows.
class DockChromeGoldensTest : public test::OnGoldenDisplay<test::GtkTest>,
                              public ::testing::WithParamInterface<std::tuple<ChromeCase, test::GoldenTheme>> {
 protected:
  // The window goes first and takes its managed layers along. The pane goes last because the
  // chrome was built around it.
  void TearDown() override {
    window_.reset();
    chrome_.reset();
    pane_.reset();
  }

  // The drawing handlers read this at paint time, so it is set before the window is shown.
  AppTheme theme_;
  std::unique_ptr<Gtk::Window> window_;
  std::unique_ptr<Gtk::DrawingArea> pane_;
  std::unique_ptr<ui::DockChrome> chrome_;
  Gtk::Overlay* layers_ = nullptr;
};

TEST_P(DockChromeGoldensTest, each_presentation_paints_as_its_golden) {
  const auto& [presentation, golden] = GetParam();
  ASSERT_TRUE(readyForPictures());
  theme_ = test::goldenAppTheme(golden.dark);
  window_ = std::make_unique<Gtk::Window>();
  display_->take(*window_);
  window_->set_default_size(480, 360);
  layers_ = Gtk::make_managed<Gtk::Overlay>();
  auto* frame = Gtk::make_managed<Gtk::DrawingArea>();
  frame->signal_draw().connect([this, frame](const Cairo::RefPtr<Cairo::Context>& cr) {
    setSourceArgb(cr->cobj(), theme_.frameBackground);
    cr->paint();
    // Stripes, so the barrier's tint over the frame shows.
    setSourceArgb(cr->cobj(), theme_.colorScheme.primary, 0.5);
    // Stripes 16 px wide start every 40 px, at 0, 40, 80 and so on, which leaves 24 px of plain
    // background between them.
    for (int x = 0; x < frame->get_allocated_width(); x += 40) cr->rectangle(x, 0, 16, frame->get_allocated_height());
    cr->fill();
    return true;
  });
  layers_->add(*frame);
  pane_ = std::make_unique<Gtk::DrawingArea>();
  pane_->signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
    setSourceArgb(cr->cobj(), theme_.colorScheme.primary, 0.25);
    cr->paint();
    return true;
  });
  chrome_ = std::make_unique<ui::DockChrome>(*pane_, [this] { return theme_; }, nullptr);
  // The rectangle plays the composer's part: in the 480 by 360 window it leaves 20 px free at the
  // left, the right and the bottom.
  chrome_->setPresentation(presentation.geometry, presentation.fullscreen, KitRect{20, 240, 440, 100});
  layers_->add_overlay(*chrome_);
  window_->add(*layers_);
  window_->show_all();
  ASSERT_TRUE(pumpUntil([&] { return chrome_->panel().get_allocated_width() > 1 && !chrome_->moving(); }));
  ASSERT_TRUE(test::paintFrames(*window_, [&](auto done) { return pumpUntil(done); }));
  EXPECT_TRUE(test::widgetMatchesGolden(*layers_, VESSA_TESTS_DIR + "/ui/files/goldens/dock_chrome_" +
                                                      std::string(presentation.name) + "_" + golden.name + ".png"));
  // The fixture owns the chrome, so it is taken out of the managed overlay before the window
  // destroys that overlay.
  layers_->Gtk::Container::remove(*chrome_);
}

INSTANTIATE_TEST_SUITE_P(Presentations, DockChromeGoldensTest,
                         ::testing::Combine(::testing::ValuesIn(kPresentations), ::testing::ValuesIn(test::kGoldenThemes)),
                         test::goldenCaseName<ChromeCase>);

}  // namespace
}  // namespace vessa
