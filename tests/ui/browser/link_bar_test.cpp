/*
 * Puts the browser's link bar and home actions in a window over real providers, feeds them inputs
 * and checks what they list, name, store and paint. Presses come back through callbacks that
 * append a word to one shared list, so a test sees both which button acted and in what order.
 * Inputs take effect while the loop runs, so each setInputs is followed by a short settling pump
 * before the widgets are read. The picture tests reuse the same helpers, but supply their own
 * window and a coloured surface to hold the row.
 */
#include "ui/browser/link_bar.h"

#include <gtest/gtest.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "engine/messenger.h"
#include "l10n/gen/app_localizations.h"
#include "l10n/l10n_context.h"
#include "state/browser/ad_block.h"
#include "state/browser/browser_network_route.h"
#include "state/browser/pinned_links.h"
#include "state/desktop_presence/desktop_presence.h"
#include "state/kit/kit_paint.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/settings/device_preferences.h"
#include "test_paths.h"
#include "theme/theme_style_sheet.h"
#include "ui/browser/ad_block_toggle_button.h"
#include "ui/browser/host_network_button.h"
#include "ui/browser/page_return_button.h"
#include "ui/browser/star_toggle_button.h"
#include "ui/golden_cases.h"
#include "ui/golden_display.h"
#include "ui/gtk_test.h"
#include "ui/kit/bars/adaptive_bar_row.h"
#include "ui/sheet_window.h"
#include "../../state/projects/projects_fixture.h"

namespace vessa {
namespace {

constexpr char kDocs[] = "http://localhost:3000/docs";

std::string accessibleName(Gtk::Widget& widget) { return widget.get_accessible()->get_name(); }

// Counts each run of its body, which lets a test prove that the page was not asked. The counter
// has to outlive the task.
Task<std::optional<std::string>> countedTitle(int* asked) {
  ++*asked;
  co_return std::optional<std::string>("Docs");
}

// The co_return after the throw cannot be reached, but it is what makes this function a coroutine.
// The exception is therefore raised inside the task and not in the caller's expression.
Task<std::optional<std::string>> failingTitle() {
  throw std::runtime_error("page gone");
  co_return std::nullopt;
}

// The bars over the real store of a signed-out device, in a window of their
// own; the test feeds them inputs as the shell would and counts the presses.
class LinkBarTest : public test::ProjectsTest<test::GtkTest> {
 protected:
  void SetUp() override {
    ProjectsTest::SetUp();
    // A skip in the base set-up ends only that function, so this one has to stop by itself.
    if (IsSkipped()) return;
    watched(devicePreferencesProvider);
    watched(pinnedLinksProvider);
  }
  // An engine whose platform side answers no browser channel, as on Linux.
  std::vector<ProviderOverride> extraOverrides() override { return {appMessengerOverride(engine_.appMessenger())}; }
  // The window's child goes first, while the container its callbacks and providers need is still
  // there. The loop is then drained so that nothing queued by the widgets runs after the base has
  // torn down.
  void TearDown() override {
    if (window_) window_->remove();
    window_.reset();
    runUntilIdle();
    ProjectsTest::TearDown();
  }

  // In `holder` when given, else alone in the window.
  ui::LinkBar& showLinkBar(int width = 640, Gtk::Box* holder = nullptr) {
    ui::LinkBarActions actions;
    actions.back = [this] { pressed_.push_back("back"); };
    actions.close = [this] { pressed_.push_back("close"); };
    actions.copy = [this] { pressed_.push_back("copy"); };
    actions.home = [this] { pressed_.push_back("home"); };
    actions.fullscreen = [this] { pressed_.push_back("fullscreen"); };
    actions.strip = [this] { pressed_.push_back("strip"); };
    // The theme is handed over as a function that reads the member, so the bar sees whatever
    // theme_ holds at the time it asks.
    auto* bar = Gtk::make_managed<ui::LinkBar>(*container_, texts_, [this] { return theme_; }, std::move(actions));
    show(*bar, width, holder);
    return *bar;
  }
  ui::HomeActions& showHomeActions(Gtk::Box* holder = nullptr) {
    ui::HomeActionsCallbacks callbacks;
    callbacks.close = [this] { pressed_.push_back("close"); };
    callbacks.back = [this] { pressed_.push_back("back"); };
    callbacks.fullscreen = [this] { pressed_.push_back("fullscreen"); };
    callbacks.strip = [this] { pressed_.push_back("strip"); };
    auto* actions =
        Gtk::make_managed<ui::HomeActions>(*container_, texts_, [this] { return theme_; }, std::move(callbacks));
    show(*actions, -1, holder);
    return *actions;
  }
  // Returns nothing because ASSERT_TRUE needs a void function. A failure here leaves only this
  // function: the helpers above still return their widget, and the test goes on.
  void show(Gtk::Widget& view, int width, Gtk::Box* holder) {
    // A window that is already there is kept; the picture tests rely on this, having placed theirs
    // on the golden display.
    if (!window_) window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(width, -1);
    // A GTK window takes a single child, so with a holder the view is packed into that box, which
    // is already in the window.
    if (holder != nullptr) {
      holder->pack_start(view, Gtk::PACK_EXPAND_WIDGET);
    } else {
      window_->add(view);
    }
    window_->show_all();
    ASSERT_TRUE(pumpUntil([&] { return window_->get_mapped(); }));
  }
  // Runs the loop for the whole 30 ms, as the predicate never holds. For changes that have no
  // single condition to wait for, or to show that nothing happens.
  void settle() { pumpUntil([] { return false; }, std::chrono::milliseconds(30)); }

  std::vector<std::string> names(const std::vector<Gtk::Widget*>& widgets) {
    std::vector<std::string> found;
    for (auto* widget : widgets) found.push_back(accessibleName(*widget));
    return found;
  }
  // The title as a screen reader reads it: the row's label.
  Gtk::Label* titleLabel(ui::LinkBar& bar) {
    // rfind with position 0 is a test for a prefix. A title that begins with anything but "http"
    // or is not the loading text is not found, and the result is then null.
    for (auto* label : test::descendants<Gtk::Label>(bar.row())) {
      if (label->get_text().raw().rfind("http", 0) == 0 || label->get_text() == "Loading…") return label;
    }
    return nullptr;
  }
  // The provider is keyed by address, so each address asked about is watched before it is read.
  bool starred(const std::string& url) {
    watched(linkStarredProvider(url));
    return *container_->read(linkStarredProvider(url));
  }
  // Tells "no bar" apart from a bar with an empty message, so a test can compare with nullopt.
  std::optional<std::string> snackBar() {
    const auto& bar = container_->read(snackBarSlotProvider)->current();
    return bar ? std::optional(bar->message) : std::nullopt;
  }

  // Built together with the fixture, so it exists before any set-up step can ask extraOverrides
  // for its messenger.
  engine::Engine engine_;
  std::shared_ptr<const AppLocalizations> texts_ = L10nContext().l10n();
  AppTheme theme_ = test::goldenAppTheme(false);
  std::unique_ptr<Gtk::Window> window_;
  std::vector<std::string> pressed_;
};

TEST_F(LinkBarTest, lists_the_page_actions_by_name_and_back_only_while_the_page_can_go_back) {
  auto& bar = showLinkBar();
  LinkBarInputs inputs;
  inputs.committedAddress = kDocs;
  inputs.pageAttached = true;
  bar.setInputs(inputs);
  settle();
  auto shown = bar.shownActions();
  ASSERT_EQ(shown.size(), 7u);
  // With a page and no history the order is copy, star, home, two more that are not named here,
  // full screen, close. Only the ends are compared: 0 to 2 and 5 to 6.
  const auto beforeStrip = names({shown[0], shown[1], shown[2]});
  EXPECT_EQ(beforeStrip, (std::vector<std::string>{"Copy link", "Save as a dial", "Browse and Dials"}));
  EXPECT_EQ(names({shown[5], shown[6]}),
            (std::vector<std::string>{"Dialog view is open. Select to enter full screen.", "Close browser"}));
  for (auto* widget : shown) EXPECT_TRUE(widget->get_parent() != nullptr) << accessibleName(*widget);

  // Back appears before close once the page has history, and goes again.
  inputs.status.canGoBack = true;
  bar.setInputs(inputs);
  settle();
  shown = bar.shownActions();
  // Back takes index 6 and pushes close to 7, so the two clicks below must record "back" and then
  // "close".
  ASSERT_EQ(shown.size(), 8u);
  EXPECT_EQ(accessibleName(*shown[6]), "Go back");
  ASSERT_TRUE(shown[6]->get_mapped());
  dynamic_cast<Gtk::Button*>(shown[6])->clicked();
  dynamic_cast<Gtk::Button*>(shown[7])->clicked();
  EXPECT_EQ(pressed_, (std::vector<std::string>{"back", "close"}));

  // Kept while Back is still listed, since shownActions stops returning it. Reading its parent
  // afterwards needs the bar to keep the widget alive once it is taken out of the row.
  Gtk::Widget* back = shown[6];
  inputs.status.canGoBack = false;
  bar.setInputs(inputs);
  settle();
  EXPECT_EQ(bar.shownActions().size(), 7u);
  EXPECT_EQ(back->get_parent(), nullptr) << "absent, not disabled";
}

TEST_F(LinkBarTest, the_title_is_plain_text_and_copy_waits_for_an_address) {
  auto& bar = showLinkBar();
  // Default inputs: no address and no attached page, so there is nothing to copy and nothing to
  // star.
  bar.setInputs({});
  settle();
  auto* title = titleLabel(bar);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->get_text(), "Loading…");
  auto* copy = bar.shownActions().front();
  EXPECT_FALSE(copy->get_sensitive());
  EXPECT_EQ(bar.shownActions().size(), 6u) << "no star without a page";

  LinkBarInputs inputs;
  // Holds both a tag and an entity. Parsed as markup, the tags would vanish and the entity would
  // become a bare ampersand; the label must give back the very same characters.
  inputs.status.address = "http://localhost:3000/?q=<b>bold</b>&amp;x";
  inputs.fullscreen = true;
  bar.setInputs(inputs);
  settle();
  title = titleLabel(bar);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->get_text(), "http://localhost:3000/?q=<b>bold</b>&amp;x");
  EXPECT_FALSE(title->get_use_markup());
  copy = bar.shownActions().front();
  EXPECT_TRUE(copy->get_sensitive());
  dynamic_cast<Gtk::Button*>(copy)->clicked();
  EXPECT_EQ(pressed_, std::vector<std::string>{"copy"});
  // Full screen sits at 4 here and at 5 in the test above, because without a committed address the
  // star is missing from the row.
  EXPECT_EQ(accessibleName(*bar.shownActions()[4]), "Full-screen view is open. Select to return to the dialog.");

  inputs.hostLabel = "Studio";
  bar.setInputs(inputs);
  settle();
  title = titleLabel(bar);
  ASSERT_NE(title, nullptr);
  // The host is appended to the address after two spaces, and the joined text must stay free of
  // markup too.
  EXPECT_EQ(title->get_text(), "http://localhost:3000/?q=<b>bold</b>&amp;x  via Studio");
  EXPECT_FALSE(title->get_use_markup());
}

TEST_F(LinkBarTest, the_star_saves_with_the_title_and_unstarring_never_asks_for_it) {
  auto& bar = showLinkBar();
  int asked = 0;
  LinkBarInputs inputs;
  inputs.committedAddress = kDocs;
  inputs.pageAttached = true;
  inputs.titleSource = [&asked] { return countedTitle(&asked); };
  bar.setInputs(inputs);
  settle();
  auto& star = bar.star();
  EXPECT_EQ(accessibleName(star), "Save as a dial");
  ASSERT_TRUE(star.get_sensitive());

  star.clicked();
  // The store and the button change at different moments, so both are awaited: the row is written
  // and the star has filled.
  ASSERT_TRUE(pumpUntil([&] { return starred(kDocs) && star.face().filled; }));
  EXPECT_EQ(asked, 1);
  ASSERT_TRUE(pumpUntil([&] { return snackBar() == "Saved as a dial."; }));
  EXPECT_EQ(accessibleName(star), "Saved as a dial. Select to remove from dials.");
  const auto* links = container_->read(pinnedLinksProvider).valueOrNull();
  ASSERT_TRUE(links != nullptr && links->size() == 1);
  EXPECT_EQ(links->front().title, std::optional<std::string>("Docs"));

  // The second press goes the other way. The counter must stay at 1, as removing a dial needs no
  // title.
  star.clicked();
  ASSERT_TRUE(pumpUntil([&] { return !starred(kDocs) && !star.face().filled; }));
  ASSERT_TRUE(pumpUntil([&] { return snackBar() == "Removed from dials."; }));
  EXPECT_EQ(asked, 1) << "un-starring asked the page for its title";
}

// The star stays in the row but cannot be pressed, unlike the case without a page, where it is
// absent.
TEST_F(LinkBarTest, the_star_is_disabled_for_an_address_that_is_not_a_web_page) {
  auto& bar = showLinkBar();
  LinkBarInputs inputs;
  inputs.committedAddress = "file:///home/me/index.html";
  inputs.pageAttached = true;
  bar.setInputs(inputs);
  settle();
  EXPECT_EQ(accessibleName(bar.star()), "This page can't be saved.");
  EXPECT_FALSE(bar.star().get_sensitive());
}

TEST_F(LinkBarTest, a_failing_title_source_still_saves_and_a_closed_view_shows_no_bar) {
  auto& bar = showLinkBar();
  const auto failing = [] { return failingTitle(); };
  // Calls the toggle directly, without the button, so that the failing source is certain to be the
  // one used. The error must cost only the title: the link is stored with none.
  await(ui::toggleStarredAddress(bar, *container_, kDocs, failing));
  ASSERT_TRUE(pumpUntil([&] { return starred(kDocs); }));
  const auto* links = container_->read(pinnedLinksProvider).valueOrNull();
  ASSERT_TRUE(links != nullptr && links->size() == 1);
  EXPECT_EQ(links->front().title, std::nullopt);
  EXPECT_EQ(snackBar(), "Saved as a dial.");
  // Clears the first message, so that an empty slot after the next call proves that this call said
  // nothing.
  container_->read(snackBarSlotProvider)->dismiss();

  // Asked from a view outside any window: nothing is toggled or said.
  Gtk::Box detached;
  // The link is starred by now, so a toggle that did go through would remove it; finding it still
  // starred shows that nothing ran.
  auto toggled = ui::toggleStarredAddress(detached, *container_, kDocs, failing);
  await(toggled);
  settle();
  EXPECT_EQ(snackBar(), std::nullopt);
  EXPECT_TRUE(starred(kDocs)) << "a view outside any window toggles nothing";
}

TEST_F(LinkBarTest, home_actions_return_with_the_fallback_icon_for_a_loopback_page_and_show_no_blocking_or_network) {
  auto& home = showHomeActions();
  home.setInputs({});
  settle();
  EXPECT_FALSE(home.pageReturn().get_visible());
  // While the return button is hidden, the strip action leads the list.
  EXPECT_EQ(home.shownKinds().front(), HomeAction::strip);

  home.setInputs({.canReturn = true, .activeAddress = "http://127.0.0.1:8000/"});
  settle();
  ASSERT_TRUE(home.pageReturn().get_visible());
  EXPECT_EQ(accessibleName(home.pageReturn()), "Return to page");
  // A loopback address gives no origin to take an icon from, so the button falls back to its own
  // icon.
  EXPECT_EQ(home.pageReturn().iconOrigin(), "");
  EXPECT_FALSE(home.pageReturn().showsFavicon());
  home.pageReturn().clicked();
  EXPECT_EQ(pressed_, std::vector<std::string>{"back"});

  // This platform's web view neither blocks nor takes a proxy.
  ASSERT_TRUE(pumpUntil([&] { return !container_->read(adBlockSupportedProvider).isLoading(); }));
  // Support is known only once its provider has loaded. The extra pump gives the buttons a chance
  // to appear, without which finding none would prove little.
  settle();
  EXPECT_EQ(home.adBlock().button(), nullptr);
  EXPECT_TRUE(home.adBlock().get_children().empty());
  EXPECT_FALSE(container_->read(browserNetworkRouteProvider)->supported);
  EXPECT_EQ(home.network().button(), nullptr);
  EXPECT_TRUE(home.network().get_children().empty());
  EXPECT_TRUE(*container_->read(adBlockEnabledProvider)) << "a fresh device blocks where it can";
}

// The flag home picks the row to build. The host label and the width are read only for the link
// bar; home actions take their natural width.
struct BarCase {
  const char* name;
  bool home;
  std::optional<std::string> hostLabel;
  int width;
};

// The surface the shell lays the rows on.
class Surface : public Gtk::Box {
 public:
  // App-paintable leaves the background to this widget, which fills it in on_draw.
  explicit Surface(std::function<AppTheme()> theme) : theme_(std::move(theme)) { set_app_paintable(true); }

 protected:
  // The fill comes before the base call, because the base draws the children and the paint would
  // otherwise cover them.
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    setSourceArgb(cr->cobj(), theme_().colorScheme.surface);
    cr->paint();
    return Gtk::Box::on_draw(cr);
  }

 private:
  std::function<AppTheme()> theme_;
};

void PrintTo(const BarCase& bar, std::ostream* out) { *out << bar.name; }

constexpr BarCase kBars[] = {
    {"link_bar", false, std::nullopt, 560},
    // Wide enough for the title and its host beside the actions.
    {"link_bar_via_host", false, "Studio", 900},
    {"home_actions", true, std::nullopt, -1},
};

class LinkBarGoldensTest : public test::OnGoldenDisplay<LinkBarTest>,
                           public ::testing::WithParamInterface<std::tuple<BarCase, test::GoldenTheme>> {};

// The order matters: theme, window, display and style sheet are in place before the row is built
// and shown, so that its first layout already has the right fonts and colours.
TEST_P(LinkBarGoldensTest, each_row_paints_as_its_golden) {
  const auto& [bar, golden] = GetParam();
  ASSERT_TRUE(readyForPictures());
  theme_ = test::goldenAppTheme(golden.dark);
  window_ = std::make_unique<Gtk::Window>();
  display_->take(*window_);
  // The app's style sheet, as the window has it.
  window_->get_style_context()->add_class("vessa-root");
  auto css = Gtk::CssProvider::create();
  css->load_from_data(themeStyleSheet(theme_));
  // Registered for the whole screen and not for this window alone, so it is taken off again after
  // the comparison, or it would go on styling later windows.
  Gtk::StyleContext::add_provider_for_screen(window_->get_screen(), css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  auto* surface = Gtk::make_managed<Surface>([this] { return theme_; });
  window_->add(*surface);
  Gtk::Widget* painted = nullptr;
  if (bar.home) {
    auto& home = showHomeActions(surface);
    home.setInputs({.canReturn = true, .activeAddress = "http://localhost:5173/"});
    painted = &home;
  } else {
    auto& row = showLinkBar(bar.width, surface);
    LinkBarInputs inputs;
    inputs.committedAddress = "http://localhost:3000/docs/getting-started/installation";
    inputs.status.canGoBack = true;
    inputs.pageAttached = true;
    inputs.hostLabel = bar.hostLabel;
    row.setInputs(inputs);
    painted = &row;
  }
  // GTK reports a width of 1 for a widget that has not been laid out, so anything above it means a
  // real allocation.
  ASSERT_TRUE(pumpUntil([&] { return painted->get_allocated_width() > 1; }));
  settle();
  ASSERT_TRUE(test::paintFrames(*window_, [&](auto done) { return pumpUntil(done); }));
  // The file name joins case and theme, such as link_bar_via_host_ followed by the theme's name
  // and .png. The result is kept so that the style sheet is off before it is judged.
  const auto matches = test::widgetMatchesGolden(*painted, VESSA_TESTS_DIR + "/ui/browser/goldens/" + std::string(bar.name) +
                                                      "_" + golden.name + ".png");
  Gtk::StyleContext::remove_provider_for_screen(window_->get_screen(), css);
  EXPECT_TRUE(matches);
}

INSTANTIATE_TEST_SUITE_P(Rows, LinkBarGoldensTest,
                         ::testing::Combine(::testing::ValuesIn(kBars), ::testing::ValuesIn(test::kGoldenThemes)),
                         test::goldenCaseName<BarCase>);

}  // namespace
}  // namespace vessa
