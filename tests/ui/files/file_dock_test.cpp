/*
 * Drives the file dock in a real window and checks what a user could reach: pointer, keyboard,
 * accessibility tree and painted pixels. A test calls show(), presents or toggles an instance
 * through the notifier, and waits for the folder's listing and then for the animations before it
 * probes. Checks compare the dock's widgets with the provider's state, since an instance being
 * dismissed stays presented there until its fade ends. Parking keeps an instance and its browser;
 * closing removes both. Pointer checks go through the window system's own lookup, so input shapes
 * and stacking count as they do in use.
 */
#include "ui/files/file_dock.h"

#include <atk/atk.h>
#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "state/composer/composer_path_insert.h"
#include "state/files/file_dock.h"
#include "state/kit/overlays/snack_bars.h"
#include "ui/composer/composer_content_region.h"
#include "ui/composer/pinned_paths_row.h"
#include "ui/files/dock_chrome.h"
#include "ui/files/file_preview_view.h"
#include "ui/files/level_list.h"
#include "ui/files/project_files_pane.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/gtk_test.h"
#include "ui/private_gdk_display.h"
#include "local_files_test.h"

namespace vessa {
namespace {

// A plain function, so it can be handed over wherever a theme callback is wanted and has no
// lifetime to look after.
AppTheme lightTheme() { return AppTheme::light(defaultThemeSeed); }

// Every accessible name under `object`, as an assistive tool walks the tree.
void collectNames(AtkObject* object, std::set<std::string>& names) {
  // ATK gives null for an object without a name; null and empty names are both left out, but the
  // children are still visited.
  if (const char* name = atk_object_get_name(object); name != nullptr && *name != '\0') names.insert(name);
  const int count = atk_object_get_n_accessible_children(object);
  for (int i = 0; i < count; ++i) {
    // The call returns a new reference, which is released below once the child's subtree has been
    // walked.
    AtkObject* child = atk_object_ref_accessible_child(object, i);
    if (child == nullptr) continue;
    collectNames(child, names);
    g_object_unref(child);
  }
}

// The dock over a stand-in frame (a button filling the window) in a window
// of 600 by 600, over the real providers, this computer's folders and, when
// asked for, a composer region of 120 px at the bottom that reports its
// rectangle as a chat's does. The window is on a display of the suite's own:
// the tests move the pointer, which other tests' windows would take.
class FileDockViewTest : public test::LocalFilesTest {
 public:
  // One display serves the whole suite. Without a usable GTK display it stays null, and show()
  // then leaves the window where it is.
  static void SetUpTestSuite() {
    if (!GtkTest::displayReady()) return;
    display_ = std::make_unique<test::PrivateGdkDisplay>();
  }
  // The pointer is static, so without this the display would stay open until the program ends.
  static void TearDownTestSuite() { display_.reset(); }

 protected:
  void SetUp() override {
    LocalFilesTest::SetUp();
    // A skip in the base class returns from its set-up alone, so it has to be checked here before
    // files are written.
    if (IsSkipped()) return;
    write("a/alpha.txt", "hello from alpha\n");
    write("b/beta.txt", "hello from beta\n");
  }

  void TearDown() override {
    // The overlay's snack bar host goes before the container holding its slot.
    window_.reset();
    // The panes in the window were made with this overlay, so it outlives the window; it still
    // goes before the base class tears down the rest.
    overlay_.reset();
    LocalFilesTest::TearDown();
  }

  std::string folder(const std::string& name) { return (files() / name).string(); }

  // With `withRow`, the composer's row of folders stands below its region,
  // as a chat's does, and takes the bar of an instance beside chat.
  void show(bool withComposer, bool withRow = false) {
    window_ = std::make_unique<Gtk::Window>();
    // The window moves to the suite's display before it is shown, so it is realized there from the
    // start.
    if (display_ != nullptr && display_->display() != nullptr) display_->take(*window_);
    window_->set_default_size(600, 600);
    auto* layers = Gtk::make_managed<Gtk::Overlay>();
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    frameButton_ = Gtk::make_managed<Gtk::Button>("frame");
    // The button takes whatever height the composer and the row leave, so a point near the top of
    // the window lies on it.
    column->pack_start(*frameButton_, Gtk::PACK_EXPAND_WIDGET);
    if (withComposer) {
      composerField_ = Gtk::make_managed<Gtk::Label>("composer");
      composerField_->set_size_request(-1, 120);
      composer_ = Gtk::make_managed<ui::ComposerContentRegion>(*container_, *composerField_);
      column->pack_start(*composer_, Gtk::PACK_SHRINK);
    }
    if (withRow) {
      pinsRow_ = Gtk::make_managed<ui::PinnedPathsRow>(*container_, "a", std::string("agent"), std::string("s1"),
                                                       ui::PinnedPathsRowActions{}, lightTheme, L10nContext());
      column->pack_start(*pinsRow_, Gtk::PACK_SHRINK);
    }
    layers->add(*column);
    // The overlay, the panes and the dock share this one slot, so a message raised by one of them
    // can be shown by the dock's host.
    auto& snackBars = *container_->read(snackBarSlotProvider);
    ui::FileDock::Options options;
    options.theme = lightTheme;
    // Has to exist before the next statement, which dereferences it for the content factory.
    overlay_ = std::make_unique<ui::UnifiedOverlay>(snackBars, lightTheme, "OK");
    options.content = ui::ProjectFilesPane::factory({*container_, lightTheme, L10nContext(), snackBars, *overlay_});
    options.dismissLabel = "OK";
    dock_ = Gtk::make_managed<ui::FileDock>(*container_, snackBars, std::move(options));
    layers->add_overlay(*dock_);
    // The dock lies over the whole window. With pass-through, the parts of it where nothing is
    // shown let the pointer reach the frame below.
    layers->set_overlay_pass_through(*dock_, true);
    window_->add(*layers);
    window_->show_all();
    ASSERT_TRUE(pumpUntil([&] { return frameButton_->get_allocated_height() > 1; }));
    if (withComposer) {
      // Beside chat, an instance takes its place from this rectangle, so a test must not start
      // before the region has reported it.
      ASSERT_TRUE(pumpUntil([&] { return container_->read(composerContentRectProvider)->value().has_value(); }));
    }
  }

  std::shared_ptr<FileDockNotifier> notifier() { return container_->read(fileDockProvider.notifier()); }
  // One name serves as project id, pin context and folder: "a" points at the folder holding
  // alpha.txt. The geometry is a sheet unless told otherwise.
  FileDockRequest request(const std::string& name, FileDockGeometry geometry = FileDockGeometry::sheet) {
    FileDockRequest request;
    request.geometry = geometry;
    request.hostId = "local";
    request.pinContext = FilePinContext{name};
    request.projectId = name;
    request.rootPath = folder(name);
    return request;
  }
  // Requires that the dock still has a view for the instance, because the pointer is dereferenced.
  // Tests that expect it to be gone ask the dock directly and compare with null.
  ui::FileDockInstanceView& view(const FileDockInstance& instance) { return *dock_->instanceView(instance.serial); }
  // The listing shows the folder's entries.
  ui::ProjectFilesPane& pane(const FileDockInstance& instance) {
    // The cast is to a reference, so other content would throw std::bad_cast and not yield a null
    // pane.
    return dynamic_cast<ui::ProjectFilesPane&>(view(instance).content());
  }
  // Doubles as the sign that a folder has loaded, since the listing is filled in later than the
  // instance is presented.
  bool listed(const FileDockInstance& instance, const std::string& name) {
    for (const auto& entry : pane(instance).list().view().entries) {
      if (entry.name == name) return true;
    }
    return false;
  }
  std::set<std::string> accessibleNames() {
    std::set<std::string> names;
    collectNames(window_->get_accessible()->gobj(), names);
    return names;
  }
  // The widget whose window the window system gives the pointer at (x, y)
  // of the window: GDK's own search through input shapes and pass-through.
  Gtk::Widget* takesPointerAt(int x, int y) {
    // Null means that no window of this program lies under the point, or that the one there has no
    // widget. Otherwise GTK 3 keeps the owning widget as the GDK window's user data.
    int atX = 0, atY = 0;
    GdkWindow* at = windowAt(x, y, atX, atY);
    if (at == nullptr) return nullptr;
    gpointer owner = nullptr;
    gdk_window_get_user_data(at, &owner);
    return owner == nullptr ? nullptr : Glib::wrap(GTK_WIDGET(owner));
  }
  // A primary click at (x, y) of the window, delivered where the window
  // system delivers it.
  void clickAt(int x, int y) {
    // The target is looked up afresh, and the events carry coordinates relative to the window
    // found, not to the toplevel.
    int atX = 0, atY = 0;
    GdkWindow* at = windowAt(x, y, atX, atY);
    ASSERT_NE(at, nullptr);
    sendPointer(at, GDK_BUTTON_PRESS, atX, atY);
    sendPointer(at, GDK_BUTTON_RELEASE, atX, atY);
  }
  // Turns window coordinates into root ones, moves the real pointer there and asks which window is
  // under it. atX and atY receive the position inside that window.
  GdkWindow* windowAt(int x, int y, int& atX, int& atY) {
    GdkWindow* toplevel = window_->get_window()->gobj();
    GdkDisplay* display = gdk_window_get_display(toplevel);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int rootX = 0, rootY = 0;
    gdk_window_get_root_coords(toplevel, x, y, &rootX, &rootY);
    gdk_device_warp(pointer, gdk_window_get_screen(toplevel), rootX, rootY);
    // The warp is only a request to the display server; syncing makes sure it has been handled
    // before the position is queried.
    gdk_display_sync(display);
    return gdk_device_get_window_at_position(pointer, &atX, &atY);
  }
  // Accepts null, as takesPointerAt() may return it, and counts the ancestor itself as inside.
  bool inside(Gtk::Widget* widget, Gtk::Widget& ancestor) {
    return widget != nullptr && (widget == &ancestor || widget->is_ancestor(ancestor));
  }

  Gtk::Button* frameButton_ = nullptr;
  Gtk::Label* composerField_ = nullptr;
  ui::ComposerContentRegion* composer_ = nullptr;
  ui::PinnedPathsRow* pinsRow_ = nullptr;
  ui::FileDock* dock_ = nullptr;
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  static inline std::unique_ptr<test::PrivateGdkDisplay> display_;
};

TEST_F(FileDockViewTest, a_parked_instance_leaves_the_tree_and_takes_no_pointer_focus_or_accessibility) {
  show(false);
  const auto a = notifier()->present(RootOrigin{"a"}, request("a"));
  ASSERT_TRUE(settle([&] { return listed(a, "alpha.txt"); }));
  // Opacity and movement are both awaited, because a point computed during the animation could
  // miss the panel's final place.
  ASSERT_TRUE(afterAnimations([&] { return view(a).get_opacity() == 1 && !view(a).chrome().moving(); }));
  auto& chrome = view(a).chrome();
  EXPECT_EQ(chrome.presentation(), DockChromePresentation::windowed);
  EXPECT_TRUE(accessibleNames().contains("alpha.txt"));
  const auto box = chrome.frame().box;
  // Kept for the end of the test, where the same point must belong to the frame again.
  const int insideX = int(box.x + box.width / 2), insideY = int(box.y + box.height / 2);
  EXPECT_TRUE(inside(takesPointerAt(insideX, insideY), chrome.panel())) << "the sheet takes the pointer";
  EXPECT_TRUE(inside(takesPointerAt(5, 5), chrome.barrier())) << "its barrier too, outside it";

  // Presenting a second root takes the first one's place without closing it, so both have a view
  // from here on.
  const auto b = notifier()->present(RootOrigin{"b"}, request("b"));
  ASSERT_TRUE(settle([&] { return listed(b, "beta.txt"); }));
  ASSERT_TRUE(afterAnimations([&] { return view(b).get_opacity() == 1; }));
  auto& parked = view(a);
  EXPECT_EQ(parked.get_parent(), nullptr);
  EXPECT_FALSE(parked.get_mapped());
  EXPECT_EQ(dock_->shownViews(), std::vector<ui::FileDockInstanceView*>{&view(b)});
  const auto names = accessibleNames();
  EXPECT_FALSE(names.contains("alpha.txt")) << "the parked browser is out of the accessibility tree";
  EXPECT_TRUE(names.contains("beta.txt"));
  // The parked pane can still be asked for its rows: it is out of the widget tree but not
  // destroyed.
  auto* parkedRow = pane(a).list().rowAt(0);
  ASSERT_NE(parkedRow, nullptr);
  // Focus needs a toplevel, which a parked row lacks, so grabbing it must have no effect.
  parkedRow->grab_focus();
  EXPECT_FALSE(parkedRow->has_focus());
  // Twenty steps give Tab room to go round the visible sheet and come upon a parked widget if one
  // were still linked in.
  for (int step = 0; step < 20; ++step) {
    window_->child_focus(Gtk::DIR_TAB_FORWARD);
    auto* focused = window_->get_focus();
    EXPECT_FALSE(focused != nullptr && inside(focused, parked)) << "Tab never reaches the parked browser";
  }

  // The barrier parks the presented one after its fade; then the frame
  // takes the pointer everywhere.
  tapWidget(view(b).chrome().barrier());
  // The view leaves in two stages. It is insensitive at once, while the state still names "b" as
  // presented until the fade is over.
  EXPECT_TRUE(view(b).exiting());
  EXPECT_FALSE(view(b).is_sensitive()) << "fading out, it takes no pointer";
  EXPECT_EQ(container_->read(fileDockProvider)->presented, FileDockOrigin(RootOrigin{"b"}));
  ASSERT_TRUE(afterAnimations([&] { return !container_->read(fileDockProvider)->presented; }));
  EXPECT_TRUE(dock_->shownViews().empty());
  // The pointer regions may follow the state a little later, so the first probe is retried; the
  // second can then be made directly.
  ASSERT_TRUE(pumpUntil([&] { return takesPointerAt(insideX, insideY) == frameButton_; }));
  EXPECT_EQ(takesPointerAt(5, 5), frameButton_);
  EXPECT_EQ(container_->read(fileDockProvider)->instances.size(), 2u) << "parked, not closed";
}

// A sheet is modal for the keyboard too: presented, it takes the focus to
// its bottom row, Tab and Shift+Tab go round inside it and never reach the
// frame behind its barrier, and parked it gives the focus back.
TEST_F(FileDockViewTest, a_presented_sheet_holds_the_keyboard_and_gives_it_back_when_parked) {
  show(false);
  // A widget's has_focus() is true only in a toplevel that has the keyboard, so the window gets it
  // before the button does.
  giveKeyboardFocus(*window_);
  frameButton_->grab_focus();
  const auto a = notifier()->present(RootOrigin{"a"}, request("a"));
  ASSERT_TRUE(settle([&] { return listed(a, "alpha.txt"); }));
  ASSERT_TRUE(afterAnimations([&] { return view(a).get_opacity() == 1 && !view(a).chrome().moving(); }));
  auto* bottom = pane(a).list().rowAt(0);
  ASSERT_NE(bottom, nullptr);
  // Either the row or something inside it may hold the focus, depending on which part of the row
  // accepts it.
  ASSERT_TRUE(pumpUntil([&] { return window_->get_focus() == bottom || (window_->get_focus() != nullptr &&
                                                                          window_->get_focus()->is_ancestor(*bottom)); }))
      << "the sheet's bottom row did not take the keyboard";
  // With Shift held, the Tab key arrives as ISO_Left_Tab, so the backward round sends that key
  // together with the Shift mask.
  for (const guint key : {GDK_KEY_Tab, GDK_KEY_ISO_Left_Tab}) {
    std::set<Gtk::Widget*> visited;
    for (int step = 0; step < 30; ++step) {
      sendKey(*window_, key, key == GDK_KEY_ISO_Left_Tab ? GDK_SHIFT_MASK : GdkModifierType(0));
      auto* focus = window_->get_focus();
      // Checked after each key, so a failure tells at which step the focus got out.
      ASSERT_TRUE(focus != nullptr && inside(focus, view(a))) << "step " << step << " left the sheet";
      EXPECT_NE(std::string(focus->get_accessible()->get_name()), "")
          << "a nameless stop: " << G_OBJECT_TYPE_NAME(focus->gobj()) << " " << focus->get_name();
      visited.insert(focus);
    }
    // Focus that stayed stuck on one widget would pass the checks above with a single stop; more
    // than two distinct stops rule that out.
    EXPECT_GT(visited.size(), 2u) << "Tab went round the sheet's rows and bar";
  }
  tapWidget(view(a).chrome().barrier());
  ASSERT_TRUE(afterAnimations([&] { return !container_->read(fileDockProvider)->presented; }));
  // The focus returns to the button that held it before the sheet was presented, not merely to
  // somewhere in the window.
  EXPECT_TRUE(pumpUntil([&] { return frameButton_->has_focus(); })) << "the keyboard did not come back";
}

// The sheet's own rows and bar buttons take the pointer, not the panel
// that holds them: a click on a row opens it.
TEST_F(FileDockViewTest, the_pointer_over_a_sheet_reaches_its_rows_and_bar_buttons) {
  show(false);
  const auto a = notifier()->present(RootOrigin{"a"}, request("a"));
  ASSERT_TRUE(settle([&] { return listed(a, "alpha.txt"); }));
  ASSERT_TRUE(afterAnimations([&] { return view(a).get_opacity() == 1 && !view(a).chrome().moving(); }));
  // The row and the bar's buttons, each under the pointer at its middle.
  std::vector<Gtk::Widget*> targets{pane(a).list().rowAt(0)};
  for (auto* button : pane(a).barButtons()) targets.push_back(button);
  // With the row alone in the list the loop would prove nothing about the bar.
  ASSERT_GT(targets.size(), 1u);
  for (auto* target : targets) {
    ASSERT_NE(target, nullptr);
    int x = 0, y = 0;
    // The target's middle is translated to window coordinates, which is what takesPointerAt()
    // expects.
    ASSERT_TRUE(target->translate_coordinates(*window_, target->get_allocated_width() / 2,
                                              target->get_allocated_height() / 2, x, y));
    EXPECT_TRUE(inside(takesPointerAt(x, y), *target))
        << target->get_accessible()->get_name() << " at " << x << "," << y << " does not take the pointer";
  }
}

// Parked and presented again, the sheet takes the pointer as it did: its
// barrier beside it, its rows inside.
TEST_F(FileDockViewTest, a_sheet_presented_again_takes_the_pointer_as_before) {
  show(false);
  // The same origin is presented in both rounds. The first makes the instance, the second brings
  // back the one that the first parked.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first" : "presented again");
    const auto a = notifier()->present(RootOrigin{"a"}, request("a"));
    ASSERT_TRUE(settle([&] { return listed(a, "alpha.txt"); }));
    ASSERT_TRUE(afterAnimations([&] { return view(a).get_opacity() == 1 && !view(a).chrome().moving(); }));
    EXPECT_TRUE(inside(takesPointerAt(5, 5), view(a).chrome().barrier())) << "the barrier beside it";
    auto* row = pane(a).list().rowAt(0);
    ASSERT_NE(row, nullptr);
    int x = 0, y = 0;
    ASSERT_TRUE(row->translate_coordinates(*window_, row->get_allocated_width() / 2, row->get_allocated_height() / 2, x, y));
    EXPECT_TRUE(inside(takesPointerAt(x, y), *row));
    tapWidget(view(a).chrome().barrier());
    // The round ends only when the state says nothing is presented; starting the next one during
    // the fade would test something else.
    ASSERT_TRUE(afterAnimations([&] { return !container_->read(fileDockProvider)->presented; }));
  }
}

// A file opened in the sheet takes the folder's place and is drawn: its
// text's pixels are darker than the surface they lie on.
TEST_F(FileDockViewTest, a_file_opened_in_a_sheet_shows_its_text) {
  show(false);
  const auto a = notifier()->present(RootOrigin{"a"}, request("a"));
  ASSERT_TRUE(settle([&] { return listed(a, "alpha.txt"); }));
  ASSERT_TRUE(afterAnimations([&] { return view(a).get_opacity() == 1 && !view(a).chrome().moving(); }));
  // Opened through the controller from a path, so this test does not depend on a click reaching
  // the row.
  pane(a).controller().openFile(ProjectFilesPaneState::syntheticEntry(folder("a") + "/alpha.txt"));
  Gtk::TextView* text = nullptr;
  ASSERT_TRUE(settle([&] {
    // Looked up again on each try, because the preview and its text view come into being while the
    // file loads.
    text = pane(a).preview() != nullptr ? pane(a).preview()->textView() : nullptr;
    return text != nullptr && text->get_mapped() && text->get_buffer()->get_text() == "hello from alpha\n";
  }));
  // Mapped comes before the first layout: the pixels are read once it has a size.
  ASSERT_TRUE(afterAnimations([&] {
    return !view(a).chrome().moving() && text->get_allocated_width() > 10 && text->get_allocated_height() > 10;
  }));
  EXPECT_FALSE(pane(a).list().get_mapped()) << "the file takes the folder's place";
  int x = 0, y = 0;
  ASSERT_TRUE(text->translate_coordinates(*window_, 0, 0, x, y));
  // A patch of at most 200 by 24 px from the text's top left corner is enough, as the file's one
  // line starts there.
  const int width = std::min(text->get_allocated_width(), 200), height = std::min(text->get_allocated_height(), 24);
  ASSERT_GT(width, 10);
  ASSERT_GT(height, 10);
  EXPECT_TRUE(pumpUntil([&] {
    // Reads what the window really shows. No picture yet counts as a failed try, and pumpUntil()
    // comes back later.
    GdkPixbuf* shown = gdk_pixbuf_get_from_window(window_->get_window()->gobj(), x, y, width, height);
    if (shown == nullptr) return false;
    const int stride = gdk_pixbuf_get_rowstride(shown), channels = gdk_pixbuf_get_n_channels(shown);
    const guchar* pixels = gdk_pixbuf_get_pixels(shown);
    // Brightness is the sum of three channels, from 0 to 765. Both extremes start at the opposite
    // end, so the first pixel sets them.
    int darkest = 255 * 3, lightest = 0;
    for (int row = 0; row < height; ++row) {
      for (int column = 0; column < width; ++column) {
        // Rows are addressed by the stride, which may be larger than width times channels because
        // of padding.
        const guchar* p = pixels + row * stride + column * channels;
        const int sum = p[0] + p[1] + p[2];
        darkest = std::min(darkest, sum);
        lightest = std::max(lightest, sum);
      }
    }
    g_object_unref(shown);
    // An evenly coloured patch gives 0. White at 765 against glyph pixels at 150 gives 615, well
    // over the limit; faint antialiasing alone would not reach it.
    return lightest - darkest > 300;
  })) << "the preview's text is painted";
}

TEST_F(FileDockViewTest, beside_chat_lies_over_the_composer_and_lets_the_pointer_through_elsewhere) {
  show(true);
  // The request carries the default sheet geometry, yet the instance from a pin comes up beside
  // chat, as the presentation check below confirms.
  const auto pin = notifier()->toggle(PinOrigin{"pin-1", "a"}, request("a"));
  ASSERT_TRUE(settle([&] { return listed(pin, "alpha.txt"); }));
  ASSERT_TRUE(afterAnimations([&] { return !view(pin).chrome().moving(); }));
  const auto rect = *container_->read(composerContentRectProvider)->value();
  auto& panel = view(pin).chrome().panel();
  int x = 0, y = 0;
  ASSERT_TRUE(panel.translate_coordinates(*window_, 0, 0, x, y));
  // One pixel of tolerance allows for the rounding between the reported rectangle and whole-pixel
  // allocations.
  EXPECT_NEAR(x, rect.x, 1);
  EXPECT_NEAR(y, rect.y, 1);
  EXPECT_NEAR(panel.get_allocated_width(), rect.width, 1);
  EXPECT_NEAR(panel.get_allocated_height(), rect.height, 1);
  EXPECT_EQ(view(pin).chrome().presentation(), DockChromePresentation::besideChat);

  EXPECT_TRUE(inside(takesPointerAt(int(rect.x + rect.width / 2), int(rect.y + rect.height / 2)), panel));
  // The composer fills the bottom 120 px of 600, from y = 480 down, so y = 100 is well outside the
  // panel.
  EXPECT_EQ(takesPointerAt(300, 100), frameButton_) << "no barrier beside chat";

  // The same instance as a sheet: the bar slot lets go and a barrier comes.
  view(pin).toggleGeometry();
  ASSERT_TRUE(settle([&] { return view(pin).chrome().presentation() == DockChromePresentation::windowed; }));
  ASSERT_TRUE(afterAnimations([&] { return !view(pin).chrome().moving(); }));
  // This corner belongs to the barrier now, though the instance and its browser are the same as
  // before.
  EXPECT_TRUE(inside(takesPointerAt(5, 5), view(pin).chrome().barrier()));
}

// Beside chat, the browser's bar stands in the composer's row: its buttons
// take the pointer there, and a click on Minimize parks the browser.
TEST_F(FileDockViewTest, beside_chat_the_bar_in_the_composers_row_takes_clicks_and_minimize_parks) {
  show(true, true);
  const auto pin = notifier()->toggle(PinOrigin{"pin-1", "a"}, request("a"));
  ASSERT_TRUE(settle([&] { return listed(pin, "alpha.txt"); }));
  ASSERT_TRUE(afterAnimations([&] { return !view(pin).chrome().moving() && view(pin).get_opacity() == 1; }));
  Gtk::Widget* minimize = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    for (auto* button : pane(pin).barButtons()) {
      // The tooltip alone is not enough: the button must be mapped and lie under the pins row,
      // which shows that the bar has moved there.
      if (button->get_tooltip_text() == "Minimize" && button->get_mapped() && button->is_ancestor(*pinsRow_)) {
        minimize = button;
      }
    }
    return minimize != nullptr;
  })) << "the bar is not in the composer's row";
  int x = 0, y = 0;
  ASSERT_TRUE(minimize->translate_coordinates(*window_, minimize->get_allocated_width() / 2,
                                              minimize->get_allocated_height() / 2, x, y));
  EXPECT_TRUE(inside(takesPointerAt(x, y), *minimize)) << "Minimize at " << x << "," << y << " does not take the pointer";
  // Sent to the point and not to the button, so a widget lying on top would get the click and the
  // wait below would fail.
  clickAt(x, y);
  ASSERT_TRUE(afterAnimations([&] { return !container_->read(fileDockProvider)->presented; }));
  // The instance can still be found by its origin, so Minimize parked it and did not close it.
  EXPECT_EQ(container_->read(fileDockProvider)->find(PinOrigin{"pin-1", "a"})->phase, FileDockPhase::parked);
}

TEST_F(FileDockViewTest, beside_chat_without_a_composer_parks_itself_after_the_frame_and_says_why_it_cannot_switch) {
  show(false);
  const auto pin = notifier()->toggle(PinOrigin{"pin-1", "a"}, request("a"));
  // Read straight after the toggle, before the main loop runs again: with no composer rectangle
  // the view starts hidden and marked for parking.
  EXPECT_TRUE(view(pin).look().hidden);
  EXPECT_TRUE(view(pin).look().parkAfterFrameUnlessComposer);
  ASSERT_TRUE(settle([&] { return !container_->read(fileDockProvider)->presented; }));
  EXPECT_EQ(container_->read(fileDockProvider)->find(PinOrigin{"pin-1", "a"})->phase, FileDockPhase::parked);
  EXPECT_TRUE(dock_->shownViews().empty());

  const auto root = notifier()->present(RootOrigin{"a"}, request("a"));
  ASSERT_TRUE(settle([&] { return listed(root, "alpha.txt"); }));
  // The switch is refused for want of a composer; the reason comes as a snack bar and the geometry
  // checked below is still the sheet's.
  view(root).toggleGeometry();
  ASSERT_TRUE(settle([&] { return container_->read(snackBarSlotProvider)->current() != nullptr; }));
  EXPECT_EQ(container_->read(snackBarSlotProvider)->current()->message, "Open a session to show the file beside chat.");
  EXPECT_EQ(container_->read(fileDockProvider)->find(RootOrigin{"a"})->geometry, FileDockGeometry::sheet);
  EXPECT_NE(dock_->snackBarHost(), nullptr) << "bars show above the presented browser";
}

TEST_F(FileDockViewTest, a_root_sheet_goes_full_screen_and_stores_it_then_closes_after_its_fade) {
  show(false);
  const auto root = notifier()->present(RootOrigin{"a"}, request("a"));
  ASSERT_TRUE(settle([&] { return listed(root, "alpha.txt"); }));
  view(root).toggleFullscreen(pane(root).controller().state().currentSeed());
  // The view changes at once, while the stored setting for "a" follows later and is therefore
  // awaited.
  EXPECT_TRUE(view(root).fullscreen());
  ASSERT_TRUE(settle([&] { return container_->read(localFileBrowserPresentationProvider("a"))->fullscreen; }));
  ASSERT_TRUE(afterAnimations([&] { return !view(root).chrome().moving(); }));
  // The box equals the whole 600 by 600 window, so no barrier is left beside the panel and the
  // corner at (5, 5) belongs to the pane.
  EXPECT_EQ(view(root).chrome().frame().box, (KitRect{0, 0, 600, 600}));
  EXPECT_TRUE(inside(takesPointerAt(5, 5), view(root).chrome().panel())) << "full screen, the pane is everywhere";

  view(root).leave(true);
  // Unlike a tap on the barrier, this empties the list of instances, and the view goes with it.
  ASSERT_TRUE(afterAnimations([&] { return container_->read(fileDockProvider)->instances.empty(); }));
  EXPECT_EQ(dock_->instanceView(root.serial), nullptr);
  EXPECT_FALSE(dock_->get_visible()) << "an empty dock shows nothing";
}

}  // namespace
}  // namespace vessa
