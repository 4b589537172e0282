/*
 * Puts small frame widgets into real GTK windows and checks a strip that turns drags into window
 * moves, a row of host chips, and a dock that sets a bar beside a body. Where sizes matter, a test
 * waits for the allocation first, because GTK lays widgets out only after the window is shown.
 * Callbacks only record what they are told, and the checks read those records.
 */
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <memory>
#include <vector>

#include "l10n/gen/app_localizations.h"
#include "ui/frame_bars/op_bar_rail_dock.h"
#include "ui/frame_bars/project_host_chips.h"
#include "ui/frame/window_drag_strip.h"
#include "ui/gtk_test.h"

namespace vessa {
namespace {

class FrameWidgetsTest : public test::GtkTest {};

TEST_F(FrameWidgetsTest, a_drag_from_the_top_strip_moves_the_window_and_clicks_under_it_still_land) {
  Gtk::Window window;
  window.set_default_size(400, 300);
  auto* area = Gtk::make_managed<Gtk::Overlay>();
  auto* button = Gtk::make_managed<Gtk::Button>("Under the strip");
  button->set_halign(Gtk::ALIGN_START);
  button->set_valign(Gtk::ALIGN_START);
  // Together with the width below, the margin puts the button at 150 to 350 of the 400 pixels, so
  // positions on it and beside it can both be tried.
  button->set_margin_start(150);
  button->set_size_request(200, 28);
  int clicks = 0;
  button->signal_clicked().connect([&] { ++clicks; });
  // Beneath the button, a surface of its own that takes the presses beside it.
  auto* background = Gtk::make_managed<Gtk::EventBox>();
  background->add(*button);
  area->add(*background);
  window.add(*area);
  std::vector<int> drags;
  // Only the number of calls matters to the checks, so one argument is enough to record. The strip
  // is declared after the window and the list, so it is destroyed before both.
  ui::WindowDragStrip strip(*area, [&](int pressed, int, int, guint32) { drags.push_back(pressed); });
  window.show_all();
  ASSERT_TRUE(pumpUntil([&] { return button->get_allocated_width() == 200 && area->get_allocated_width() == 400; }));
  // A GtkButton takes its input through an event window of its own, which exists only once the
  // button is realized. Points sent there count from the button's left edge.
  GdkWindow* buttonWindow = gtk_button_get_event_window(button->gobj());
  ASSERT_NE(buttonWindow, nullptr);

  // A click on the button, under the strip (150 + 50 = 200 from the left).
  sendPointer(buttonWindow, GDK_BUTTON_PRESS, 50, 10);
  sendPointer(buttonWindow, GDK_BUTTON_RELEASE, 50, 10);
  EXPECT_EQ(clicks, 1) << "the strip never takes a press";
  EXPECT_TRUE(drags.empty()) << "a click is no drag";

  // A drag that starts on the strip, and ones that start beside or below it.
  struct Case {
    double x, y;
    bool moves;
  };
  // x counts from the button's left edge and y from the top: 150 + 50 = 200 lies on the strip, 150
  // - 100 = 50 lies beside it, and a y of 40 lies below it.
  for (auto c : {Case{50, 10, true}, Case{-100, 10, false}, Case{50, 40, false}}) {
    drags.clear();
    const double areaX = 150 + c.x;
    EXPECT_EQ(strip.covers(areaX, c.y), c.moves) << c.x << "," << c.y;
    // The background fills the overlay, so its window has the same origin and areaX needs no
    // shift.
    GdkWindow* target = background->get_window()->gobj();
    sendPointer(target, GDK_BUTTON_PRESS, areaX, c.y);
    // 40 pixels are well past GTK's default drag threshold, so when no drag is reported the reason
    // is where the press began, not how far it went.
    sendPointer(target, GDK_MOTION_NOTIFY, areaX + 40, c.y);
    sendPointer(target, GDK_BUTTON_RELEASE, areaX + 40, c.y);
    EXPECT_EQ(drags.size(), c.moves ? 1u : 0u) << c.x << "," << c.y;
  }
}

TEST_F(FrameWidgetsTest, choosing_a_host_chip_reports_its_host_and_the_chip_shows_the_owners_selection) {
  const auto english = lookupAppLocalizations(AppLocale{"en"});
  std::vector<std::string> chosen;
  auto* chips = Gtk::make_managed<ui::ProjectHostChips>(
      *english,
      std::vector<HostConfig>{{.id = "local", .name = "Laptop"}, {.id = "b2", .name = "Build <b>box</b>"}},
      std::nullopt, [] { return AppTheme::light(0xFF4682B4); }, [&](const std::string& id) { chosen.push_back(id); });
  Gtk::Window window;
  window.add(*Gtk::make_managed<ui::ProjectInlineRow>("Host", *chips, [] { return AppTheme::light(0xFF4682B4); }));
  window.show_all();
  ASSERT_EQ(chips->chips().size(), 2u);
  auto& laptop = *chips->chips()[0];
  auto& box = *chips->chips()[1];
  auto* boxLabel = findWidget<Gtk::Label>(box);
  ASSERT_NE(boxLabel, nullptr);
  // Read as markup, the name would lose its tags and come out as Build box.
  EXPECT_EQ(boxLabel->get_text(), "Build <b>box</b>") << "a host's name is plain text";
  EXPECT_EQ(findWidget<Gtk::Label>(laptop)->get_text(), "Laptop (This device)");
  EXPECT_FALSE(laptop.selected());

  // A click alone would turn a toggle on. The chip has to undo that and wait for
  // setSelectedHostId, so that it never shows a choice its owner has not accepted.
  box.clicked();
  EXPECT_EQ(chosen, std::vector<std::string>{"b2"});
  EXPECT_FALSE(box.selected()) << "selected only once the owner says so";
  EXPECT_FALSE(box.get_active());
  chips->setSelectedHostId("b2");
  EXPECT_TRUE(box.selected());
  // A second click would turn the toggle off in the same way; the chip stays selected and the list
  // keeps its single entry.
  box.clicked();
  EXPECT_EQ(chosen, std::vector<std::string>{"b2"}) << "deselecting does nothing";
  EXPECT_TRUE(box.selected());
}

TEST_F(FrameWidgetsTest, a_side_dock_puts_the_bar_full_height_on_its_side_and_a_bottom_dock_shows_the_body_alone) {
  for (auto side : {OpBarSide::left, OpBarSide::right, OpBarSide::bottom}) {
    Gtk::Window window;
    window.set_default_size(600, 400);
    auto* bar = Gtk::make_managed<Gtk::EventBox>();
    // Only the width is fixed. The full height of 400 checked below has to come from the dock.
    bar->set_size_request(60, -1);
    auto* body = Gtk::make_managed<Gtk::EventBox>();
    window.add(*Gtk::make_managed<ui::OpBarRailDock>(side, *bar, *body));
    window.show_all();
    ASSERT_TRUE(pumpUntil([&] { return body->get_allocated_height() == 400; })) << static_cast<int>(side);
    if (side == OpBarSide::bottom) {
      EXPECT_EQ(bar->get_parent(), nullptr);
      EXPECT_EQ(body->get_allocated_width(), 600);
      // A managed widget is deleted by its container, but here the dock never took the bar in, so
      // the test has to delete it.
      delete bar;
      continue;
    }
    EXPECT_EQ(bar->get_allocated_height(), 400);
    // With 600 pixels and a bar of 60, a right-hand bar starts at 600 - 60 = 540. The body gets
    // the other 540 either way and starts at 60 or at 0.
    EXPECT_EQ(bar->get_allocation().get_x(), side == OpBarSide::left ? 0 : 540);
    EXPECT_EQ(body->get_allocation().get_x(), side == OpBarSide::left ? 60 : 0);
    EXPECT_EQ(body->get_allocated_width(), 540);
  }
}

}  // namespace
}  // namespace vessa
