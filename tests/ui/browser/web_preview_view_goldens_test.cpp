/*
 * Paints the web preview page in four fixed states under each theme in kGoldenThemes and compares
 * each picture with a stored PNG. The view is built over an environment whose connection request
 * returns a failed future, so its own start finishes without a server. The test waits for that
 * finish, overwrites the page's shown state with the one under test, lets the frames paint and
 * then compares.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>

#include "core/base/errors.h"
#include "services/connection/host_connection.h"
#include "test_paths.h"
#include "ui/browser/web_preview_view.h"
#include "ui/golden_cases.h"
#include "ui/golden_display.h"
#include "ui/gtk_test.h"
#include "ui/sheet_window.h"
#include "../terminal_attach/attach_views.h"

namespace vessa {
namespace {

// A page whose host never connects: its own start ends at once, and the
// case then shows the state it pictures.
WebPreviewPageEnvironment unreachable() {
  WebPreviewPageEnvironment environment;
  environment.connection = [](const std::string&) {
    return Future<std::shared_ptr<HostConnection>>::fromError(
        std::make_exception_ptr(StateError("Host not connected")));
  };
  return environment;
}

// The name does double duty: it is printed for a failing case and forms the first part of the
// golden's file name, so renaming a state means renaming its PNGs.
struct PageState {
  const char* name;
  WebPreviewPageShown shown;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PageState; without it a failure would print the raw bytes of the struct.
void PrintTo(const PageState& state, std::ostream* out) { *out << state.name; }

const PageState kPageStates[] = {
    {"web_preview_loading", WebPreviewPageShown{}},
    {"web_preview_opened",
     WebPreviewPageShown{.loading = false, .openedInBrowser = true, .openedAddress = "http://127.0.0.1:40123/"}},
    {"web_preview_message_with_log",
     WebPreviewPageShown{.loading = false,
                         .message = "Couldn't start the preview server. Try again.",
                         .logText = "INFO    -  Building documentation...\nERROR   -  Config file 'mkdocs.yml' "
                                    "does not exist."}},
    {"web_preview_unavailable", WebPreviewPageShown{.loading = false, .unavailable = true}},
};

class WebPreviewViewGoldensTest : public test::OnGoldenDisplay<test::GtkTest>,
                                  public ::testing::WithParamInterface<std::tuple<PageState, test::GoldenTheme>> {
 protected:
  // TearDown runs before the fixture's base parts are destroyed, so the window goes while the
  // display it was given still exists.
  void TearDown() override { window_.reset(); }
  std::unique_ptr<test::AttachViewWindow> window_;
};

TEST_P(WebPreviewViewGoldensTest, the_page_paints_as_its_golden) {
  const auto& [state, theme] = GetParam();
  ASSERT_TRUE(readyForPictures());
  window_ = std::make_unique<test::AttachViewWindow>(test::goldenAppTheme(theme.dark), display_.get(), 320);
  auto* view = Gtk::make_managed<ui::WebPreviewView>(
      ui::WebPreviewViewInputs{.hostId = "box", .path = "/w/site/about.html", .theme = window_->theme(),
                               .environment = unreachable()},
      nullptr);
  window_->show(*view, true);
  // The state may only be set once the view's own start has ended, since its late failure could
  // otherwise replace the pictured state.
  ASSERT_TRUE(pumpUntil([&] { return view->get_mapped() && !view->page().shown().value().loading; }));
  view->page().shown().setValue(state.shown);
  ASSERT_TRUE(test::paintFrames(window_->window(), [&](auto done) { return pumpUntil(done); }));
  EXPECT_TRUE(test::widgetMatchesGolden(
      *view, VESSA_TESTS_DIR + "/ui/browser/goldens/" + state.name + "_" + theme.name + ".png"));
}

INSTANTIATE_TEST_SUITE_P(Pages, WebPreviewViewGoldensTest,
                         ::testing::Combine(::testing::ValuesIn(kPageStates), ::testing::ValuesIn(test::kGoldenThemes)),
                         test::goldenCaseName<PageState>);

}  // namespace
}  // namespace vessa
