/*
 * Paints a column holding the rows a folder list can show, from loading and error rows to files
 * and folders, and compares it with a stored picture for each theme. One variant builds the entry
 * rows directly; the other builds them for a different entry and rebinds them after a first paint.
 * Both are held to the same picture, so anything a rebind leaves behind shows up as a difference.
 * The row builder reads the rebound flag and the window's theme, so both are set before the first
 * row is made.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/english_texts.h"
#include "test_paths.h"
#include "ui/files/file_row.h"
#include "ui/files/level_list_rows.h"
#include "ui/golden_cases.h"
#include "ui/golden_display.h"
#include "ui/gtk_test.h"
#include "ui/sheet_window.h"
#include "../terminal_attach/attach_views.h"

namespace vessa {
namespace {

// The path is put together before the name is moved, since the move leaves `name` unspecified.
ProjectFileEntry entry(std::string name, ProjectFileKind kind, std::int64_t size, bool readable = true) {
  ProjectFileEntry made;
  made.path = "/w/" + name;
  made.name = std::move(name);
  made.kind = kind;
  made.size = size;
  made.readable = readable;
  return made;
}

struct RowsView {
  const char* name;
  const char* golden;
  // Each entry row is first built and painted for another entry, then
  // pointed at its own, as a scrolling list reuses rows.
  bool rebound;
};

void PrintTo(const RowsView& view, std::ostream* out) { *out << view.name; }

// Two case names but one golden: a rebound row has to paint exactly what a freshly built row
// paints.
const RowsView kRowsViews[] = {{"folder_rows", "folder_rows", false}, {"folder_rows_rebound", "folder_rows", true}};

// Every kind of row of a folder list in one column, on the surface the
// pane lays them on, painted with pinned fonts on a display of its own.
class LevelListRowsGoldensTest : public test::OnGoldenDisplay<test::GtkTest>,
                                 public ::testing::WithParamInterface<std::tuple<RowsView, test::GoldenTheme>> {
 protected:
  void TearDown() override { window_.reset(); }
  static ui::FileRow::Params paramsOf(ProjectFileEntry shown, FileRowFacts facts) {
    ui::FileRow::Params params;
    params.entry = std::move(shown);
    params.facts = facts;
    return params;
  }
  // In the rebound case row N starts with the entry of row N-1, so "Safari.app" is first painted
  // as "src". The first row has nothing before it and starts as the unreadable "secret.key", which
  // is the last row's entry.
  ui::FileRow* row(ProjectFileEntry shown, FileRowFacts facts = {}) {
    if (!rebound_) return Gtk::make_managed<ui::FileRow>(window_->theme(), paramsOf(std::move(shown), facts));
    // Built for the row before it (the last for the first), pointed at
    // its own entry once painted.
    auto* made = Gtk::make_managed<ui::FileRow>(
        window_->theme(), entries_.empty() ? paramsOf(entry("secret.key", ProjectFileKind::file, 0, false), {})
                                           : paramsOf(entries_.back().first, entries_.back().second));
    // Both vectors grow together, so index i in one belongs to index i in the other; rebindRows()
    // relies on that.
    entries_.emplace_back(std::move(shown), facts);
    rows_.push_back(made);
    return made;
  }
  // Points each rebound row at its own entry; its accessible name and
  // description are then a fresh row's.
  void rebindRows() {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      rows_[i]->rebind(paramsOf(entries_[i].first, entries_[i].second));
      // The fresh row is never packed or shown; it lives for one pass as the reference for the
      // texts and the look.
      ui::FileRow fresh(window_->theme(), paramsOf(entries_[i].first, entries_[i].second));
      EXPECT_EQ(rows_[i]->get_accessible()->get_name(), fresh.get_accessible()->get_name());
      EXPECT_EQ(rows_[i]->get_accessible()->get_description(), fresh.get_accessible()->get_description())
          << entries_[i].first.name;
      EXPECT_EQ(rows_[i]->look(), fresh.look()) << entries_[i].first.name;
    }
  }
  std::unique_ptr<test::AttachViewWindow> window_;
  bool rebound_ = false;
  std::vector<std::pair<ProjectFileEntry, FileRowFacts>> entries_;
  // Not owned: these are managed widgets that go with the column they are packed in.
  std::vector<ui::FileRow*> rows_;
};

TEST_P(LevelListRowsGoldensTest, the_rows_paint_as_their_golden) {
  const auto& [view, theme] = GetParam();
  ASSERT_TRUE(readyForPictures());
  rebound_ = view.rebound;
  window_ = std::make_unique<test::AttachViewWindow>(test::goldenAppTheme(theme.dark), display_.get(), 420);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  for (bool loading : {true, false}) {
    column->pack_start(*Gtk::make_managed<ui::LoadMoreRow>(window_->theme(), *test::english, loading, nullptr),
                       Gtk::PACK_SHRINK);
  }
  column->pack_start(*Gtk::make_managed<ui::ErrorRow>(window_->theme(), *test::english, nullptr, nullptr,
                                                      std::string(test::english->filesRefreshFailedShowingCached())),
                     Gtk::PACK_SHRINK);
  column->pack_start(*row(entry("src", ProjectFileKind::dir, 4096)), Gtk::PACK_SHRINK);
  column->pack_start(*row(entry("Safari.app", ProjectFileKind::dir, 0), {.isAppBundle = true}), Gtk::PACK_SHRINK);
  column->pack_start(*row(entry("app.ts", ProjectFileKind::file, 1536), {.selected = true}), Gtk::PACK_SHRINK);
  // A name too long for the 420 wide window, next to a size in the millions, so the picture covers
  // how the two share the line.
  column->pack_start(*row(entry("a-very-long-name-that-does-not-fit-on-one-line-of-the-list.md", ProjectFileKind::file,
                                3'500'000)),
                     Gtk::PACK_SHRINK);
  column->pack_start(*row(entry("latest", ProjectFileKind::symlink, 12)), Gtk::PACK_SHRINK);
  column->pack_start(*row(entry("secret.key", ProjectFileKind::file, 0, false)), Gtk::PACK_SHRINK);
  column->pack_start(*Gtk::make_managed<ui::EmptyRow>(window_->theme(), *test::english), Gtk::PACK_SHRINK);
  window_->show(*column);
  // Painting waits until the column has been given its full width; an earlier picture could show
  // an unfinished layout.
  ASSERT_TRUE(pumpUntil([&] { return column->get_allocated_width() >= test::AttachViewWindow::kWidth; }));
  ASSERT_TRUE(test::paintFrames(window_->window(), [&](auto done) { return pumpUntil(done); }));
  // The frames painted above showed the borrowed entries. The rows are rebound only now, and
  // painted again so the picture shows their own.
  if (rebound_) {
    rebindRows();
    ASSERT_TRUE(test::paintFrames(window_->window(), [&](auto done) { return pumpUntil(done); }));
  }
  EXPECT_TRUE(test::widgetMatchesGolden(
      *column, VESSA_TESTS_DIR + "/ui/files/goldens/" + view.golden + "_" + theme.name + ".png"));
}

// Each view is paired with each theme, and the theme's name ends the picture's file name, as in
// "folder_rows_" plus the theme name plus ".png".
INSTANTIATE_TEST_SUITE_P(Rows, LevelListRowsGoldensTest,
                         ::testing::Combine(::testing::ValuesIn(kRowsViews), ::testing::ValuesIn(test::kGoldenThemes)),
                         test::goldenCaseName<RowsView>);

}  // namespace
}  // namespace vessa
