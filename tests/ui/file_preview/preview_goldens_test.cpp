/*
 * Paints three preview widgets in the golden themes and compares the pictures with stored PNG
 * files. A table pairs a name with a factory function, and the suite crosses that table with the
 * themes. The test opens its window first because the factory needs the window's theme, then shows
 * the widget, lets it settle over painted frames and compares it. The name from the table is also
 * part of the picture's file name.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>

#include "test_paths.h"
#include "ui/file_preview/code_text_preview.h"
#include "ui/file_preview/preview_cards.h"
#include "ui/golden_cases.h"
#include "ui/golden_display.h"
#include "ui/gtk_test.h"
#include "ui/sheet_window.h"
#include "../terminal_attach/attach_views.h"

namespace vessa {
namespace {

using Theme = std::function<AppTheme()>;

// Code text whose diff modifies line 4 and adds line 5, opened at line 4:
// the pill on 4 and the two bars in their colours.
Gtk::Widget* codeText(Theme theme) {
  std::string text;
  for (int line = 1; line <= 12; ++line) text += "let value" + std::to_string(line) + " = " + std::to_string(line) + ";\n";
  // 15 is the length of the statement without its newline, which stays in place. The next
  // replacement takes 16 characters because it includes the newline.
  text.replace(text.find("let value4 = 4;"), 15, "let value4 = 4 * 2;");
  text.replace(text.find("let value5 = 5;\n"), 16, "let value5 = 5;\nlet extra = 0;\n");
  // A managed widget is owned by the container it is put in, so the factories can return plain
  // pointers that the caller never deletes.
  return Gtk::make_managed<ui::CodeTextPreview>(
      std::move(theme), ui::CodeTextInputs{.text = text,
                                           .targetLine = 4,
                                           .diff = "@@ -3,3 +3,4 @@\n let value3 = 3;\n-let value4 = 4;\n"
                                                   "+let value4 = 4 * 2;\n let value5 = 5;\n+let extra = 0;\n"});
}

// Nothing is clicked in these pictures, so empty callbacks are enough.
Gtk::Widget* fallbackCard(Theme theme) {
  return Gtk::make_managed<ui::PreviewFallbackCard>(
      std::move(theme), KitIcon::insertDriveFile, "2.4 MB \u00b7 application/zip\nNo visual preview is available",
      ui::PreviewFallbackActions{.onCopyPath = [] {}, .onDownload = [] {}}, "Open", "Download", "Copy path");
}

Gtk::Widget* errorBody(Theme theme) {
  return Gtk::make_managed<ui::PreviewErrorBody>(std::move(theme), "File not found. Choose another file.", [] {},
                                                 "Retry");
}

struct PreviewView {
  const char* name;
  Gtk::Widget* (*make)(Theme theme);
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of PreviewView.
// Without it, a failure would print the raw bytes of the struct, pointers included.
void PrintTo(const PreviewView& view, std::ostream* out) { *out << view.name; }

// Renaming an entry also changes the picture it is compared with: code_text_marks is looked up as
// code_text_marks_, the theme's name and .png.
const PreviewView kPreviewViews[] = {
    {"code_text_marks", codeText},
    {"fallback_card", fallbackCard},
    {"error_body", errorBody},
};

// The preview's code text and its cards, painted with pinned fonts on a
// display of their own.
class PreviewGoldensTest : public test::OnGoldenDisplay<test::GtkTest>,
                           public ::testing::WithParamInterface<std::tuple<PreviewView, test::GoldenTheme>> {
 protected:
  // The window was opened on display_, so it is let go before the fixture itself is destroyed.
  void TearDown() override { window_.reset(); }
  std::unique_ptr<test::AttachViewWindow> window_;
};

TEST_P(PreviewGoldensTest, the_view_paints_as_its_golden) {
  const auto& [view, theme] = GetParam();
  ASSERT_TRUE(readyForPictures());
  window_ = std::make_unique<test::AttachViewWindow>(test::goldenAppTheme(theme.dark), display_.get(), 320);
  Gtk::Widget* shown = view.make(window_->theme());
  window_->show(*shown, true);
  // Cards stand centred, narrower than the window.
  ASSERT_TRUE(pumpUntil([&] { return shown->get_mapped() && shown->get_allocated_height() > 1; }));
  // The code text's first jump comes after its first frame.
  ASSERT_TRUE(test::paintFrames(window_->window(), [&](auto done) { return pumpUntil(done); }));
  // The jump made after the first frame needs another paint before it shows in the picture.
  ASSERT_TRUE(test::paintFrames(window_->window(), [&](auto done) { return pumpUntil(done); }));
  EXPECT_TRUE(test::widgetMatchesGolden(
      *shown, VESSA_TESTS_DIR + "/ui/file_preview/goldens/" + view.name + "_" + theme.name + ".png"));
}

// Views and themes are multiplied, so a new view needs one stored picture for each golden theme.
INSTANTIATE_TEST_SUITE_P(Previews, PreviewGoldensTest,
                         ::testing::Combine(::testing::ValuesIn(kPreviewViews), ::testing::ValuesIn(test::kGoldenThemes)),
                         test::goldenCaseName<PreviewView>);

}  // namespace
}  // namespace vessa
