/*
 * Checks a collapsible tile of memory citations: its title, the file and session rows in its
 * panel, and what a tap on a row opens. Rows get their openers from a link scope around the tile,
 * so show() adds a scope only when callbacks are given. A tap on the header brings the rows and
 * another takes them away, so a test opens the tile before it reads or taps them.
 */
#include "ui/chat_bubbles/memory_citation_tile.h"

#include <gtkmm/window.h>

#include <optional>
#include <string>
#include <vector>

#include "state/kit/kit_icon.h"
#include "ui/chat_bubbles/widget_taps.h"
#include "ui/chat_links/file_path_link_scope.h"

namespace vessa {
namespace {

const AppTheme theme = AppTheme::light(0xFF4682B4);

// Two files and one session, hence "3 refs". The second file has an end line but no start, which
// counts as no line: its row shows the bare path and opens without a line number.
MemoryCitation citation() {
  MemoryCitationEntry ranged{"build/notes.md", 7, 9, "release flags"};
  MemoryCitationEntry whole{"people.md", std::nullopt, 4, std::nullopt};
  return MemoryCitation{{ranged, whole}, {"rollout-2026-12-01-abc"}};
}

class MemoryCitationTileTest : public test::TapStageTest {
 protected:
  // The tile alone, or inside a link scope with these openers.
  ui::MemoryCitationTile& show(MemoryCitation cited, std::optional<FilePathLinkCallbacks> callbacks) {
    auto* tile = Gtk::make_managed<ui::MemoryCitationTile>(std::move(cited), [] { return theme; });
    Gtk::Widget* top = tile;
    // The scope takes the tile as its child, so the scope is what goes into the column.
    if (callbacks) top = Gtk::make_managed<ui::FilePathLinkScope>(*tile, *callbacks);
    stage_->window.set_default_size(420, 200);
    stage_->column.pack_start(*top, Gtk::PACK_SHRINK);
    stage_->window.add(stage_->column);
    stage_->window.show_all();
    EXPECT_TRUE(pumpUntil([&] { return tile->header().get_mapped(); }));
    return *tile;
  }
};

TEST_F(MemoryCitationTileTest, opens_upwards_into_files_then_sessions_and_each_row_opens_its_target) {
  std::vector<std::string> opened;
  FilePathLinkCallbacks callbacks;
  callbacks.openPath = [&](const std::string& path, std::optional<int> line, const FilePathOpenOptions&) {
    opened.push_back(path + (line ? " @" + std::to_string(*line) : " @none"));
  };
  callbacks.openRollout = [&](const std::string& id) { opened.push_back("rollout " + id); };
  auto& tile = show(citation(), callbacks);
  EXPECT_EQ(tile.title(), "Memory · 3 refs");
  EXPECT_FALSE(tile.expanded()) << "tiles start collapsed";
  EXPECT_TRUE(tile.rows().empty());

  tap(tile.header());
  // The rows have to be mapped before the loop below can tap them.
  ASSERT_TRUE(pumpUntil([&] { return !tile.rows().empty() && tile.rows().back()->get_mapped(); }));
  EXPECT_TRUE(tile.wantKeepAlive());
  EXPECT_EQ(tile.headings(), (std::vector<std::string>{"Files", "Sessions"}));
  const auto rows = tile.rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]->text().get_text(), "~/.codex/memories/build/notes.md:7-9");
  EXPECT_EQ(rows[1]->text().get_text(), "~/.codex/memories/people.md");
  // Both origins are taken in the tile's coordinates, where the smaller y is higher up.
  int x = 0, rowY = 0, headerY = 0;
  rows[2]->translate_coordinates(tile, 0, 0, x, rowY);
  tile.header().translate_coordinates(tile, 0, 0, x, headerY);
  EXPECT_LT(rowY, headerY) << "the panel stands above the header";

  for (auto* row : rows) {
    EXPECT_TRUE(row->arrowShown());
    tap(*row);
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"~/.codex/memories/build/notes.md @7", "~/.codex/memories/people.md @none",
                                              "rollout rollout-2026-12-01-abc"}))
      << "a range opens at its first line";

  tap(tile.header());
  ASSERT_TRUE(pumpUntil([&] { return !tile.expanded() && tile.rows().empty(); }));
}

TEST_F(MemoryCitationTileTest, without_openers_the_rows_are_plain_text_but_the_tile_still_opens) {
  struct Case {
    const char* label;
    std::optional<FilePathLinkCallbacks> callbacks;
    bool fileArrow;
    bool rolloutArrow;
  };
  FilePathLinkCallbacks pathsOnly;
  pathsOnly.openPath = [](const std::string&, std::optional<int>, const FilePathOpenOptions&) {};
  const Case cases[] = {
      {"outside any scope", std::nullopt, false, false},
      {"a scope that opens no rollouts", pathsOnly, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // show() fills the stage's window and column, so each case needs a new stage. The previous
    // tile goes with the old one.
    stage_ = std::make_unique<Stage>();
    auto& tile = show(citation(), c.callbacks);
    // Toggles without pointer events, and the tile is already open on return.
    tile.tapHeader();
    ASSERT_TRUE(tile.expanded());
    const auto rows = tile.rows();
    ASSERT_EQ(rows.size(), 3u);
    // The two kinds of row depend on separate callbacks: with openPath alone, row 0 has an arrow
    // and row 2 has none.
    EXPECT_EQ(rows[0]->arrowShown(), c.fileArrow);
    EXPECT_EQ(rows[2]->arrowShown(), c.rolloutArrow);
  }
}

}  // namespace
}  // namespace vessa
