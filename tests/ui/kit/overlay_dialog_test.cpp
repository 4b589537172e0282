/*
 * Shows overlay requests as GTK dialogs through DialogOverlayContext and follows each one from the
 * request to its answer. A test starts showOverlay, pumps the main loop until a toplevel with the
 * request's title turns up, ends it by a button, a delete-event response or the loss of the
 * context, then pumps until the answer completes. An action's place in the request is its response
 * id in the dialog. The last test also reads the shown window's pixels to compare its background
 * with the theme.
 */
#include "ui/kit/overlay_dialog.h"

#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/dialog.h>
#include <gtkmm/stylecontext.h>

#include <map>

#include "theme/theme_style_sheet.h"

#include "ui/gtk_test.h"

namespace vessa {
namespace {

class OverlayDialogTest : public test::GtkTest {
 protected:
  static OverlayRequest quitRequest() {
    OverlayRequest request;
    request.title = "Quit Vessa Link?";
    request.description = "Closing the window quits Vessa Link and disconnects your devices.";
    request.checkboxLabel = "Remember my choice";
    // The order counts: the tests fetch the widget for response 0 to quit and for response 1 to
    // stay, so swapping the two entries would swap what they press.
    request.actions = {{"Quit completely", ActionStyle::destructive, "quit"},
                       {"Keep running in the menu bar", ActionStyle::primary, "stay"}};
    return request;
  }

  // Null when the wait runs out, and also when the toplevel with that title is no Gtk::Dialog, so
  // callers assert on the result before they use it.
  Gtk::Dialog* waitForDialog(const std::string& title) {
    Gtk::Window* found = nullptr;
    pumpUntil([&] { return (found = toplevelTitled(title)) != nullptr; });
    return dynamic_cast<Gtk::Dialog*>(found);
  }

  static Gtk::CheckButton* checkboxOf(Gtk::Dialog& dialog) {
    // Looks at the direct children of the content area only; a checkbox put inside another box
    // there would not be found.
    for (auto* child : dialog.get_content_area()->get_children()) {
      if (auto* check = dynamic_cast<Gtk::CheckButton*>(child)) return check;
    }
    return nullptr;
  }

  void SetUp() override {
    GtkTest::SetUp();
    // A skip in the base set-up returns from that function alone, so it has to be asked for here
    // before a window is made.
    if (!IsSkipped()) parent_ = std::make_unique<Gtk::Window>();
  }

  std::unique_ptr<Gtk::Window> parent_;
};

TEST_F(OverlayDialogTest, the_chosen_action_and_the_checkbox_come_back_and_the_primary_action_is_the_default) {
  ui::DialogOverlayContext context(*parent_);
  auto answer = context.showOverlay(quitRequest()).start();
  auto* dialog = waitForDialog("Quit Vessa Link?");
  ASSERT_NE(dialog, nullptr);
  auto* keep = dialog->get_widget_for_response(1);
  ASSERT_NE(keep, nullptr);
  EXPECT_TRUE(keep->has_default()) << "Enter keeps running";
  auto* checkbox = checkboxOf(*dialog);
  ASSERT_NE(checkbox, nullptr);
  EXPECT_FALSE(checkbox->get_active());
  checkbox->set_active(true);
  static_cast<Gtk::Button*>(dialog->get_widget_for_response(0))->clicked();
  ASSERT_TRUE(pumpUntil([&] { return answer.isCompleted(); }));
  EXPECT_EQ(answer.value().value, "quit");
  EXPECT_TRUE(answer.value().checkboxTicked);
  // The answer and the window's disappearance are waited for separately, as the answer may
  // complete while the dialog is still up.
  EXPECT_TRUE(pumpUntil([] { return toplevelTitled("Quit Vessa Link?") == nullptr; }));
}

TEST_F(OverlayDialogTest, closing_without_an_action_gives_no_value) {
  ui::DialogOverlayContext context(*parent_);
  auto answer = context.showOverlay(quitRequest()).start();
  auto* dialog = waitForDialog("Quit Vessa Link?");
  ASSERT_NE(dialog, nullptr);
  dialog->response(Gtk::RESPONSE_DELETE_EVENT);
  ASSERT_TRUE(pumpUntil([&] { return answer.isCompleted(); }));
  EXPECT_EQ(answer.value().value, std::nullopt);
  EXPECT_FALSE(answer.value().checkboxTicked);
}

TEST_F(OverlayDialogTest, a_context_that_goes_answers_its_open_dialogs_and_shows_no_more) {
  auto context = std::make_unique<ui::DialogOverlayContext>(*parent_);
  auto answer = context->showOverlay(quitRequest()).start();
  ASSERT_NE(waitForDialog("Quit Vessa Link?"), nullptr);
  // The answer is held outside the context, so it can still be read once the context is gone.
  context.reset();
  ASSERT_TRUE(pumpUntil([&] { return answer.isCompleted(); }));
  EXPECT_EQ(answer.value().value, std::nullopt);
  EXPECT_TRUE(pumpUntil([] { return toplevelTitled("Quit Vessa Link?") == nullptr; }));
}

// The colour most of the shown window's pixels have, as the X server holds
// them.
Argb commonestPixel(Gtk::Window& window) {
  auto gdkWindow = window.get_window();
  int width = gdkWindow->get_width(), height = gdkWindow->get_height();
  GdkPixbuf* pixels = gdk_pixbuf_get_from_window(gdkWindow->gobj(), 0, 0, width, height);
  // Every counted colour has alpha FF, so 0 cannot be mistaken for a painted one.
  if (pixels == nullptr) return 0;
  std::map<Argb, int> counts;
  const guchar* data = gdk_pixbuf_read_pixels(pixels);
  int stride = gdk_pixbuf_get_rowstride(pixels), channels = gdk_pixbuf_get_n_channels(pixels);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Rows are a stride apart, which may be more than width times channels, and a pixel takes 3
      // or 4 bytes. Bytes 12, 34, 56 (hex) count as 0xFF123456.
      const guchar* p = data + y * stride + x * channels;
      ++counts[0xFF000000u | Argb{p[0]} << 16 | Argb{p[1]} << 8 | p[2]];
    }
  }
  g_object_unref(pixels);
  return std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
}

TEST_F(OverlayDialogTest, a_dialog_is_painted_in_the_overlay_surface_of_the_theme) {
  const auto theme = AppTheme::dark(0xFF2E7D32);
  auto css = Gtk::CssProvider::create();
  bool parsed = true;
  css->signal_parsing_error().connect([&](const Glib::RefPtr<const Gtk::CssSection>&, const Glib::Error& error) {
    ADD_FAILURE() << error.what();
    parsed = false;
  });
  css->load_from_data(themeStyleSheet(theme));
  ASSERT_TRUE(parsed);
  auto screen = parent_->get_screen();
  // The provider covers the whole screen because the dialog is a toplevel of its own, which a
  // provider on the parent window would not reach.
  Gtk::StyleContext::add_provider_for_screen(screen, css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  ui::DialogOverlayContext context(*parent_);
  auto answer = context.showOverlay(quitRequest()).start();
  auto* dialog = waitForDialog("Quit Vessa Link?");
  ASSERT_NE(dialog, nullptr);
  bool drawn = false;
  // Connected to run after the default handler, so the flag is set once the dialog has painted;
  // returning false lets the emission go on.
  dialog->signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>&) -> bool {
        drawn = true;
        return false;
      },
      true);
  dialog->queue_draw();
  ASSERT_TRUE(pumpUntil([&] { return drawn; }));
  EXPECT_EQ(commonestPixel(*dialog), AppTheme::overlaySurfaceColor(theme.colorScheme));
  dialog->response(Gtk::RESPONSE_DELETE_EVENT);
  ASSERT_TRUE(pumpUntil([&] { return answer.isCompleted(); }));
  Gtk::StyleContext::remove_provider_for_screen(screen, css);
}

}  // namespace
}  // namespace vessa
