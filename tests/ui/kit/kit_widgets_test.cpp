/*
 * Drives the kit's GTK widgets in real windows and checks layout, colours, accessible names,
 * animation and input handling. Tests usually pack widgets into the fixture's window or into a
 * fresh window for each table row, then pump the main loop until GTK has mapped and sized them,
 * because sizes, positions and drawn colours mean nothing before that. Timed behaviour is then
 * stepped with advance() on the test's clock, so a 200 ms fade is read at exactly 100 ms instead
 * of being slept through. Painting is checked by drawing a widget into an image surface and
 * reading pixels, and input by handing hand-built GDK events to a widget.
 */
#include <glibmm/main.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/popover.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/settings.h>
#include <gtkmm/stack.h>

#include <cairomm/context.h>
#include <cairomm/surface.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "domain/kit/animation_curves.h"
#include "theme/status_colors.h"
#include "ui/gtk_test.h"
#include "ui/kit/action_button.h"
#include "ui/kit/bars/adaptive_bar_row.h"
#include "ui/kit/child_release.h"
#include "ui/kit/copy_feedback_button.h"
#include "ui/kit/bars/flow3_app_bar.h"
#include "ui/kit/bars/flow3_tab_item.h"
#include "ui/kit/horizontal_pointer_scroll.h"
#include "ui/kit/bars/op_bar_bare_surface.h"
#include "ui/kit/bars/operation_bar.h"
#include "ui/kit/outlined_clip_box.h"
#include "ui/kit/pending_label.h"
#include "ui/kit/pulse/pulse_icons.h"
#include "ui/kit/pulse/pulse_scope.h"
#include "ui/kit/pulse/pulse_spinner.h"
#include "ui/kit/responsive_usage_grid.h"
#include "ui/kit/segmented_control.h"
#include "ui/kit/strip_snap_scroller.h"

namespace vessa {
namespace {

// Gives each test one window with a vertical box in it. Both are owned here rather than managed by
// GTK, so a test may pack its own stack widgets into the box: those are destroyed when the test
// body returns, before TearDown takes the window and the box.
class KitWidgetsTest : public test::GtkTest {
 protected:
  // Builds a fresh theme by value from the same seed at each call. Widgets take it as a callback,
  // and the expected colours come from separate calls, so the comparisons rely on equal seeds
  // giving equal colours.
  static AppTheme theme() { return AppTheme::light(0xFF4682B4); }
  void SetUp() override {
    GtkTest::SetUp();
    // A skip in the base SetUp does not leave this function by itself. Without this return the
    // widgets would be created in a run that was just marked as skipped; with it both pointers
    // stay null, which TearDown's resets accept.
    if (IsSkipped()) return;
    window_ = std::make_unique<Gtk::Window>();
    box_ = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    window_->add(*box_);
  }
  void TearDown() override {
    // The window goes first, while the box it holds still exists. The box is not managed, so the
    // window's end only unparents it and the second reset is what deletes it.
    window_.reset();
    box_.reset();
  }
  // The tooltip came up above `carrier`. Its box holds the arrow, whose tip
  // reaches into the carrier's edge, so its middle is what must be above.
  testing::AssertionResult shownAbove(Gtk::Popover& tooltip, Gtk::Widget& carrier) {
    // A mapped widget can still carry GTK's placeholder height of 1 from before its first layout.
    // Measuring then would put the middle at the wrong place, so a real height is awaited as well.
    if (!pumpUntil([&] { return tooltip.get_mapped() && tooltip.get_allocated_height() > 1; })) {
      return testing::AssertionFailure() << "the tooltip never showed";
    }
    int tooltipX = 0, tooltipY = 0, carrierX = 0, carrierY = 0;
    tooltip.translate_coordinates(*window_, 0, 0, tooltipX, tooltipY);
    carrier.translate_coordinates(*window_, 0, 0, carrierX, carrierY);
    // Both tops are in window coordinates, where y grows downwards, so above means smaller. A
    // tooltip at y 50 that is 60 high has its middle at 80 and passes for a carrier at 100, even
    // though its lower edge at 110 reaches into it.
    if (tooltipY + tooltip.get_allocated_height() / 2 < carrierY) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "its middle at " << tooltipY + tooltip.get_allocated_height() / 2
                                       << ", the carrier's top at " << carrierY;
  }
  std::unique_ptr<Gtk::Window> window_;
  std::unique_ptr<Gtk::Box> box_;
};

TEST_F(KitWidgetsTest, a_released_managed_child_is_freed_with_what_it_holds_and_an_unmanaged_one_stays_its_owners) {
  // Counts two widgets for the managed child, the box and the label inside it, so a release that
  // freed only the outer one would leave the count at 1.
  int freed = 0;
  const auto counting = [&](Gtk::Widget& widget) { test::countWhenFreed(widget, freed); };
  Gtk::Box parent;
  auto* managed = Gtk::make_managed<Gtk::Box>();
  auto* inner = Gtk::make_managed<Gtk::Label>("inner");
  managed->pack_start(*inner);
  counting(*managed);
  counting(*inner);
  // Lives on the stack, so the test owns it. Releasing it must only unparent it: the count stays
  // at 2, and the object is still valid for the get_parent() check below.
  Gtk::Label owned("owned");
  counting(owned);
  parent.pack_start(*managed);
  parent.pack_start(owned);

  ui::releaseChild(parent, *managed);
  EXPECT_EQ(freed, 2) << "a plain remove hands a managed child back alive";
  ui::releaseChild(parent, owned);
  EXPECT_EQ(freed, 2);
  EXPECT_EQ(owned.get_parent(), nullptr);
  EXPECT_TRUE(parent.get_children().empty());
}

// The release has two stages. Each child leaves its parent at once, so the layout is right
// immediately, while the costly freeing is spread over later turns of the main loop at a priority
// that lets a pending frame go first.
TEST_F(KitWidgetsTest, children_let_go_for_later_are_freed_after_a_due_frame_a_couple_of_milliseconds_a_turn) {
  Gtk::Box parent;
  int freed = 0;
  std::vector<Gtk::Widget*> children;
  for (int i = 0; i < 3; ++i) {
    auto* child = Gtk::make_managed<Gtk::Label>("row");
    parent.pack_start(*child);
    // Each takes longer to free than a turn allows.
    struct Freeing {
      int& freed;
      VirtualClock& clock;
    };
    // The callback runs as the label is destroyed, long after this loop turn, so its data lives on
    // the heap and is deleted by the callback itself. Moving the clock on by 3 ms makes one
    // freeing use up a whole turn's allowance without any real waiting.
    child->add_destroy_notify_callback(new Freeing{freed, clock()}, [](void* data) -> void* {
      auto* freeing = static_cast<Freeing*>(data);
      ++freeing->freed;
      freeing->clock.advance(milliseconds(3));
      delete freeing;
      return nullptr;
    });
    children.push_back(child);
  }
  ui::DeferredChildRelease release;
  // Nothing runs between these calls and the checks below, since the main loop is not turned. An
  // empty parent with a count of 0 therefore shows that unparenting is immediate and freeing is
  // not.
  for (auto* child : children) release.release(parent, *child);
  EXPECT_TRUE(parent.get_children().empty()) << "taken out at once";
  EXPECT_EQ(freed, 0);

  // Stays empty until the idle callback below has run. That callback has the priority of GDK's
  // redraws and so stands in for a due frame: it notes how many children had been freed by then.
  // An optional tells "not run yet" from "ran and saw 0".
  std::optional<int> freedBeforeFrame;
  Glib::signal_idle().connect_once([&] { freedBeforeFrame = freed; }, GDK_PRIORITY_REDRAW);
  while (!freedBeforeFrame && g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(freedBeforeFrame, 0) << "a frame that is due goes first";
  // Stops at the first turn that freed something, so a turn that freed two or three children would
  // show up as a count above 1. The iterations do not block, and a loop with nothing left to do
  // ends the wait.
  while (freed == 0 && g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(freed, 1) << "one child a turn when each takes that long";
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(freed, 3);
}

TEST_F(KitWidgetsTest, spinners_listen_to_the_shared_clock_only_while_shown) {
  // Declared before the spinners so that it is destroyed after them: they hold its address and may
  // still be listening when they go.
  PulseTick tick;
  std::vector<std::unique_ptr<ui::PulseSpinner>> spinners;
  for (int i = 0; i < 100; ++i) {
    spinners.push_back(std::make_unique<ui::PulseSpinner>(&tick, [] { return theme(); }));
    box_->pack_start(*spinners.back(), Gtk::PACK_SHRINK);
  }
  EXPECT_FALSE(tick.running());
  window_->show_all();
  // Listening starts when a spinner is shown, not when it is made or packed, which is why the
  // clock was not running above. The hide below takes the count back to 0 and with it stops the
  // timer.
  ASSERT_TRUE(pumpUntil([&] { return tick.listenerCount() == 100; }));
  EXPECT_TRUE(tick.running()) << "one timer for all of them";
  window_->hide();
  ASSERT_TRUE(pumpUntil([&] { return tick.listenerCount() == 0; }));
  EXPECT_FALSE(tick.running());
}

// The clock argument is null for all three animations, so each has to find one through its
// ancestors. Two are packed inside a PulseScope and one beside it, all in the same window, so
// parentage alone decides which of them move.
TEST_F(KitWidgetsTest, animations_made_without_a_clock_take_their_scopes_and_stand_still_outside_any) {
  PulseTick tick;
  auto* spinner = Gtk::make_managed<ui::PulseSpinner>(nullptr, [] { return theme(); });
  auto* rotating = Gtk::make_managed<ui::RotatingIcon>(nullptr, nullptr, 16);
  auto* inner = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  inner->pack_start(*spinner, Gtk::PACK_SHRINK);
  inner->pack_start(*rotating, Gtk::PACK_SHRINK);
  auto* scope = Gtk::make_managed<ui::PulseScope>(*inner, tick);
  auto* outside = Gtk::make_managed<ui::PulseSpinner>(nullptr, [] { return theme(); });
  box_->pack_start(*scope, Gtk::PACK_SHRINK);
  box_->pack_start(*outside, Gtk::PACK_SHRINK);
  // Asked before anything is shown: the lookup follows the widget tree as packed and does not wait
  // for mapping.
  EXPECT_EQ(ui::PulseScope::maybeOf(*spinner), &tick);
  EXPECT_EQ(ui::PulseScope::maybeOf(*outside), nullptr);
  window_->show_all();
  ASSERT_TRUE(pumpUntil([&] { return tick.listenerCount() == 2; })) << "the two inside the scope listen";
  // A phase of 0.25 after 300 ms puts a full round of the spinner at 1200 ms.
  advance(milliseconds(300));
  EXPECT_NEAR(spinner->phase(), 0.25, 1e-9) << "on the scope's clock";
  EXPECT_GT(rotating->turn(), 0);
  EXPECT_EQ(outside->phase(), 0) << "outside any scope it stands still";
  // The clock goes before the window: its listeners leave it first.
  window_->hide();
  // The clock is a local of this test, while the window lives on until TearDown. The wait makes
  // sure that no widget still has a listener on it when it is destroyed.
  ASSERT_TRUE(pumpUntil([&] { return tick.listenerCount() == 0; }));
}

// Runs one surface through five combinations. A hover tint needs both the pointer and a tap
// handler, and an active colour wins over the tint whether or not the surface can be tapped.
TEST_F(KitWidgetsTest, a_bare_surface_fills_its_circle_when_active_or_hovered_and_tappable_and_taps_inside_it) {
  const Argb hover = 0x144682B4, active = 0xFF4682B4;
  struct Case {
    std::optional<Argb> activeColor;
    bool tappable, hovered;
    std::optional<Argb> expected;
  };
  for (const auto& c : {Case{std::nullopt, true, false, std::nullopt}, Case{std::nullopt, true, true, hover},
                        Case{std::nullopt, false, true, std::nullopt}, Case{active, false, false, active},
                        Case{active, true, true, active}}) {
    int taps = 0;
    auto window = std::make_unique<Gtk::Window>();
    auto* surface = Gtk::make_managed<ui::OpBarBareSurface>(*Gtk::make_managed<Gtk::Label>(""), hover, c.activeColor,
                                                            c.tappable ? std::function<void()>([&] { ++taps; })
                                                                       : std::function<void()>());
    window->add(*surface);
    window->show_all();
    // The surface is a 36 by 36 square holding the circle. The event positions and the pixel read
    // below count on that size, with 18 as the centre.
    ASSERT_TRUE(pumpUntil([&] { return surface->get_allocated_width() == 36; }));
    // Builds an event by hand and gives it straight to the surface. gdk_event_free drops a
    // reference on the event's window, so one is taken here; without it the real window would lose
    // a reference with every event sent.
    auto send = [&](GdkEventType type, double x) {
      GdkEvent* event = gdk_event_new(type);
      if (type == GDK_ENTER_NOTIFY || type == GDK_LEAVE_NOTIFY) {
        event->crossing.window = GDK_WINDOW(g_object_ref(window->get_window()->gobj()));
        // Says that the pointer came from or went to an enclosing window. Crossings to or from a
        // child window are reported as inferior, and those do not mean that the pointer entered or
        // left the whole.
        event->crossing.detail = GDK_NOTIFY_ANCESTOR;
      } else {
        event->button.window = GDK_WINDOW(g_object_ref(window->get_window()->gobj()));
        event->button.button = GDK_BUTTON_PRIMARY;
        event->button.x = x;
        event->button.y = 18;
      }
      gtk_widget_event(GTK_WIDGET(surface->gobj()), event);
      gdk_event_free(event);
    };
    if (c.hovered) send(GDK_ENTER_NOTIFY, 0);
    EXPECT_EQ(surface->surfaceColor(), c.expected) << c.tappable << c.hovered;
    // Drawn: a pixel inside the circle beside the child.
    auto image = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 36, 36);
    gtk_widget_draw(GTK_WIDGET(surface->gobj()), Cairo::Context::create(image)->cobj());
    image->flush();
    // The row offset is in bytes, but the + 4 follows the cast and so counts pixels: this is x 4,
    // y 18. At mid height the circle spans nearly the full 36, so x 4 lies inside it, and the
    // empty label paints nothing there.
    const auto* pixel = reinterpret_cast<const std::uint32_t*>(image->get_data() + 18 * image->get_stride()) + 4;
    EXPECT_EQ(*pixel != 0, c.expected.has_value()) << c.tappable << c.hovered;
    EXPECT_EQ(surface->get_can_focus(), c.tappable);

    // Two presses at the centre: the first is let go at the centre too, the second at x 60,
    // outside the 36 wide surface. Only the first pair is a tap, so a tappable surface counts 1
    // and the other 0.
    send(GDK_BUTTON_PRESS, 18);
    send(GDK_BUTTON_RELEASE, 18);
    send(GDK_BUTTON_PRESS, 18);
    send(GDK_BUTTON_RELEASE, 60);
    EXPECT_EQ(taps, c.tappable ? 1 : 0) << "a press that ends outside is no tap";
    if (c.hovered) send(GDK_LEAVE_NOTIFY, 0);
    // With the pointer gone only the active colour is left, or none at all. Rows that were never
    // hovered meet the same rule.
    EXPECT_EQ(surface->surfaceColor(), c.activeColor);
  }
}

TEST_F(KitWidgetsTest, breathing_and_rotating_icons_follow_the_shared_clock_and_stand_still_without_it) {
  // Comes before the three icons so that it outlives them at the end of the test. The icons are on
  // the stack and leave the box when they are destroyed.
  PulseTick tick;
  ui::BreathingIcon breathing(&tick, KitIcon::info, theme().colorScheme.primary, 16);
  ui::RotatingIcon rotating(&tick, [](cairo_t*, double) {}, 16);
  ui::BreathingIcon unscoped(nullptr, KitIcon::info, theme().colorScheme.primary, 16);
  for (Gtk::Widget* icon : std::initializer_list<Gtk::Widget*>{&breathing, &rotating, &unscoped}) {
    box_->pack_start(*icon, Gtk::PACK_SHRINK);
  }
  window_->show_all();
  ASSERT_TRUE(pumpUntil([&] { return tick.listenerCount() == 2; })) << "the unscoped icon does not listen";
  EXPECT_DOUBLE_EQ(breathing.scale(), 0.7) << "smallest at the start of the period";
  EXPECT_DOUBLE_EQ(breathing.opacity(), 0.45);
  // 1100 ms is the middle of the breathing icon's period, so a full breath takes 2200 ms, from
  // scale 0.7 up to 1.3 and back.
  advance(milliseconds(1100));
  EXPECT_NEAR(breathing.scale(), 1.3, 1e-9) << "largest in the middle";
  EXPECT_NEAR(breathing.opacity(), 1, 1e-9);
  // The icon turns during the first 70 % of a 3600 ms period, eased by a cosine. At 1100 ms it is
  // 1100 / 3600 = 0.306 into the period and 0.306 / 0.7 = 0.437 into the motion, which gives about
  // 0.40 of a turn.
  EXPECT_NEAR(rotating.turn(), (1 - std::cos(M_PI * (1100.0 / 3600) / 0.7)) / 2, 1e-9);
  // Brings the clock to 3000 ms. 3000 / 3600 = 0.83 lies past the 0.7 at which the motion ends, so
  // the icon stands at 0 until the next period.
  advance(milliseconds(1900));
  EXPECT_EQ(rotating.turn(), 0) << "rests in the last 30 % of its period";
  EXPECT_EQ(unscoped.scale(), 1);
  EXPECT_EQ(unscoped.opacity(), 1);

  window_->hide();
  auto settings = Gtk::Settings::get_default();
  // The setting is changed while the window is hidden, so the icons meet it when they are mapped
  // again. Under it the breathing icon does not even listen to the clock, while the rotating one
  // still does.
  settings->property_gtk_enable_animations() = false;
  window_->show_all();
  ASSERT_TRUE(pumpUntil([&] { return breathing.get_mapped(); }));
  EXPECT_EQ(breathing.scale(), 1) << "reduced motion draws it still";
  EXPECT_EQ(tick.listenerCount(), 1u) << "only the rotating icon";
  // The settings object is shared by the whole process, so animations are turned back on for the
  // tests that run after this one.
  settings->property_gtk_enable_animations() = true;
}

TEST_F(KitWidgetsTest, a_segmented_control_reports_only_unselected_enabled_segments_and_moves_its_fills_in_200_ms) {
  std::vector<std::string> chosen;
  ui::AppSegmentedControl control({{"key", "Key"}, {"password", "Password"}, {"agent", "Agent", std::nullopt, false}},
                                  "key", [&](const std::string& value) { chosen.push_back(value); },
                                  [] { return theme(); });
  box_->pack_start(control, Gtk::PACK_SHRINK);
  window_->show_all();
  auto segments = control.segmentWidgets();
  ASSERT_EQ(segments.size(), 3u);
  // Clicks all three in order. The selected "key" and the disabled "agent" report nothing, so only
  // "password" arrives. The click is merely reported: the control keeps "key" selected, as the
  // fills checked below show, until its owner calls setSelected().
  for (auto* segment : segments) static_cast<Gtk::Button*>(segment)->clicked();
  EXPECT_EQ(chosen, std::vector<std::string>{"password"});
  EXPECT_TRUE(segments[0]->get_can_focus());
  EXPECT_FALSE(segments[2]->is_sensitive());
  ASSERT_TRUE(pumpUntil([&] { return segments[0]->get_allocated_height() == 40; }));

  // Selecting the second moves both fills in 200 ms of the loop's clock.
  const auto& scheme = theme().colorScheme;
  const Argb on = segmentFill(true, scheme), off = segmentFill(false, scheme);
  // Both fills must be at rest before the selection changes, or the fade would start from some
  // colour other than the two plain ones.
  ASSERT_TRUE(pumpUntil([&] { return control.drawnFill(0) == on && control.drawnFill(1) == off; }));
  control.setSelected("password");
  // At the moment of the change the fills still have their old colours, and the fade runs from
  // there. 100 ms of 200 then gives a mix of exactly 0.5, so the fade is linear, and the next 100
  // ms complete it.
  ASSERT_TRUE(pumpUntil([&] { return control.drawnFill(1) == off && control.drawnFill(0) == on; }));
  advance(milliseconds(100));
  EXPECT_TRUE(pumpUntil([&] {
    return control.drawnFill(1) == lerpColor(off, on, 0.5) && control.drawnFill(0) == lerpColor(on, off, 0.5);
  }));
  advance(milliseconds(100));
  EXPECT_TRUE(pumpUntil([&] { return control.drawnFill(1) == on && control.drawnFill(0) == off; }));
}

TEST_F(KitWidgetsTest, a_segment_tooltip_shows_above_it_only_when_asked_for_3_s) {
  ui::AppSegmentedControl control(
      {{"key", "Key", std::nullopt, true, "Sign in with a key file"}, {"password", "Password"}}, "key", {},
      [] { return theme(); });
  // Leaves 100 of free height over the control. A popover is kept within its window, so without
  // this room it could not open above the segment.
  Gtk::Box above;
  above.set_size_request(-1, 100);
  box_->pack_start(above, Gtk::PACK_SHRINK);
  box_->pack_start(control, Gtk::PACK_SHRINK);
  window_->show_all();
  auto* key = control.segmentWidgets().at(0);
  ASSERT_TRUE(pumpUntil([&] { return key->get_allocated_height() == 40; }));
  // The tooltip text is kept from GTK's own hover tooltips, yet a screen reader still gets it as
  // the segment's description.
  EXPECT_FALSE(key->get_has_tooltip()) << "none on hover";
  EXPECT_EQ(key->get_accessible()->get_description(), "Sign in with a key file");

  control.showTooltip("password");
  EXPECT_EQ(control.shownTooltip(), nullptr) << "a segment without a tooltip shows none";
  control.showTooltip("key");
  auto* tooltip = control.shownTooltip();
  ASSERT_NE(tooltip, nullptr);
  EXPECT_TRUE(shownAbove(*tooltip, *key));
  // One millisecond short of 3 s the tooltip must still be up, and the next millisecond takes it
  // away. The pointer read earlier is not used after this; the control is asked again each time.
  advance(milliseconds(2999));
  EXPECT_NE(control.shownTooltip(), nullptr);
  advance(milliseconds(1));
  EXPECT_EQ(control.shownTooltip(), nullptr) << "gone after 3 s";
}

// The labels found inside `widget`, in order.
std::vector<std::string> labelsIn(Gtk::Widget& widget) {
  // Goes depth first, a widget before its children, so the texts come in packing order. Visibility
  // is not looked at: a hidden label is listed too. Text that a widget paints itself is not found.
  std::vector<std::string> texts;
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) texts.push_back(label->get_text());
  if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
    for (auto* child : container->get_children()) {
      auto inner = labelsIn(*child);
      texts.insert(texts.end(), inner.begin(), inner.end());
    }
  }
  return texts;
}

TEST_F(KitWidgetsTest, a_segment_shows_its_views_in_its_content_colour_and_its_trailing_view_only_while_selected) {
  // The reference is bound to a member of a temporary theme, which keeps that whole theme alive to
  // the end of the scope.
  const auto& scheme = theme().colorScheme;
  const Argb onSelected = segmentContent(true, scheme), onUnselected = segmentContent(false, scheme);
  // Each builder call adds the colour it was given, so these lists show how often a view was built
  // as well as in which colour.
  std::vector<Argb> trailingColours, builtColours;
  ui::AppSegmentedSegment leading{"ssh", "SSH"};
  leading.icon = KitIcon::folder;
  leading.leading = [] { return Gtk::make_managed<Gtk::Label>("lead"); };
  ui::AppSegmentedSegment trailing{"relay", "Relay"};
  trailing.trailingBuilder = [&](Argb content) {
    trailingColours.push_back(content);
    return Gtk::make_managed<Gtk::Label>("trail");
  };
  ui::AppSegmentedSegment built{"lan", "LAN"};
  // This segment has an icon and a trailing builder besides its own builder. The builder wins over
  // both, so the label "never" must not turn up even while the segment is selected.
  built.icon = KitIcon::folder;
  built.trailingBuilder = [](Argb) { return Gtk::make_managed<Gtk::Label>("never"); };
  built.builder = [&](Argb content) {
    builtColours.push_back(content);
    return Gtk::make_managed<Gtk::Label>("whole");
  };
  ui::AppSegmentedControl control({leading, trailing, built}, "relay", {}, [] { return theme(); });
  box_->pack_start(control, Gtk::PACK_SHRINK);
  window_->show_all();
  auto segments = control.segmentWidgets();
  ASSERT_TRUE(pumpUntil([&] { return segments[1]->get_allocated_height() == 40; }));

  struct Case {
    std::string selected;
    std::vector<std::string> ssh, relay, lan;
    std::vector<Argb> trailingColours, builtColours;
  };
  // The labels hold only the supplied views, as the names "SSH", "Relay" and "LAN" are not
  // Gtk::Label texts. That is why the relay segment's list is empty once it loses the selection.
  for (const auto& c : {Case{"relay", {"lead"}, {"trail"}, {"whole"}, {onSelected}, {onUnselected}},
                        Case{"lan", {"lead"}, {}, {"whole"}, {}, {onSelected}},
                        Case{"ssh", {"lead"}, {}, {"whole"}, {}, {onUnselected}}}) {
    // The first row checks what the constructor built, so its colours must not be cleared. For the
    // others the lists start empty, and the one entry expected in the built list shows that a
    // change of selection builds that view exactly once.
    if (c.selected != control.selected()) {
      trailingColours.clear();
      builtColours.clear();
      control.setSelected(c.selected);
    }
    SCOPED_TRACE(c.selected);
    EXPECT_EQ(labelsIn(*segments[0]), c.ssh) << "the leading view stands in for the icon";
    EXPECT_EQ(labelsIn(*segments[1]), c.relay);
    EXPECT_EQ(labelsIn(*segments[2]), c.lan) << "the builder's view replaces all the rest";
    EXPECT_EQ(trailingColours, c.trailingColours);
    EXPECT_EQ(builtColours, c.builtColours);
  }

  // The views sit 14 in from the segment's start, centred across it.
  auto* lead = dynamic_cast<Gtk::Container*>(dynamic_cast<Gtk::Bin*>(segments[0])->get_child())->get_children().at(0);
  ASSERT_TRUE(pumpUntil([&] { return lead->get_mapped() && lead->get_allocated_width() > 1; }));
  int x = 0, y = 0;
  lead->translate_coordinates(*segments[0], 0, 0, x, y);
  EXPECT_EQ(x, 14);
  // The segment is 40 high, so its middle is at 20. The tolerance of 1 allows for rounding: a
  // label 17 high placed at 11 has its middle at 19.5.
  EXPECT_NEAR(y + lead->get_allocated_height() / 2.0, 20, 1);
}

TEST_F(KitWidgetsTest, a_keyed_segment_keeps_its_widget_and_its_fill_on_the_way_when_the_segments_change) {
  ui::AppSegmentedSegment key{"key", "Key"};
  // The two keys serve different ends. This one matches a segment of the old list with one of the
  // new list so that its widget is kept; the global key below is what segmentWithGlobalKey() looks
  // up.
  key.key = "auth-key";
  key.globalKey = "auth-key-segment";
  ui::AppSegmentedSegment password{"password", "Password"};
  ui::AppSegmentedControl control({key, password}, "password", {}, [] { return theme(); });
  box_->pack_start(control, Gtk::PACK_SHRINK);
  window_->show_all();
  auto before = control.segmentWidgets();
  ASSERT_TRUE(pumpUntil([&] { return control.drawnFill(0).has_value(); }));
  EXPECT_EQ(control.segmentWithGlobalKey("auth-key-segment"), before[0]);
  EXPECT_EQ(control.segmentWithGlobalKey("nothing"), nullptr);

  const auto& scheme = theme().colorScheme;
  const Argb on = segmentFill(true, scheme), off = segmentFill(false, scheme);
  control.setSelected("key");
  // Half way through the fade the list is replaced. The keyed segment moves from index 0 to 1, and
  // its fill is read at the new index: still at 0.5, then complete after the other 100 ms. A fade
  // begun anew would be back at its start.
  advance(milliseconds(100));
  ui::AppSegmentedSegment agent{"agent", "Agent"};
  control.setSegments({agent, key, password});
  auto after = control.segmentWidgets();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[1], before[0]) << "the keyed segment kept its widget";
  EXPECT_EQ(control.segmentWithGlobalKey("auth-key-segment"), after[1]);
  // The password segment is in both lists with the same value, but that does not match it up:
  // without a key it gets a new widget.
  EXPECT_NE(after[2], before[1]) << "an unkeyed one is made anew";
  EXPECT_TRUE(pumpUntil([&] { return control.drawnFill(1) == lerpColor(off, on, 0.5); }))
      << "its fill goes on from half way";
  advance(milliseconds(100));
  EXPECT_TRUE(pumpUntil([&] { return control.drawnFill(1) == on; }));
}

// A key is a handle through which a tooltip can be shown without knowing the widget that carries
// it. The test follows one key from no carrier to a button and on to a segment, then checks what a
// button needs before its key shows anything.
TEST_F(KitWidgetsTest, a_tooltip_key_shows_its_carriers_tooltip_above_it_for_3_s_and_follows_a_new_carrier) {
  ui::TooltipKey key;
  EXPECT_FALSE(key.show()) << "carried by nothing yet";
  auto button = std::make_unique<ui::AppActionButton>("Copy", ActionStyle::normal, [] { return theme(); },
                                                      KitIcon::contentCopy, true);
  button->setTooltipKey(key);
  ui::AppSegmentedSegment segment{"key", "Key", std::nullopt, true, "Sign in with a key file"};
  // Setting the key on this description moves nothing yet: the next show() still opens over the
  // button. The segment becomes the carrier only when a control is built from the description.
  segment.tooltipKey = key;
  Gtk::Box above;
  above.set_size_request(-1, 100);
  box_->pack_start(above, Gtk::PACK_SHRINK);
  box_->pack_start(*button, Gtk::PACK_SHRINK);
  window_->show_all();
  ASSERT_TRUE(pumpUntil([&] { return button->get_allocated_height() == 44; }));

  ASSERT_TRUE(key.show()) << "an icon-only button's label is its tooltip";
  auto* tooltip = key.shown();
  ASSERT_NE(tooltip, nullptr);
  EXPECT_EQ(labelsIn(*tooltip), std::vector<std::string>{"Copy"});
  EXPECT_TRUE(shownAbove(*tooltip, *button));
  advance(milliseconds(3000));
  EXPECT_EQ(key.shown(), nullptr);

  // A segment built with the key carries it from now on; the button no more.
  ui::AppSegmentedControl control({segment}, "key", {}, [] { return theme(); });
  box_->pack_start(control, Gtk::PACK_SHRINK);
  // The window is already on screen, so its earlier show_all() did not reach a control packed now.
  // It has to be shown itself before its tooltip can open.
  control.show_all();
  ASSERT_TRUE(key.show());
  EXPECT_EQ(labelsIn(*key.shown()), std::vector<std::string>{"Sign in with a key file"});
  EXPECT_EQ(key.shown()->get_relative_to(), control.segmentWidgets().at(0));
  // The old carrier is destroyed while the key's tooltip is up over the segment. Its going must
  // not clear a key that has since moved to another widget.
  button.reset();
  EXPECT_NE(key.shown(), nullptr) << "the former carrier going leaves it alone";

  ui::AppActionButton labelled("Save", ActionStyle::primary, [] { return theme(); });
  ui::TooltipKey other;
  labelled.setTooltipKey(other);
  labelled.setTooltip("Save the host");
  // Two things are needed: the button must be on screen and must have a tooltip. Here it has the
  // text but no place in a window; after the packing below it is mapped but the text is gone; only
  // the last call has both.
  EXPECT_FALSE(other.show()) << "a button not on screen shows none";
  box_->pack_start(labelled, Gtk::PACK_SHRINK);
  labelled.setTooltip(std::nullopt);
  labelled.show();
  ASSERT_TRUE(pumpUntil([&] { return labelled.get_mapped(); }));
  EXPECT_FALSE(other.show()) << "a labelled button without a tooltip has none";
  labelled.setTooltip("Save the host");
  EXPECT_TRUE(other.show());
}

TEST_F(KitWidgetsTest, a_shown_tooltip_goes_with_the_views_that_hold_its_carrier) {
  // As at quit: the carrier is destroyed with its container while its
  // tooltip is up.
  ui::TooltipKey key;
  // Owned by the test so that it can be destroyed while the window stays open. The button in it is
  // managed and dies with it.
  auto holder = std::make_unique<Gtk::Box>();
  auto* button = Gtk::make_managed<ui::AppActionButton>("Copy", ActionStyle::normal, [] { return theme(); },
                                                        KitIcon::contentCopy, true);
  button->setTooltipKey(key);
  holder->pack_start(*button, Gtk::PACK_SHRINK);
  box_->pack_start(*holder, Gtk::PACK_SHRINK);
  window_->show_all();
  ASSERT_TRUE(pumpUntil([&] { return button->get_mapped(); }));
  ASSERT_TRUE(key.show());

  holder.reset();
  EXPECT_EQ(key.shown(), nullptr);
  // The condition is never true, so this only runs the loop for 50 ms. Callbacks still pending for
  // the tooltip or its carrier get the chance to run after the carrier has gone.
  pumpUntil([] { return false; }, std::chrono::milliseconds(50));
}

TEST_F(KitWidgetsTest, a_button_turned_off_moves_its_surface_to_the_disabled_colours_in_200_ms_of_the_loop_clock) {
  Gtk::Window window;
  ui::AppActionButton button("Save", ActionStyle::primary, [] { return theme(); });
  window.add(button);
  window.show_all();
  const auto& scheme = theme().colorScheme;
  const auto enabled = actionButtonColors(ActionStyle::primary, scheme, true);
  const auto disabled = actionButtonColors(ActionStyle::primary, scheme, false);
  // The colours are optional in the paint state. A default set stands in while there are none, so
  // the waits below simply go on instead of reading an empty optional.
  auto drawn = [&] { return button.paintState().colors.value_or(ActionButtonColors{}); };
  ASSERT_TRUE(pumpUntil([&] { return drawn() == enabled; }));
  button.set_sensitive(false);
  // The foreground takes its disabled colour at once and only the surface fades. This wait
  // therefore ends at the very start of the fade, when the fill is still the enabled one.
  ASSERT_TRUE(pumpUntil([&] { return drawn().foreground == disabled.foreground; }));
  EXPECT_EQ(drawn().fill, enabled.fill) << "the surface starts from where it was";
  advance(milliseconds(100));
  EXPECT_TRUE(pumpUntil([&] { return drawn().fill == lerpColor(enabled.fill, disabled.fill, 0.5); }));
  advance(milliseconds(100));
  EXPECT_TRUE(pumpUntil([&] { return drawn() == disabled; }));
}

TEST_F(KitWidgetsTest, an_icon_only_button_names_itself_by_its_label_and_shows_it_as_tooltip) {
  ui::AppActionButton copy("Copy path", ActionStyle::bare, [] { return theme(); }, KitIcon::contentCopy, true);
  ui::AppActionButton save("Save", ActionStyle::primary, [] { return theme(); });
  EXPECT_EQ(copy.get_tooltip_text(), "Copy path");
  EXPECT_EQ(copy.get_accessible()->get_name(), "Copy path");
  EXPECT_FALSE(save.get_has_tooltip()) << "a labelled button without a tooltip has none";
  EXPECT_TRUE(copy.get_can_focus());
  copy.show();
  save.show();
  int minimum = 0, natural = 0;
  copy.get_preferred_height(minimum, natural);
  // The height goes with the style rather than with being icon-only: the bare button is 36 high,
  // while an icon-only button of the normal style is 44, like this labelled one.
  EXPECT_EQ(natural, 36);
  save.get_preferred_height(minimum, natural);
  EXPECT_EQ(natural, 44);
}

TEST_F(KitWidgetsTest, a_copy_button_confirms_in_place_for_1400_ms_its_icons_crossing_in_180_ms) {
  int copies = 0;
  ui::CopyFeedbackIconButton button("Copy path", "Copied", [&] { ++copies; }, [] { return theme(); });
  box_->pack_start(button, Gtk::PACK_SHRINK);
  window_->show_all();
  ASSERT_TRUE(pumpUntil([&] { return button.get_mapped(); }));
  // One click does three things: it runs the copy handler, turns the button to its copied state
  // with a new tooltip, icon and colour, and starts the crossing of the two icons.
  button.clicked();
  EXPECT_EQ(copies, 1);
  EXPECT_TRUE(button.copied());
  EXPECT_EQ(button.get_tooltip_text(), "Copied");
  EXPECT_EQ(button.paintState().icon, KitIcon::check);
  EXPECT_EQ(button.paintState().foreground, theme().statusColors.success);

  // The copy glyph shrinks and fades (easing in) while the check grows in
  // (easing out).
  struct Step {
    int afterMs;
    std::optional<std::pair<double, double>> outgoingIncoming;
  };
  // The times are steps from the previous row, not from the click, so the rows stand at 0, 90 and
  // 180 ms. At 90 ms each curve is read at 0.5, and at 180 ms the crossing is over and the paint
  // state holds no switch any more.
  const Step steps[] = {{0, {{1, 0}}}, {90, {{easeInCurve(0.5), easeOutCurve(0.5)}}}, {90, std::nullopt}};
  for (const auto& step : steps) {
    advance(milliseconds(step.afterMs));
    // While the icons cross, the switch names the outgoing icon, and the paint state's own icon is
    // already the check. The two factors are compared exactly, since the expected ones come from
    // the same curve functions.
    auto crossing = [&]() -> std::optional<std::pair<double, double>> {
      const auto& change = button.paintState().iconSwitch;
      if (!change) return std::nullopt;
      EXPECT_EQ(change->icon, KitIcon::contentCopy);
      return std::pair(change->outgoing, change->incoming);
    };
    EXPECT_TRUE(pumpUntil([&] { return crossing() == step.outgoingIncoming; })) << step.afterMs;
  }
  // The steps above used up 180 ms, so this reaches 1400 ms after the click. The confirmation time
  // counts from the click, not from the end of the crossing.
  advance(milliseconds(1400 - 180));
  EXPECT_FALSE(button.copied());
  EXPECT_EQ(button.get_tooltip_text(), "Copy path");
  EXPECT_EQ(button.paintState().icon, KitIcon::contentCopy);
}

TEST_F(KitWidgetsTest, a_pending_label_shows_its_stalled_text_after_20_s_and_a_retry_line_retries) {
  PulseTick tick;
  // Never packed or shown: the 20 s run from its making, whether or not anyone sees it.
  ui::StallAwarePendingLabel pending(&tick, [] { return theme(); }, "Restoring session…",
                                     "Host unreachable — still retrying");
  EXPECT_EQ(pending.text(), "Restoring session…");
  advance(seconds(20));
  EXPECT_TRUE(pending.stalled());
  EXPECT_EQ(pending.text(), "Host unreachable — still retrying");
  // A new label ends the stalled state even though the stalled text is the same as before, so the
  // plain text is shown again.
  pending.setLabel("Connecting…", "Host unreachable — still retrying");
  EXPECT_EQ(pending.text(), "Connecting…");

  int retries = 0;
  ui::InlineRetry retry("Couldn't load sessions.", "Retry", [&] { ++retries; });
  retry.retryButton().clicked();
  EXPECT_EQ(retries, 1);
}

TEST_F(KitWidgetsTest, the_operation_bar_pads_by_window_width_holds_its_thickness_and_tells_its_side) {
  struct Case {
    OpBarSide side;
    int windowWidth;
    bool collapsed;
    int contentX, barWidth, barHeight;
  };
  // The thickness is 44 of content with 8 on either side, so 60, or a strip of 8 when collapsed. A
  // bottom bar starts its content at 80 in a 1280 wide window and at 24 in a 700 wide one. A
  // right-hand bar fills the window's height of 600, and its content starts 8 in.
  for (auto c : {Case{OpBarSide::bottom, 1280, false, 80, 1280, 8 + 44 + 8},
                 Case{OpBarSide::bottom, 700, false, 24, 700, 8 + 44 + 8}, Case{OpBarSide::bottom, 700, true, -1, 700, 8},
                 Case{OpBarSide::right, 1280, false, 8, 8 + 44 + 8, 600}}) {
    auto window = std::make_unique<Gtk::Window>();
    window->set_default_size(c.windowWidth, 600);
    auto* button = Gtk::make_managed<Gtk::Button>("Files");
    OperationBarConfig config;
    config.side = c.side;
    config.collapsed = c.collapsed;
    auto* bar = Gtk::make_managed<ui::OperationBar>(config, [] { return theme(); }, button);
    auto* layout = Gtk::make_managed<Gtk::Box>(c.side == OpBarSide::bottom ? Gtk::ORIENTATION_VERTICAL
                                                                           : Gtk::ORIENTATION_HORIZONTAL);
    // Packed from the end, so the bar lies at the bottom edge of a vertical box and at the right
    // edge of a horizontal one.
    layout->pack_end(*bar, Gtk::PACK_SHRINK);
    window->add(*layout);
    window->show_all();
    const std::string label = std::to_string(static_cast<int>(c.side)) + " " + std::to_string(c.windowWidth) +
                              (c.collapsed ? " collapsed" : "");
    auto contentX = [&] {
      int x = -1, y = -1;
      // A collapsed bar does not map its content. The x then stays at -1, which is what the
      // collapsed row expects.
      if (button->get_mapped()) button->translate_coordinates(*bar, 0, 0, x, y);
      return x;
    };
    ASSERT_TRUE(pumpUntil([&] {
      return bar->get_allocated_width() == c.barWidth && bar->get_allocated_height() == c.barHeight &&
             contentX() == c.contentX;
    })) << label << ": " << bar->get_allocated_width() << "x" << bar->get_allocated_height() << " content at "
        << contentX();
    EXPECT_EQ(ui::OpBarAxisScope::sideOf(*button), c.side) << label;
    // The box encloses the bar and is not inside it, so even in the right-hand row it gets the
    // default side, bottom.
    EXPECT_EQ(ui::OpBarAxisScope::sideOf(*layout), OpBarSide::bottom) << "outside any bar";
  }
}

// A bar's content in a stack reports its clip in the stack's inner
// coordinates, so the bar's clip reaches over what lies above it: a bar that
// painted its whole clip left the window blank but for itself.
TEST_F(KitWidgetsTest, a_bar_paints_only_its_own_area_and_leaves_what_lies_above_it) {
  // The widget is made by a function, not stored, so that each managed bar comes into being only
  // when its own window is ready to take it.
  struct Case {
    const char* name;
    std::function<Gtk::Widget*()> make;
  };
  const Case cases[] = {
      {"operation bar",
       [] {
         auto* stack = Gtk::make_managed<Gtk::Stack>();
         auto* button = Gtk::make_managed<Gtk::Button>("Send code");
         button->set_halign(Gtk::ALIGN_CENTER);
         stack->add(*button, "content");
         return Gtk::make_managed<ui::OperationBar>(OperationBarConfig{}, [] { return theme(); }, stack);
       }},
      {"app bar", [] { return Gtk::make_managed<ui::Flow3AppBar>("Vessa Link", [] { return theme(); }); }},
  };
  for (const auto& c : cases) {
    auto window = std::make_unique<Gtk::Window>();
    window->set_default_size(600, 400);
    // Without a window of its own, as the frame's column is: GTK paints
    // windowed children last, over the bar.
    auto* above = Gtk::make_managed<Gtk::EventBox>();
    above->set_visible_window(false);
    above->signal_draw().connect([above](const Cairo::RefPtr<Cairo::Context>& cr) {
      cr->set_source_rgb(0, 0, 1);
      cr->rectangle(0, 0, above->get_allocated_width(), above->get_allocated_height());
      cr->fill();
      return true;
    });
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    column->pack_start(*above, Gtk::PACK_EXPAND_WIDGET);
    column->pack_start(*c.make(), Gtk::PACK_SHRINK);
    window->add(*column);
    window->show_all();
    // More than 100 of height for the upper area makes sure that its middle, where the pixels are
    // read, lies well away from the bar.
    ASSERT_TRUE(pumpUntil([&] { return above->get_allocated_height() > 100 && column->get_allocated_width() == 600; }))
        << c.name;
    const int width = column->get_allocated_width(), height = column->get_allocated_height();
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, width, height);
    // Draws the whole column into an image in one pass, the upper area first and the bar after it.
    // Anything the bar paints beyond its own area would therefore cover the blue.
    gtk_widget_draw(GTK_WIDGET(column->gobj()), Cairo::Context::create(surface)->cobj());
    surface->flush();
    auto pixel = [&](int x, int y) {
      return *reinterpret_cast<const std::uint32_t*>(surface->get_data() + y * surface->get_stride() + x * 4);
    };
    // Reads the left, the middle and the right, as a bar could spill over just part of the width.
    // 0xFF0000FF is opaque blue in ARGB order.
    for (int x : {10, width / 2, width - 10}) {
      EXPECT_EQ(pixel(x, above->get_allocated_height() / 2), 0xFF0000FFu) << c.name << " at x " << x;
    }
  }
}

TEST_F(KitWidgetsTest, a_bar_row_stacks_its_title_over_the_actions_when_40_or_less_is_left_or_it_needs_more_lines) {
  struct Case {
    int width;
    std::string title;
    BarRowShape shape;
  };
  // The five actions are reckoned at 200, and the widths fit a gap of 12. At 252 that leaves 252 -
  // 200 - 12 = 40, the largest rest that still stacks. At 400 it leaves 188, enough for "Sessions"
  // on one line but not for the long title, which stacks because of its length.
  for (const auto& c : {Case{252, "Sessions", BarRowShape::stacked}, Case{400, "Sessions", BarRowShape::row},
                        Case{400, "Sessions of every host you connected to this week", BarRowShape::stacked}}) {
    auto window = std::make_unique<Gtk::Window>();
    window->set_default_size(c.width, 100);
    std::vector<Gtk::Widget*> actions;
    for (int icon = 0; icon < 5; ++icon) {
      auto* button = Gtk::make_managed<Gtk::Button>();
      button->set_size_request(36, 36);
      actions.push_back(button);
    }
    auto* row = Gtk::make_managed<ui::AdaptiveBarRow>(c.title, actions, KitTextStyle{"Sans", 14, 400});
    window->add(*row);
    window->show_all();
    ASSERT_TRUE(pumpUntil([&] { return row->get_allocated_width() == c.width && row->shape() == c.shape; }))
        << c.width << " " << c.title << ": " << row->get_allocated_width();
    EXPECT_EQ(row->get_orientation(),
              c.shape == BarRowShape::row ? Gtk::ORIENTATION_HORIZONTAL : Gtk::ORIENTATION_VERTICAL);
  }
}

TEST_F(KitWidgetsTest, a_single_line_bar_row_scrolls_its_title_in_the_width_the_actions_leave_up_to_its_maximum) {
  struct Case {
    int width;
    std::optional<double> titleMaxWidth;
    int titleWidth;  // 0: left out
  };
  // Five 36-wide actions: estimated 200, 180 drawn.
  for (const auto& c : {Case{400, 120.0, 120}, Case{220, 120.0, 8}, Case{212, 120.0, 0}, Case{400, std::nullopt, 208}}) {
    // With a maximum the title gets the rest after the estimate: 220 - 200 - 12 = 8, and 212 - 200
    // - 12 = 0, so it is left out. At 400 the rest is 188 and the maximum of 120 holds. Without a
    // maximum it fills what the drawn actions leave: 400 - 180 - 12 = 208.
    auto window = std::make_unique<Gtk::Window>();
    window->set_default_size(c.width, 60);
    std::vector<Gtk::Widget*> actions;
    for (int icon = 0; icon < 5; ++icon) {
      auto* button = Gtk::make_managed<Gtk::Button>();
      button->set_size_request(36, 36);
      actions.push_back(button);
    }
    auto* row = Gtk::make_managed<ui::AdaptiveBarRow>("Sessions of every host you connected to this week", actions,
                                                      KitTextStyle{"Sans", 14, 400},
                                                      ui::AdaptiveBarRow::SingleLineScroll{c.titleMaxWidth});
    window->add(*row);
    window->show_all();
    auto* strip = row->titleStrip();
    // A title that is left out is hidden, and a hidden widget may keep an old allocation, so its
    // width is taken as 0 rather than read.
    auto titleWidth = [&] { return strip->get_visible() ? strip->get_allocated_width() : 0; };
    ASSERT_TRUE(pumpUntil([&] { return row->get_allocated_width() == c.width && titleWidth() == c.titleWidth; }))
        << c.width << ": title " << titleWidth();
    EXPECT_EQ(row->get_orientation(), Gtk::ORIENTATION_HORIZONTAL) << "never stacked";
    if (c.titleWidth > 0) {
      auto adjustment = strip->adjustment();
      // The range is wider than the visible part, so the title keeps its full length on one line
      // and can be scrolled.
      EXPECT_GT(adjustment->get_upper(), adjustment->get_page_size()) << "one line, scrolled rather than wrapped";
    }
  }
}

TEST_F(KitWidgetsTest, the_usage_grid_has_two_columns_of_246_from_520_and_one_full_width_below) {
  struct Case {
    int width, columns, boxWidth;
  };
  // Two columns of 246 with 28 between them need 246 + 28 + 246 = 520. One pixel less gives a
  // single column over the full 519.
  for (auto c : {Case{519, 1, 519}, Case{520, 2, 246}}) {
    auto window = std::make_unique<Gtk::Window>();
    window->set_default_size(c.width, 200);
    std::vector<Gtk::Widget*> rows;
    for (int row = 0; row < 3; ++row) {
      auto* label = Gtk::make_managed<Gtk::Label>("Weekly limit");
      // Together with the ellipsis this keeps the label's own width request tiny, so the grid's
      // rule sets the widths and not the text.
      label->set_max_width_chars(1);
      label->set_ellipsize(Pango::ELLIPSIZE_END);
      rows.push_back(label);
    }
    auto* grid = Gtk::make_managed<ui::ResponsiveUsageGrid>(rows);
    window->add(*grid);
    window->show_all();
    ASSERT_TRUE(pumpUntil([&] { return grid->columns() == c.columns && rows[0]->get_allocated_width() == c.boxWidth; }))
        << c.width << ": " << grid->columns() << " columns of " << rows[0]->get_allocated_width();
    int x = 0, y = 0;
    rows[1]->translate_coordinates(*grid, 0, 0, x, y);
    // The second entry shows the direction of filling: it stands beside the first, at 246 + 28 =
    // 274, or below it at x 0.
    EXPECT_EQ(x, c.columns == 2 ? 246 + 28 : 0) << c.width;
  }
}

TEST_F(KitWidgetsTest, the_outlined_clip_box_clips_its_content_and_draws_the_outline_over_it) {
  auto* fill = Gtk::make_managed<Gtk::DrawingArea>();
  fill->signal_draw().connect([](const Cairo::RefPtr<Cairo::Context>& cr) {
    cr->set_source_rgb(0, 0, 1);
    // Paints everything the clip allows, corners included. The box's rounded clip is thus the only
    // thing that can keep a corner empty.
    cr->paint();
    return true;
  });
  ui::OutlinedClipBox box(12, std::nullopt, BorderSide{2, 0xFFFF0000});
  box.add(*fill);
  box.set_size_request(60, 40);
  box_->pack_start(box, Gtk::PACK_SHRINK);
  window_->show_all();
  ASSERT_TRUE(pumpUntil([&] { return box.get_allocated_width() == 60 && box.get_allocated_height() == 40; }));
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 60, 40);
  auto cr = Cairo::Context::create(surface);
  gtk_widget_draw(GTK_WIDGET(box.gobj()), cr->cobj());
  surface->flush();
  auto pixel = [&](int x, int y) {
    return *reinterpret_cast<const std::uint32_t*>(surface->get_data() + y * surface->get_stride() + x * 4);
  };
  // With a radius of 12 the point (0, 0) lies outside the rounded corner, so its alpha is 0. The
  // middle of the top edge lies under the 2 thick red outline, and the centre shows the blue
  // content.
  EXPECT_EQ(pixel(0, 0) >> 24, 0u) << "the corner is clipped away";
  EXPECT_EQ(pixel(30, 0), 0xFFFF0000u) << "the outline lies over the content at the edge";
  EXPECT_EQ(pixel(30, 20), 0xFF0000FFu);
}

TEST_F(KitWidgetsTest, a_wheel_moves_the_strip_until_its_end_then_the_enclosing_list_and_the_fade_follows_the_end) {
  auto* wide = Gtk::make_managed<Gtk::DrawingArea>();
  wide->set_size_request(900, 30);
  auto* strip = Gtk::make_managed<ui::HorizontalPointerScroll>(*wide, theme().colorScheme.surface);
  auto* tall = Gtk::make_managed<Gtk::DrawingArea>();
  tall->set_size_request(-1, 2000);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  column->pack_start(*strip, Gtk::PACK_SHRINK);
  column->pack_start(*tall, Gtk::PACK_SHRINK);
  Gtk::ScrolledWindow list;
  // Without horizontal scrolling the list holds the column to its own width, so the 900 wide
  // content has to scroll within the strip.
  list.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  list.add(*column);
  list.set_size_request(300, 300);
  box_->pack_start(list, Gtk::PACK_EXPAND_WIDGET);
  window_->show_all();
  auto horizontal = strip->adjustment();
  auto vertical = list.get_vadjustment();
  ASSERT_TRUE(pumpUntil([&] { return horizontal->get_page_size() > 0 && horizontal->get_upper() >= 900; }));
  EXPECT_EQ(strip->fadeOpacity(), 1);

  GdkDevice* mouse = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  // The events below name this device as their source, so the test relies on its being reported as
  // a mouse and stops here if it is not.
  ASSERT_EQ(gdk_device_get_source(mouse), GDK_SOURCE_MOUSE);
  auto wheelDown = [&] {
    GdkEvent* event = gdk_event_new(GDK_SCROLL);
    event->scroll.window = GDK_WINDOW(g_object_ref(strip->get_children().front()->get_window()->gobj()));
    event->scroll.direction = GDK_SCROLL_DOWN;
    gdk_event_set_device(event, mouse);
    gdk_event_set_source_device(event, mouse);
    // Hands the event to the strip's inner widget only. gtk_widget_event() does not pass it up to
    // the parents, so the list can move only if the strip itself passes the turn on.
    gtk_widget_event(GTK_WIDGET(strip->get_children().front()->gobj()), event);
    gdk_event_free(event);
  };
  wheelDown();
  EXPECT_GT(horizontal->get_value(), 0);
  EXPECT_EQ(vertical->get_value(), 0) << "the strip took the turn";
  // Scrolls until the value reaches upper minus page size, the largest an adjustment can take. The
  // limit of 100 turns ends the loop if the strip stops short of it.
  for (int turn = 0; turn < 100 && horizontal->get_value() < horizontal->get_upper() - horizontal->get_page_size();
       ++turn) {
    wheelDown();
  }
  // The turn that reached the end still belonged to the strip. Only a turn that begins at the end
  // goes to the list.
  EXPECT_EQ(vertical->get_value(), 0);
  wheelDown();
  EXPECT_TRUE(pumpUntil([&] { return vertical->get_value() > 0; })) << "at its end the strip leaves the turn to the list";
  advance(milliseconds(120));
  EXPECT_TRUE(pumpUntil([&] { return strip->fadeOpacity() == 0; })) << "no fade at the end";
}

TEST_F(KitWidgetsTest, a_tab_is_selected_while_the_bar_index_is_its_own_and_names_itself_as_a_page_tab) {
  ui::Flow3TabItem chat("Chat", KitIcon::settings, 1, [] { return theme(); });
  EXPECT_FALSE(chat.selected());
  // The tab is given the bar's index and compares it with its own, here 1. It starts out
  // unselected and loses the selection again as soon as the index is another one.
  chat.setSelectedIndex(1);
  EXPECT_TRUE(chat.selected());
  chat.setSelectedIndex(0);
  EXPECT_FALSE(chat.selected());
  EXPECT_EQ(chat.get_accessible()->get_role(), Atk::ROLE_PAGE_TAB);
  EXPECT_EQ(chat.get_accessible()->get_name(), "Chat");
  EXPECT_TRUE(chat.get_can_focus());
}

TEST_F(KitWidgetsTest, the_app_bar_is_60_high_below_the_top_padding_or_an_8_high_strip_when_collapsed) {
  struct Case {
    bool collapsed;
    double topPadding;
    int height;
  };
  // The top padding is added to either height: 60 + 24 = 84 when expanded and 8 + 24 = 32 when
  // collapsed.
  for (auto c : {Case{false, 0, 60}, Case{false, 24, 84}, Case{true, 0, 8}, Case{true, 24, 32}}) {
    auto window = std::make_unique<Gtk::Window>();
    // A height of 10 is less than most rows need, so the window grows to what the bar asks for.
    window->set_default_size(400, 10);
    auto* bar = Gtk::make_managed<ui::Flow3AppBar>("Vessa Link", [] { return theme(); });
    bar->setTopPadding(c.topPadding);
    bar->setCollapsed(c.collapsed);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    column->pack_start(*bar, Gtk::PACK_SHRINK);
    window->add(*column);
    window->show_all();
    ASSERT_TRUE(pumpUntil([&] { return bar->get_allocated_height() == c.height; }))
        << c.collapsed << " " << c.topPadding << ": " << bar->get_allocated_height();
  }
}

// The thin strip shows no text: a screen reader must not read a breadcrumb
// there, neither one set before collapsing nor one set while collapsed.
TEST_F(KitWidgetsTest, a_collapsed_app_bar_exposes_no_title_and_regains_the_current_one_when_expanded) {
  auto* bar = Gtk::make_managed<ui::Flow3AppBar>("Vessa Link > General", [] { return theme(); });
  box_->pack_start(*bar, Gtk::PACK_SHRINK);
  window_->show_all();
  auto name = [&] { return std::string(bar->get_accessible()->get_name()); };
  bar->setCollapsed(true);
  EXPECT_EQ(name(), "");
  // The new title is kept although the name stays empty, and expanding the bar brings out this
  // one, not the title from before the collapse.
  bar->setTitle("> General > build");
  EXPECT_EQ(name(), "");
  bar->setCollapsed(false);
  EXPECT_EQ(name(), "> General > build");
  // Collapsed from its making, with no call to setCollapsed(): the constructor has to withhold the
  // name as well.
  ui::Flow3AppBar collapsedAtStart("Vessa Link", [] { return theme(); }, std::nullopt, true);
  EXPECT_EQ(std::string(collapsedAtStart.get_accessible()->get_name()), "");
}

TEST_F(KitWidgetsTest, a_new_app_bar_title_replaces_the_old_one_and_a_long_one_ends_after_two_lines) {
  auto* bar = Gtk::make_managed<ui::Flow3AppBar>("Vessa Link", [] { return theme(); });
  window_->set_default_size(300, 100);
  box_->pack_start(*bar, Gtk::PACK_SHRINK);
  window_->show_all();
  auto labels = [&] {
    std::vector<Gtk::Label*> found;
    std::vector<Gtk::Widget*> pending{bar};
    // Walks the bar's widget tree level by level. The list grows while it is read, which could
    // move its storage, so the loop goes by index rather than by iterator.
    for (std::size_t next = 0; next < pending.size(); ++next) {
      if (auto* label = dynamic_cast<Gtk::Label*>(pending[next])) found.push_back(label);
      if (auto* container = dynamic_cast<Gtk::Container*>(pending[next])) {
        for (auto* child : container->get_children()) pending.push_back(child);
      }
    }
    return found;
  };
  const std::string longTitle =
      "Vessa Link / build server in the basement (over the relay) / a session with a very long name indeed";
  bar->setTitle(longTitle);
  // The accessible name changes at once, while the old title's label stays beside the new one
  // until the cross-fade is over.
  EXPECT_EQ(bar->get_accessible()->get_name(), longTitle);
  ASSERT_TRUE(pumpUntil([&] { return labels().size() == 1; })) << "the old title goes after the cross-fade";
  auto* label = labels().front();
  EXPECT_EQ(label->get_text(), longTitle);
  // Wrapping and ellipsis depend on the width given to the label, so its lines are counted only
  // after a real allocation.
  ASSERT_TRUE(pumpUntil([&] { return label->get_allocated_width() > 1; }));
  auto layout = label->get_layout();
  EXPECT_LE(layout->get_line_count(), 2);
  EXPECT_TRUE(layout->is_ellipsized());

  // Titles set while the strip is collapsed run no cross-fade: only the
  // newest is left to show when it expands.
  bar->setCollapsed(true);
  for (const char* title : {"> General [via User relay] > chat", "> General [via Vessa Relay] > chat", "> General > chat"}) {
    // The loop is drained after each title, so a cross-fade started while collapsed would have its
    // chance to run and would leave more than one label behind.
    bar->setTitle(title);
    while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
  }
  bar->setCollapsed(false);
  ASSERT_TRUE(pumpUntil([&] { return labels().size() == 1; })) << labels().size() << " title lines";
  EXPECT_EQ(labels().front()->get_text(), "> General > chat");
}

TEST_F(KitWidgetsTest, the_strip_comes_to_rest_on_the_end_the_snap_rule_picks_after_a_release) {
  // A 300 wide view of a 600 wide strip: the second page lies at 300.
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  // External scrolling lets the adjustment move without showing a scrollbar. The range is then 600
  // - 300 = 300, exactly one page, which the wait below makes sure of.
  scroller->set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_NEVER);
  auto* pages = Gtk::make_managed<Gtk::DrawingArea>();
  pages->set_size_request(600, 80);
  scroller->add(*pages);
  box_->pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);
  window_->set_default_size(300, 100);
  ui::StripSnapScroller snap(*scroller);
  window_->show_all();
  auto adjustment = scroller->get_hadjustment();
  ASSERT_TRUE(pumpUntil([&] { return adjustment->get_upper() - adjustment->get_page_size() == 300; }));
  auto rest = [&] {
    // Steps the clock by 16 ms, about a frame, for every look at the condition, so the settling
    // animation moves on only as this wait does.
    return pumpUntil([&] {
      advance(milliseconds(16));
      return !snap.settling();
    });
  };
  struct Case {
    double from, velocity, rest;
  };
  // At rest the nearer end wins, and the exact middle goes forward: 149 to 0, 150 to 300. A fast
  // release overrides the position, as 400 carries 30 on to 300 and -400 takes 270 back to 0. At
  // -299 the speed is too low to count, so 270 goes to the nearer 300.
  for (auto c : {Case{149, 0, 0}, Case{150, 0, 300}, Case{30, 400, 300}, Case{270, -400, 0}, Case{270, -299, 300}}) {
    adjustment->set_value(c.from);
    snap.settle(c.velocity);
    ASSERT_TRUE(rest()) << c.from;
    EXPECT_EQ(adjustment->get_value(), c.rest) << c.from << " at " << c.velocity;
  }

  // The user drags it from the second page to 220 and lets go: back to 300,
  // as it went less than half way and slowly.
  adjustment->set_value(230);
  // The pause makes the last movement slow: 10 in 200 ms is 50 a second, far below the 299 that
  // had no effect above. The position then decides, and 220 is past the middle at 150.
  advance(milliseconds(200));
  adjustment->set_value(220);
  GdkEvent* release = gdk_event_new(GDK_BUTTON_RELEASE);
  release->button.window = GDK_WINDOW(g_object_ref(window_->get_window()->gobj()));
  release->button.button = GDK_BUTTON_PRIMARY;
  gtk_widget_event(GTK_WIDGET(scroller->gobj()), release);
  gdk_event_free(release);
  // Settling has begun by the time the release event has been delivered, with no turn of the main
  // loop in between.
  EXPECT_TRUE(snap.settling());
  ASSERT_TRUE(rest());
  EXPECT_EQ(adjustment->get_value(), 300);
}

}  // namespace
}  // namespace vessa
