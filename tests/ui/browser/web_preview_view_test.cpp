/*
 * Follows one web preview view through its life in a window: idle while unshown, started on show,
 * started again by the retry button and finished once removed. A connection function that counts
 * its calls and always fails makes each start visible as one more call and a message page.
 */
#include "ui/browser/web_preview_view.h"

#include <gtkmm/window.h>

#include <memory>
#include <string>

#include "core/base/errors.h"
#include "services/connection/host_connection.h"
#include "ui/gtk_test.h"

namespace vessa {
namespace {

class WebPreviewViewTest : public test::GtkTest {};

TEST_F(WebPreviewViewTest, starts_when_shown_retries_on_retry_and_ends_when_taken_out) {
  // The counter is shared because the environment, and with it the lambda, is handed on to the
  // view.
  auto asked = std::make_shared<int>(0);
  WebPreviewPageEnvironment environment;
  environment.connection = [asked](const std::string&) {
    ++*asked;
    return Future<std::shared_ptr<HostConnection>>::fromError(
        std::make_exception_ptr(StateError("Host not connected")));
  };
  Gtk::Window window;
  window.set_default_size(480, 360);
  auto* view = Gtk::make_managed<ui::WebPreviewView>(
      ui::WebPreviewViewInputs{.hostId = "box", .path = "/w/site/about.html", .environment = environment}, nullptr);
  EXPECT_EQ(view->shownPage(), "loading");
  runUntilIdle();
  EXPECT_EQ(*asked, 0) << "started before it was shown";

  window.add(*view);
  window.show_all();
  ASSERT_TRUE(pumpUntil([&] { return view->shownPage() == "message"; }));
  EXPECT_EQ(*asked, 1);
  EXPECT_EQ(view->page().shown().value().message, "Preview failed: Host not connected. Try again.");

  // The retry button starts again.
  view->retry().clicked();
  // Both conditions are needed: the message page from the first failure may still be showing just
  // after the click, and the count alone says nothing about the second failure having arrived.
  ASSERT_TRUE(pumpUntil([&] { return *asked == 2 && view->shownPage() == "message"; }));

  // Taken out of the window, the page is over: nothing starts it again.
  view->reference();
  // The extra reference taken above keeps the managed widget alive after its container lets go, so
  // the page can still be asked to restart.
  window.remove();
  const auto ended = view->page().generation();
  view->page().restart();
  EXPECT_EQ(view->page().generation(), ended);
  view->unreference();
}

}  // namespace
}  // namespace vessa
