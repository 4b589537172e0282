/*
 * Runs an overlay stack in a real window: panels are opened, then closed by a button, a key, a
 * barrier tap or their context going away, and the tests check the answer, the focus, the number
 * of routes and which host shows a snack bar. SetUp() builds the stack and the slot it takes bars
 * from, and the helpers search the widget tree under topPanel(). Answers, layout and drawing
 * arrive through the main loop, so a test acts and then pumps until the state it expects appears.
 * Widgets in a panel are looked up only after panelShown().
 */
#include "ui/kit/unified_overlay.h"

#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/label.h>
#include <gtkmm/stylecontext.h>
#include <gdk/gdkkeysyms.h>

#include <map>

#include "engine/messenger.h"
#include "state/kit/snack_bars.h"
#include "theme/theme_style_sheet.h"
#include "ui/kit/action_button.h"
#include "ui/kit/snack_bar_overlay.h"

#include "ui/gtk_test.h"

namespace vessa {
namespace {

// A window whose content is one button, under the window's overlay stack.
class UnifiedOverlayTest : public test::GtkTest {
 protected:
  // The order of the actions matters: the tests take the first button as quitting and the second
  // as staying. The last string of each action is the value its answer carries.
  static OverlayRequest quitRequest() {
    OverlayRequest request;
    request.title = "Quit Vessa Link?";
    request.description = "Closing the window quits Vessa Link and disconnects your devices.";
    request.checkboxLabel = "Remember my choice";
    request.actions = {{"Quit completely", ActionStyle::destructive, "quit"},
                       {"Keep running in the menu bar", ActionStyle::primary, "stay"}};
    return request;
  }

  void SetUp() override {
    GtkTest::SetUp();
    // The base may skip the test, which leaves every pointer here null. TearDown() still runs
    // then, so it checks overlay_ before using it.
    if (IsSkipped()) return;
    slot_ = std::make_unique<SnackBarSlot>();
    overlay_ = std::make_unique<ui::UnifiedOverlay>(*slot_, [] { return theme(); }, "OK");
    content_ = std::make_unique<Gtk::Button>("content");
    overlay_->add(*content_);
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(1280, 800);
    window_->add(*overlay_);
    window_->show_all();
    // Gives the focus a known place to return to once a panel closes.
    content_->grab_focus();
    ASSERT_TRUE(pumpUntil([&] { return overlay_->get_allocated_width() == 1280; }));
  }
  void TearDown() override {
    // Panels are closed while the overlay and its window still exist. The window then goes before
    // the overlay it contains, and the overlay before its content.
    if (overlay_) overlay_->closeAll();
    window_.reset();
    overlay_.reset();
    content_.reset();
  }
  static AppTheme theme() { return AppTheme::dark(0xFF2E7D32); }

  // The buttons of the top panel, in order.
  std::vector<ui::AppActionButton*> actionButtons() {
    // Searches breadth first, taking from the front and adding children at the back, so buttons
    // side by side keep their order. With no panel open the null pointer fails both casts and the
    // result is empty.
    std::vector<ui::AppActionButton*> found;
    std::vector<Gtk::Widget*> pending{overlay_->topPanel()};
    while (!pending.empty()) {
      auto* widget = pending.front();
      pending.erase(pending.begin());
      if (auto* button = dynamic_cast<ui::AppActionButton*>(widget)) found.push_back(button);
      if (auto* container = dynamic_cast<Gtk::Container*>(widget)) {
        for (auto* child : container->get_children()) pending.push_back(child);
      }
    }
    return found;
  }
  // Searches depth first and returns the first match, which is enough because a request has a
  // single checkbox label. Null means the panel has none.
  Gtk::CheckButton* checkbox() {
    std::vector<Gtk::Widget*> pending{overlay_->topPanel()};
    while (!pending.empty()) {
      auto* widget = pending.back();
      pending.pop_back();
      if (auto* check = dynamic_cast<Gtk::CheckButton*>(widget)) return check;
      if (auto* container = dynamic_cast<Gtk::Container*>(widget)) {
        for (auto* child : container->get_children()) pending.push_back(child);
      }
    }
    return nullptr;
  }
  // Hands the key straight to the window widget, whose key handling deals with the focus and the
  // panel, so the test doesn't depend on the window system giving the window keyboard focus.
  void key(guint keyval, GdkModifierType state = GdkModifierType(0)) {
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(window_->get_window()->gobj()));
    event->key.keyval = keyval;
    event->key.state = state;
    event->key.send_event = TRUE;
    gtk_widget_event(GTK_WIDGET(window_->gobj()), event);
    gdk_event_free(event);
  }
  // A width above 1 shows that the panel has been through a layout, not just been added to the
  // stack.
  bool panelShown() {
    return pumpUntil([&] { return overlay_->topPanel() != nullptr && overlay_->topPanel()->get_allocated_width() > 1; });
  }

  // slot_ comes first so that it is destroyed last, since the overlay is constructed with a
  // reference to it.
  std::unique_ptr<SnackBarSlot> slot_;
  std::unique_ptr<Gtk::Button> content_;
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  std::unique_ptr<Gtk::Window> window_;
};

TEST_F(UnifiedOverlayTest, the_chosen_action_and_the_checkbox_come_back_and_the_primary_action_has_the_focus) {
  ui::UnifiedOverlayContext context(*overlay_);
  auto answer = context.showOverlay(quitRequest()).start();
  ASSERT_TRUE(panelShown());
  auto buttons = actionButtons();
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_TRUE(buttons[1]->has_focus()) << "Return keeps running";
  auto* check = checkbox();
  ASSERT_NE(check, nullptr);
  EXPECT_FALSE(check->get_active());
  // Ticked before the click, because the click settles the answer that carries the checkbox state.
  check->set_active(true);
  buttons[0]->clicked();
  ASSERT_TRUE(pumpUntil([&] { return answer.isCompleted(); }));
  EXPECT_EQ(answer.value().value, "quit");
  EXPECT_TRUE(answer.value().checkboxTicked);
  EXPECT_EQ(overlay_->routeCount(), 0);
  EXPECT_TRUE(content_->has_focus()) << "the focus returns to where it was";
}

TEST_F(UnifiedOverlayTest, escape_closes_without_a_value_and_tab_stays_in_the_panel) {
  ui::UnifiedOverlayContext context(*overlay_);
  auto answer = context.showOverlay(quitRequest()).start();
  ASSERT_TRUE(panelShown());
  auto* panel = overlay_->topPanel();
  // An even round steps forward twice, and an odd one steps back (Shift+Tab arrives as
  // ISO_Left_Tab) and forward again. Six rounds make six steps forward on balance, more than the
  // checkbox and two buttons of the request, so the focus has to wrap inside the panel.
  for (int press = 0; press < 6; ++press) {
    key(press % 2 == 0 ? GDK_KEY_Tab : GDK_KEY_ISO_Left_Tab);
    key(GDK_KEY_Tab);
    auto* focus = window_->get_focus();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(focus->is_ancestor(*panel)) << "press " << press;
  }
  key(GDK_KEY_Escape);
  ASSERT_TRUE(pumpUntil([&] { return answer.isCompleted(); }));
  // No value tells a dismissal apart from a chosen action, which would give "quit" or "stay".
  EXPECT_EQ(answer.value().value, std::nullopt);
  EXPECT_FALSE(answer.value().checkboxTicked);
}

TEST_F(UnifiedOverlayTest, a_context_that_goes_answers_its_open_overlays_and_shows_no_more) {
  auto context = std::make_unique<ui::UnifiedOverlayContext>(*overlay_);
  auto answer = context->showOverlay(quitRequest()).start();
  ASSERT_TRUE(panelShown());
  context->unmount();
  ASSERT_TRUE(pumpUntil([&] { return answer.isCompleted(); }));
  EXPECT_EQ(answer.value().value, std::nullopt);
  EXPECT_EQ(overlay_->routeCount(), 0);
  // The context object is still alive after unmount(), so it can be asked again. The answer must
  // still complete, or a caller waiting for it would hang, but no route is opened.
  auto later = context->showOverlay(quitRequest()).start();
  ASSERT_TRUE(pumpUntil([&] { return later.isCompleted(); }));
  EXPECT_EQ(overlay_->routeCount(), 0);
}

TEST_F(UnifiedOverlayTest, the_dialog_panel_is_at_most_900_wide_and_keeps_16_from_each_side_on_a_narrow_window) {
  struct Case {
    int width, panelWidth;
  };
  // At 1280 the margins would allow 1280 - 32 = 1248, so the limit of 900 applies and the panel
  // starts at 190. At 740 the margins decide: 740 - 32 = 708, starting at 16.
  for (auto c : {Case{1280, 900}, Case{740, 708}}) {
    window_->resize(c.width, 800);
    ASSERT_TRUE(pumpUntil([&] { return overlay_->get_allocated_width() == c.width; })) << c.width;
    ui::OverlayOptions options;
    options.title = "Title";
    options.asDialog = true;
    auto closed = overlay_->show(options);
    auto* panel = overlay_->topPanel();
    ASSERT_TRUE(pumpUntil([&] { return panel->get_allocated_width() == c.panelWidth; }))
        << c.width << ": " << panel->get_allocated_width();
    int x = 0, y = 0;
    panel->translate_coordinates(*overlay_, 0, 0, x, y);
    EXPECT_EQ(x, (c.width - c.panelWidth) / 2);
    // Closed before the next width, so that topPanel() then gives the newly opened panel.
    overlay_->closeTop();
  }
}

TEST_F(UnifiedOverlayTest, a_bar_posted_under_an_open_sheet_shows_in_the_sheets_host_and_returns_on_close) {
  ui::OverlayOptions sheet;
  sheet.title = "Sheet";
  auto closed = overlay_->show(sheet);
  ASSERT_TRUE(panelShown());
  AppSnackBars::showError(*slot_, "Couldn't copy screenshot. Try again.");
  // Fetched while the sheet is open, as the topmost host changes when it closes.
  auto* sheetHost = overlay_->topSnackBarHost();
  ASSERT_TRUE(pumpUntil([&] { return sheetHost->shownBar() != nullptr; }));
  EXPECT_EQ(overlay_->windowSnackBarHost().shownBar(), nullptr) << "one bar, in the topmost host";
  overlay_->closeTop();
  ASSERT_TRUE(pumpUntil([&] { return overlay_->windowSnackBarHost().shownBar() != nullptr; }));
  // Read as soon as the bar appears, so a bar that faded in afresh would still be below 1.
  EXPECT_EQ(overlay_->windowSnackBarHost().visibility(), 1) << "moved at full visibility";
}

TEST_F(UnifiedOverlayTest, one_barrier_tap_closes_a_stack_of_sheets_but_not_the_dialog_beneath) {
  ui::OverlayOptions dialog;
  dialog.title = "Dialog";
  dialog.asDialog = true;
  auto underneath = overlay_->show(dialog).isCompleted();
  ui::OverlayOptions sheet;
  sheet.title = "Sheet";
  auto first = overlay_->show(sheet);
  auto second = overlay_->show(sheet);
  ASSERT_TRUE(panelShown());
  // A tap inside the top panel closes nothing.
  GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
  press->button.button = 1;
  press->button.window = GDK_WINDOW(g_object_ref(window_->get_window()->gobj()));
  gtk_widget_event(overlay_->topPanel()->gobj(), press);
  gdk_event_free(press);
  EXPECT_EQ(overlay_->routeCount(), 3);
  overlay_->tapBarrier();
  ASSERT_TRUE(pumpUntil([&] { return first.isCompleted() && second.isCompleted(); }));
  // Of the three routes the two sheets are gone and the dialog is left.
  EXPECT_EQ(overlay_->routeCount(), 1);
  EXPECT_FALSE(underneath);
}

TEST_F(UnifiedOverlayTest, copying_a_panel_without_an_image_clipboard_shows_the_error_bar_in_its_sheet) {
  engine::Engine engine;
  ui::OverlayOptions sheet;
  sheet.title = "Usage";
  // The key by which copyWidgetScreenshot() is told below which panel to capture.
  sheet.captureKey = "usage";
  auto closed = overlay_->show(sheet);
  ASSERT_TRUE(panelShown());
  auto copy = ui::copyWidgetScreenshot(*overlay_, "usage", engine.appMessenger(), "Screenshot copied.",
                                       "Couldn't copy screenshot. Try again.")
                  .start();
  // A failed copy completes too. The failure is seen in the slot, which holds the error text and
  // not the success text.
  ASSERT_TRUE(pumpUntil([&] { return copy.isCompleted(); }));
  ASSERT_NE(slot_->current(), nullptr);
  EXPECT_EQ(slot_->current()->kind, SnackBarKind::error);
  EXPECT_EQ(slot_->current()->message, "Couldn't copy screenshot. Try again.");
  auto* host = overlay_->topSnackBarHost();
  EXPECT_TRUE(pumpUntil([&] { return host->shownBar() != nullptr; }));
}

// The colour most pixels of the widget have, as the X server holds them.
Argb commonestPixel(Gtk::Widget& widget) {
  auto gdkWindow = widget.get_window();
  int x = 0, y = 0;
  widget.translate_coordinates(*widget.get_toplevel(), 0, 0, x, y);
  int width = widget.get_allocated_width(), height = widget.get_allocated_height();
  GdkPixbuf* pixels = gdk_pixbuf_get_from_window(widget.get_toplevel()->get_window()->gobj(), x, y, width, height);
  // 0 is fully transparent and can't equal an opaque colour, so a caller that polls simply tries
  // again.
  if (pixels == nullptr) return 0;
  std::map<Argb, int> counts;
  const guchar* data = gdk_pixbuf_read_pixels(pixels);
  int stride = gdk_pixbuf_get_rowstride(pixels), channels = gdk_pixbuf_get_n_channels(pixels);
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      // Rows may be padded, so a row starts at a multiple of the stride, not of width * channels.
      const guchar* p = data + row * stride + column * channels;
      // Packs red, green and blue under an opaque alpha: bytes 2E, 7D, 32 become 0xFF2E7D32.
      ++counts[0xFF000000u | Argb{p[0]} << 16 | Argb{p[1]} << 8 | p[2]];
    }
  }
  g_object_unref(pixels);
  return std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
}

TEST_F(UnifiedOverlayTest, a_dialog_is_painted_in_the_overlay_surface_of_the_theme) {
  auto css = Gtk::CssProvider::create();
  bool parsed = true;
  // Connected before the load, since parsing, and so any error signal, happens inside
  // load_from_data().
  css->signal_parsing_error().connect([&](const Glib::RefPtr<const Gtk::CssSection>&, const Glib::Error& error) {
    ADD_FAILURE() << error.what();
    parsed = false;
  });
  css->load_from_data(themeStyleSheet(theme()));
  ASSERT_TRUE(parsed);
  auto screen = window_->get_screen();
  // The provider styles every widget on the screen, not just this window, so it is removed again
  // at the end.
  Gtk::StyleContext::add_provider_for_screen(screen, css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  ui::UnifiedOverlayContext context(*overlay_);
  auto answer = context.showOverlay(quitRequest()).start();
  ASSERT_TRUE(panelShown());
  auto* panel = overlay_->topPanel();
  bool drawn = false;
  // Runs after the default drawing (the last argument) and returns false so that it doesn't stop
  // the signal.
  panel->signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>&) -> bool {
        drawn = true;
        return false;
      },
      true);
  panel->queue_draw();
  ASSERT_TRUE(pumpUntil([&] { return drawn; }));
  // GTK draws into a buffer that reaches the window only after the draw signal, so the pixels are
  // polled and not read once.
  EXPECT_TRUE(pumpUntil([&] { return commonestPixel(*panel) == AppTheme::overlaySurfaceColor(theme().colorScheme); }));
  overlay_->closeTop();
  ASSERT_TRUE(pumpUntil([&] { return answer.isCompleted(); }));
  Gtk::StyleContext::remove_provider_for_screen(screen, css);
}

}  // namespace
}  // namespace vessa
