/*
 * Opens the insert sheet in a real overlay window, presses its buttons by widget name and checks
 * the value the sheet's future ends with. Each test gets a newly opened window; showSheet starts
 * the sheet and topPanel finds the panel on top, which is the form once a tile has opened one over
 * the sheet. The file chooser is replaced by a completer, so a test decides when a pick ends and
 * with which file. The golden suite compares pictures of the sheet and the table form in each
 * theme.
 */
#include "ui/markdown_editor/markdown_insert_sheet.h"

#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "support/english_texts.h"
#include "support/pinned_fonts.h"
#include "support/temp_dir.h"
#include "test_paths.h"
#include "theme/theme_style_sheet.h"
#include "ui/golden_cases.h"
#include "ui/gtk_test.h"
#include "ui/sheet_window.h"

namespace vessa {
namespace {

using Result = std::optional<MarkdownInsertResult>;

class MarkdownInsertSheetTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    // A skip in the base's SetUp returns from that function alone, so it is asked for here before
    // anything is opened.
    if (IsSkipped()) return;
    open(false);
  }
  void TearDown() override {
    if (sheets_) sheets_->overlay().closeAll();
    runUntilIdle();
    // The provider is taken off the window's screen, so this has to come while sheets_ still
    // exists. The container goes last, as sheets_ was built over it.
    dropStyles();
    sheets_.reset();
    container_.reset();
    GtkTest::TearDown();
  }
  // Also used to start over in another theme: SetUp has opened a light window by the time the
  // golden test calls it, so what is there is torn down first, in the same order as in TearDown.
  void open(bool dark) {
    if (sheets_) sheets_->overlay().closeAll();
    runUntilIdle();
    dropStyles();
    sheets_.reset();
    container_.emplace(std::vector<ProviderOverride>{});
    sheets_.emplace(*container_, [dark] { return test::goldenAppTheme(dark); }, 700, 800);
    // The app's style sheet draws the overlay's panels and titles.
    css_ = Gtk::CssProvider::create();
    css_->load_from_data(themeStyleSheet(test::goldenAppTheme(dark)));
    // Added for the screen, the provider styles every window on it, not just this one, hence
    // dropStyles before each new one.
    Gtk::StyleContext::add_provider_for_screen(sheets_->window().get_screen(), css_,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    ASSERT_TRUE(pumpUntil([&] { return sheets_->window().get_mapped(); }));
  }
  void dropStyles() {
    if (sheets_ && css_) Gtk::StyleContext::remove_provider_for_screen(sheets_->window().get_screen(), css_);
    css_.reset();
  }

  Future<Result> showSheet() {
    ui::MarkdownInsertSheetInputs inputs{.theme = sheets_->context().theme, .texts = test::english};
    inputs.pickFile = [this](Gtk::Widget&, std::string title) -> Task<std::optional<PickedFile>> {
      // nextPick_ is looked up when the chooser is asked for, so a test puts a new completer in
      // place before it presses the button.
      chooserTitle_ = title;
      co_return co_await nextPick_->future();
    };
    auto shown = ui::showMarkdownInsertSheet(*sheets_->overlay().get_child(), std::move(inputs)).start();
    EXPECT_NE(topPanel(), nullptr);
    return shown;
  }
  Gtk::Widget* topPanel() { return sheets_->shownPanel([&](auto done) { return pumpUntil(done); }); }
  // The button keyed `name` in the top route, pressed.
  void press(const std::string& name) {
    auto* button = dynamic_cast<Gtk::Button*>(test::namedWidget(topPanel(), name));
    // A fatal check leaves press alone and not the test that called it.
    ASSERT_NE(button, nullptr) << name;
    // clicked() emits the signal even on an insensitive button, so a press no user could make is
    // caught here.
    ASSERT_TRUE(button->get_sensitive()) << name;
    button->clicked();
    runUntilIdle();
  }
  // A name that isn't found counts as insensitive.
  bool sensitive(const std::string& name) {
    auto* widget = test::namedWidget(topPanel(), name);
    return widget != nullptr && widget->get_sensitive();
  }
  std::string shownValue(const std::string& stepper) {
    auto* label = dynamic_cast<Gtk::Label*>(test::namedWidget(topPanel(), stepper + "-value"));
    return label ? label->get_text().raw() : "";
  }
  // Gives an empty result after a timeout, the same as for a dismissed sheet, but then the check
  // has already failed the test.
  Result awaited(Future<Result>& shown) {
    EXPECT_TRUE(pumpUntil([&] { return shown.isCompleted(); }));
    return shown.isCompleted() ? shown.value() : Result();
  }
  PickedFile fileWith(const std::string& name, std::string_view content) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary) << content;
    PickedFile file;
    file.name = name;
    file.path = path.string();
    file.size = static_cast<std::int64_t>(content.size());
    return file;
  }

  std::optional<ProviderContainer> container_;
  std::optional<test::SheetWindow> sheets_;
  Glib::RefPtr<Gtk::CssProvider> css_;
  std::string chooserTitle_;
  std::shared_ptr<Completer<std::optional<PickedFile>>> nextPick_ =
      std::make_shared<Completer<std::optional<PickedFile>>>();
  test::TempDir dir_;
};

TEST_F(MarkdownInsertSheetTest, a_plain_tile_closes_the_sheet_with_its_value) {
  const struct {
    const char* key;
    MarkdownInsertResult result;
  } tiles[] = {
      {"markdown-insert-divider", MarkdownInsertDivider{}},
      {"markdown-insert-math-inline", MarkdownInsertMath{false}},
      {"markdown-insert-math-block", MarkdownInsertMath{true}},
      {"markdown-insert-raw-html", MarkdownInsertRawHtml{}},
  };
  for (const auto& tile : tiles) {
    auto shown = showSheet();
    press(tile.key);
    EXPECT_EQ(awaited(shown), Result(tile.result)) << tile.key;
    // The next sheet is shown once this one has left the overlay, so topPanel can't find the old
    // panel.
    EXPECT_TRUE(pumpUntil([&] { return sheets_->overlay().routeCount() == 0; })) << tile.key;
  }
  auto dismissed = showSheet();
  sheets_->overlay().tapBarrier();
  EXPECT_EQ(awaited(dismissed), Result()) << "a dismissed sheet gives nothing";
}

TEST_F(MarkdownInsertSheetTest, the_table_form_keeps_its_limits_and_a_cancel_keeps_the_sheet) {
  auto shown = showSheet();
  press("markdown-insert-table");
  ASSERT_EQ(sheets_->overlay().routeCount(), 2) << "the form opens over the sheet";
  EXPECT_EQ(shownValue("markdown-insert-rows"), "2");
  EXPECT_EQ(shownValue("markdown-insert-columns"), "3");
  press("markdown-insert-rows-minus");
  EXPECT_EQ(shownValue("markdown-insert-rows"), "1");
  EXPECT_FALSE(sensitive("markdown-insert-rows-minus")) << "minus is off at 1";
  // From 1 row 19 presses reach 20; from 3 columns 9 presses reach 12. press checks that the
  // button is still sensitive each time, so a limit that came too early would fail too.
  for (int i = 0; i < 19; ++i) press("markdown-insert-rows-plus");
  EXPECT_EQ(shownValue("markdown-insert-rows"), "20");
  EXPECT_FALSE(sensitive("markdown-insert-rows-plus")) << "plus is off at 20 rows";
  for (int i = 0; i < 9; ++i) press("markdown-insert-columns-plus");
  EXPECT_EQ(shownValue("markdown-insert-columns"), "12");
  EXPECT_FALSE(sensitive("markdown-insert-columns-plus")) << "plus is off at 12 columns";
  EXPECT_TRUE(sensitive("markdown-insert-columns-minus"));

  press("markdown-insert-table-cancel");
  EXPECT_TRUE(pumpUntil([&] { return sheets_->overlay().routeCount() == 1; }));
  // Gives a completion that wrongly follows the cancel the time to arrive.
  runUntilIdle();
  EXPECT_FALSE(shown.isCompleted()) << "cancelling the form leaves the sheet open";

  press("markdown-insert-table");
  EXPECT_EQ(shownValue("markdown-insert-rows"), "2") << "every opening starts afresh";
  // From the initial 2 rows and 3 columns one press makes 2 by 2; the 20 and 12 of the cancelled
  // form are gone.
  press("markdown-insert-columns-minus");
  press("markdown-insert-table-confirm");
  EXPECT_EQ(awaited(shown), Result(MarkdownInsertTable{2, 2})) << "the sheet closes with the form's value";
  EXPECT_TRUE(pumpUntil([&] { return sheets_->overlay().routeCount() == 0; }));
}

TEST_F(MarkdownInsertSheetTest, the_image_form_warns_without_an_image_and_is_busy_while_picking) {
  auto shown = showSheet();
  press("markdown-insert-image");
  ASSERT_EQ(sheets_->overlay().routeCount(), 2);
  press("markdown-insert-image-choose");
  EXPECT_EQ(chooserTitle_, "Choose image");
  EXPECT_FALSE(sensitive("markdown-insert-image-choose")) << "busy while the chooser is open";
  EXPECT_FALSE(sensitive("markdown-insert-image-paste"));
  EXPECT_TRUE(sensitive("markdown-insert-image-alt")) << "the fields stay editable";
  // The file exists but has no bytes, which counts as no image.
  nextPick_->complete(fileWith("empty.png", ""));
  ASSERT_TRUE(pumpUntil([&] { return sheets_->slot().current() != nullptr; }));
  EXPECT_EQ(sheets_->slot().current()->message, "No image available.");
  EXPECT_EQ(sheets_->slot().current()->kind, SnackBarKind::warning);
  EXPECT_EQ(sheets_->overlay().routeCount(), 2) << "the form stays open";
  EXPECT_TRUE(sensitive("markdown-insert-image-choose"));

  // A tap on the form's barrier closes the form alone.
  sheets_->overlay().tapBarrier();
  EXPECT_TRUE(pumpUntil([&] { return sheets_->overlay().routeCount() == 1; }));
  EXPECT_FALSE(shown.isCompleted());

  press("markdown-insert-image");
  dynamic_cast<Gtk::Entry*>(test::namedWidget(topPanel(), "markdown-insert-image-alt"))->set_text(" a [b] ");
  dynamic_cast<Gtk::Entry*>(test::namedWidget(topPanel(), "markdown-insert-image-caption"))->set_text("say \"hi\"");
  // The first completer is used up, so a new one takes its place. It is completed before the
  // press, so the pick ends at once, and the form then closes without a confirm.
  nextPick_ = std::make_shared<Completer<std::optional<PickedFile>>>();
  nextPick_->complete(fileWith("photo.JPG", "jpeg"));
  press("markdown-insert-image-choose");
  // The spaces around the alt text are cut off while brackets and quotes stay as typed; the
  // upper-case JPG still gives image/jpeg.
  EXPECT_EQ(awaited(shown), Result(MarkdownInsertImage{{'j', 'p', 'e', 'g'}, "image/jpeg", "a [b]", "say \"hi\""}));
}

// A suite of its own, run in a process of its own, as the other goldens.
class MarkdownInsertSheetGoldenTest : public MarkdownInsertSheetTest,
                                      public ::testing::WithParamInterface<test::GoldenTheme> {};

TEST_P(MarkdownInsertSheetGoldenTest, the_sheet_and_the_table_form_paint_as_their_goldens) {
  ASSERT_TRUE(test::pinTestFonts());
  open(GetParam().dark);
  auto shown = showSheet();
  const std::string goldens = VESSA_TESTS_DIR + "/ui/markdown_editor/goldens/";
  // The two seconds lie between opening and painting, so that the picture shows the panel after it
  // has opened.
  advance(std::chrono::seconds(2));
  ASSERT_TRUE(test::paintFrames(sheets_->window(), [&](auto done) { return pumpUntil(done); }));
  EXPECT_TRUE(test::widgetMatchesGolden(*topPanel(), goldens + "insert_sheet_" + GetParam().name + ".png"));
  press("markdown-insert-table");
  advance(std::chrono::seconds(2));
  ASSERT_TRUE(test::paintFrames(sheets_->window(), [&](auto done) { return pumpUntil(done); }));
  EXPECT_TRUE(test::widgetMatchesGolden(*topPanel(), goldens + "insert_table_form_" + GetParam().name + ".png"));
}

INSTANTIATE_TEST_SUITE_P(Themes, MarkdownInsertSheetGoldenTest, ::testing::ValuesIn(test::kGoldenThemes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vessa
