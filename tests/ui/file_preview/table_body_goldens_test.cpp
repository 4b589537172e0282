#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>

#include "test_paths.h"
#include "ui/file_preview/table_body.h"
#include "ui/golden_cases.h"
#include "ui/golden_display.h"
#include "ui/gtk_test.h"
#include "ui/sheet_window.h"
#include "../terminal_attach/attach_views.h"

namespace vessa {
namespace {

struct TableView {
  const char* name;
  const char* text;
};

void PrintTo(const TableView& view, std::ostream* out) { *out << view.name; }

// A ragged header, an empty cell, a cell that wraps and is cut, and a row
// wider than the table holds, so the banner shows.
const TableView kTableViews[] = {
    {"table_body",
     "city,,population\n"
     "Lisbon,PT,545923\n"
     "Porto,,231800\n"
     "Vila Nova de Gaia,PT,\"a quoted note, long enough to wrap over more than three lines of its column, which "
     "cuts it with an ellipsis\"\n"
     "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s,t,u,v\n"},
};

// The table body as the preview shows a small CSV file, painted with pinned
// fonts on a display of its own.
class TableBodyGoldensTest : public test::OnGoldenDisplay<test::GtkTest>,
                             public ::testing::WithParamInterface<std::tuple<TableView, test::GoldenTheme>> {
 protected:
  void TearDown() override {
    body_.reset();
    window_.reset();
  }
  std::unique_ptr<test::AttachViewWindow> window_;
  std::unique_ptr<ui::TableBody> body_;
};

TEST_P(TableBodyGoldensTest, the_table_paints_as_its_golden) {
  const auto& [view, theme] = GetParam();
  ASSERT_TRUE(readyForPictures());
  window_ = std::make_unique<test::AttachViewWindow>(test::goldenAppTheme(theme.dark), display_.get(), 320);
  const std::string text = view.text;
  FilePreview preview{.kind = FilePreviewKind::table, .mime = "text/csv",
                      .size = static_cast<std::int64_t>(text.size()), .text = text, .textBytes = text};
  body_ = std::make_unique<ui::TableBody>(
      window_->theme(), L10nContext(),
      std::make_shared<const ProgressivePreview>(ProgressivePreview::initial("cities.csv", std::move(preview))),
      [](std::int64_t) {});
  window_->show(*body_, true);
  ASSERT_TRUE(pumpUntil([&] { return body_->get_allocated_width() >= test::AttachViewWindow::kWidth; }));
  ASSERT_TRUE(test::paintFrames(window_->window(), [&](auto done) { return pumpUntil(done); }));
  EXPECT_TRUE(test::widgetMatchesGolden(
      *body_, VESSA_TESTS_DIR + "/ui/file_preview/goldens/" + view.name + "_" + theme.name + ".png"));
}

INSTANTIATE_TEST_SUITE_P(Tables, TableBodyGoldensTest,
                         ::testing::Combine(::testing::ValuesIn(kTableViews), ::testing::ValuesIn(test::kGoldenThemes)),
                         test::goldenCaseName<TableView>);

}  // namespace
}  // namespace vessa
