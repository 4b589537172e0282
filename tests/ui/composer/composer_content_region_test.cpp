/*
 * Checks two wrappers around the content above a composer: one publishes the rectangle its content
 * fills, the other takes focus from the composer on a tap. The first test follows the shared
 * rectangle in the provider through a layout, a resize, a second region taking over and the
 * disposal of both. The second sends raw pointer events at a child that consumes the release
 * itself, and looks at the text field's focus and the child's click count.
 */
#include "ui/composer/composer_content_region.h"

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <vector>

#include "state/composer/composer_path_insert.h"
#include "ui/gtk_test.h"

namespace vessa {
namespace {

class ComposerContentRegionTest : public test::GtkTest {
 protected:
  // A window with a 100-pixel bar above `content`.
  std::unique_ptr<Gtk::Window> windowWith(Gtk::Widget& content) {
    auto window = std::make_unique<Gtk::Window>();
    window->set_default_size(640, 480);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    auto* bar = Gtk::make_managed<Gtk::Label>("bar");
    bar->set_size_request(-1, 100);
    column->pack_start(*bar, Gtk::PACK_SHRINK);
    column->pack_start(content, Gtk::PACK_EXPAND_WIDGET);
    window->add(*column);
    window->show_all();
    return window;
  }
  // Empty while no region owns the rectangle, which is the state before the first layout and after
  // the owner's disposal.
  std::optional<KitRect> rect() { return container_.read(composerContentRectProvider)->value(); }

  ProviderContainer container_;
};

TEST_F(ComposerContentRegionTest, the_region_reports_where_its_content_lies_and_the_newest_owns_it) {
  // Created with plain `new`, not as a managed widget, because the test deletes both regions
  // itself to choose the moment and order of disposal.
  auto* first = new ui::ComposerContentRegion(container_, *Gtk::make_managed<Gtk::Label>("timeline"));
  auto window = windowWith(*first);
  ASSERT_TRUE(pumpUntil([&] { return rect().has_value(); }));
  // Below the 100-pixel bar, 480 - 100 leaves a height of 380; after the resize to 600 it is 500.
  EXPECT_EQ(rect(), (KitRect{0, 100, 640, 380}));

  window->resize(640, 600);
  EXPECT_TRUE(pumpUntil([&] { return rect() == KitRect{0, 100, 640, 500}; })) << "a new layout reports again";

  auto* second = new ui::ComposerContentRegion(container_, *Gtk::make_managed<Gtk::Label>("ideas"));
  Gtk::Window other;
  other.set_default_size(300, 200);
  other.add(*second);
  other.show_all();
  // The second region lies in a window of its own without a bar, so its rectangle starts at 0, 0
  // and fills 300 by 200.
  ASSERT_TRUE(pumpUntil([&] { return rect() == KitRect{0, 0, 300, 200}; }));

  delete first;
  EXPECT_EQ(rect(), (KitRect{0, 0, 300, 200})) << "a former owner's disposal leaves the rectangle";
  delete second;
  EXPECT_FALSE(rect().has_value());
}

TEST_F(ComposerContentRegionTest, a_short_still_tap_beside_the_composer_takes_its_focus_and_the_child_still_gets_it) {
  struct Case {
    const char* name;
    guint button;
    double moveBy;
    Duration held;
    bool dismissed;
  };
  // Each later case departs from the short tap in one respect only: distance, duration or button.
  const std::vector<Case> cases = {
      {"short tap", GDK_BUTTON_PRIMARY, 0, milliseconds(100), true},
      {"drag of 18 pixels", GDK_BUTTON_PRIMARY, 18, milliseconds(100), false},
      {"long press", GDK_BUTTON_PRIMARY, 0, milliseconds(600), false},
      {"secondary button", GDK_BUTTON_SECONDARY, 0, milliseconds(100), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int clicks = 0;
    auto* row = Gtk::make_managed<Gtk::EventBox>();
    row->add(*Gtk::make_managed<Gtk::Label>("a turn of the chat"));
    row->signal_button_release_event().connect([&](GdkEventButton*) {
      ++clicks;
      // Returning true stops the release from travelling up to the area, which must recognise the
      // tap all the same.
      return true;
    });
    auto* area = Gtk::make_managed<ui::ComposerDismissArea>(*row);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    auto* field = Gtk::make_managed<Gtk::Entry>();
    column->pack_start(*area, Gtk::PACK_EXPAND_WIDGET);
    column->pack_start(*field, Gtk::PACK_SHRINK);
    Gtk::Window window;
    window.set_default_size(400, 300);
    window.add(*column);
    window.show_all();
    ASSERT_TRUE(pumpUntil([&] { return row->get_mapped(); }));
    field->grab_focus();
    // Without focus in the field to begin with, the dismissal check would pass for nothing.
    ASSERT_TRUE(field->is_focus());

    GdkWindow* target = row->get_window()->gobj();
    const double x = 40, y = 40;
    // An event's state names the buttons already down before it, so the press is sent with 0 and
    // the motion and release with this mask.
    const guint held = c.button == GDK_BUTTON_PRIMARY ? GDK_BUTTON1_MASK : GDK_BUTTON3_MASK;
    sendPointerWithState(target, gdk_window_get_display(target), GDK_BUTTON_PRESS, x, y, c.button, 0, 1000);
    // This sets how long the press lasts. The event times 1000 to 1100 are the same in every case,
    // the long press included.
    advance(c.held);
    if (c.moveBy > 0) {
      sendPointerWithState(target, gdk_window_get_display(target), GDK_MOTION_NOTIFY, x + c.moveBy, y, c.button, held,
                           1050);
    }
    sendPointerWithState(target, gdk_window_get_display(target), GDK_BUTTON_RELEASE, x + c.moveBy, y, c.button, held,
                         1100);
    // Three of the cases expect nothing to happen, so there is no condition to wait for; the loop
    // just runs for 50 ms.
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(!field->is_focus(), c.dismissed);
    if (c.button == GDK_BUTTON_PRIMARY && c.moveBy == 0) EXPECT_EQ(clicks, 1) << "the child's own click still happened";
    window.remove();
  }
}

}  // namespace
}  // namespace vessa
