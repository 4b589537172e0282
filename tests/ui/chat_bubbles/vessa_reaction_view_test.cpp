/*
 * Checks that the reaction view takes its time from the pulse scope around it and draws the same
 * pixels as the painter for that time. A test shows the view on the stage, moves the clock with
 * advance(), compares the view's painter with one built by hand from stage, seconds and palette,
 * and then compares the drawings. Two tests cover a view that must stand still: with animations
 * off, and with no scope.
 */
#include "ui/chat_bubbles/vessa_reaction.h"

#include <gtkmm/box.h>
#include <gtkmm/settings.h>

#include <cairo.h>

#include <cstring>

#include "ui/chat_bubbles/column_stage_test.h"
#include "ui/kit/pulse/pulse_scope.h"

namespace vessa {
namespace {

// Each call gives a theme from the same seed, so the view and the expected painter get equal
// colours.
AppTheme theme() { return AppTheme::light(defaultThemeSeed); }

class VessaReactionViewTest : public test::ColumnStageTest {
 protected:
  // Shown in a scope of `tick`, at the size it asks for.
  ui::VessaReaction& show(PulseTick& tick, int stage) {
    auto* reaction = Gtk::make_managed<ui::VessaReaction>(stage, [] { return theme(); });
    // Keeps the view at its natural width. Stretched to the column, it would fail the 42 x 46
    // check in drawsLike().
    reaction->set_halign(Gtk::ALIGN_START);
    auto* scope = Gtk::make_managed<ui::PulseScope>(*reaction, tick);
    stage_->column.pack_start(*scope, Gtk::PACK_SHRINK);
    stage_->window.add(stage_->column);
    stage_->window.show_all();
    EXPECT_TRUE(pumpUntil([&] { return reaction->get_mapped() && reaction->get_allocated_width() > 1; }));
    return *reaction;
  }

  // The view's own pixels equal the painter's drawing of the same frame.
  static testing::AssertionResult drawsLike(ui::VessaReaction& reaction, const VessaPainter& expected) {
    const int width = reaction.get_allocated_width(), height = reaction.get_allocated_height();
    // Checked first, because the byte comparison means something only at the size the view is
    // meant to have.
    if (width != 42 || height != 46) return testing::AssertionFailure() << width << " x " << height;
    cairo_surface_t* drawn = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_surface_t* painted = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(drawn);
    gtk_widget_draw(GTK_WIDGET(reaction.gobj()), cr);
    cairo_destroy(cr);
    cr = cairo_create(painted);
    expected.paint(cr, width, height);
    cairo_destroy(cr);
    // Cairo asks for a flush before the pixel data of a surface is read directly.
    cairo_surface_flush(drawn);
    cairo_surface_flush(painted);
    // Compares every byte with no tolerance. Both surfaces share format and size and so the
    // stride: 42 px x 4 bytes = 168 per row, times 46 rows = 7728 bytes. The result is taken
    // before the surfaces and their data are destroyed.
    const bool same = std::memcmp(cairo_image_surface_get_data(drawn), cairo_image_surface_get_data(painted),
                                  static_cast<std::size_t>(cairo_image_surface_get_stride(drawn)) * height) == 0;
    cairo_surface_destroy(drawn);
    cairo_surface_destroy(painted);
    if (same) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the view drew another frame than stage " << expected.stage() << " at "
                                       << expected.t();
  }
};

TEST_F(VessaReactionViewTest, moves_on_its_scopes_pulse_through_a_twelve_second_cycle_while_mapped) {
  PulseTick tick;
  auto& reaction = show(tick, 3);
  // The one listener is the view itself, since nothing else was registered on this clock.
  ASSERT_EQ(tick.listenerCount(), 1u);
  const VessaPalette palette = VessaPalette::of(theme());
  EXPECT_EQ(reaction.painter(), VessaPainter(3, 0, palette));

  advance(milliseconds(4500));
  EXPECT_EQ(reaction.painter(), VessaPainter(3, 4.5, palette));
  EXPECT_TRUE(drawsLike(reaction, VessaPainter(3, 4.5, palette))) << "mid yawn";

  // A new stage does not restart the cycle. The clock goes on from 4.5 s to 4.5 + 7.8 = 12.3 s; a
  // restart would show 7.8 s below.
  reaction.setStage(6);
  advance(milliseconds(7800));
  EXPECT_EQ(reaction.painter(), VessaPainter(6, 0.3, palette)) << "12.3 s is 0.3 s into the next cycle";
  EXPECT_TRUE(drawsLike(reaction, VessaPainter(6, 0.3, palette)));

  // Hiding the window unmaps the view, and that must end its listening.
  stage_->window.hide();
  ASSERT_TRUE(pumpUntil([&] { return !reaction.get_mapped(); }));
  EXPECT_EQ(tick.listenerCount(), 0u) << "no listening while not shown";
}

TEST_F(VessaReactionViewTest, stands_still_at_the_cycle_start_when_animations_are_off) {
  PulseTick tick;
  // Something else keeps the clock running meanwhile.
  auto spinner = tick.listen([](std::int64_t) {});
  // Set back even when the test fails, for the tests after it.
  struct AnimationsOff {
    AnimationsOff() { Gtk::Settings::get_default()->property_gtk_enable_animations() = false; }
    ~AnimationsOff() { Gtk::Settings::get_default()->property_gtk_enable_animations() = true; }
  } animationsOff;
  // Shown only after the setting is off, so the view is mapped with animations already disabled.
  auto& reaction = show(tick, 6);
  EXPECT_EQ(tick.listenerCount(), 1u) << "only the other listener";
  advance(milliseconds(2500));
  // Shows that the clock really moved, so the unchanged pose below is not just the result of a
  // clock that stood still.
  ASSERT_EQ(tick.value(), 2500);
  const VessaPainter still(6, 0, VessaPalette::of(theme()));
  EXPECT_EQ(reaction.painter(), still);
  EXPECT_TRUE(drawsLike(reaction, still)) << "the pose of the stage, with only two Zs";
}

TEST_F(VessaReactionViewTest, stands_still_outside_any_pulse_scope) {
  // Packed straight into the column with no scope. It is a local object and not a managed one, so
  // it goes at the end of the test.
  ui::VessaReaction reaction(2, [] { return theme(); });
  reaction.set_halign(Gtk::ALIGN_START);
  stage_->column.pack_start(reaction, Gtk::PACK_SHRINK);
  stage_->window.add(stage_->column);
  stage_->window.show_all();
  ASSERT_TRUE(pumpUntil([&] { return reaction.get_mapped() && reaction.get_allocated_width() > 1; }));
  // Without a clock the time stays at 0, the start of the cycle.
  EXPECT_EQ(reaction.painter(), VessaPainter(2, 0, VessaPalette::of(theme())));
  EXPECT_TRUE(drawsLike(reaction, reaction.painter()));
}

}  // namespace
}  // namespace vessa
