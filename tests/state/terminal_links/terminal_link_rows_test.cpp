/*
 * Checks how rows read back from an emulator become the snapshot that link detection works on:
 * padded to the screen's width, marked where they continue the row above, and with hyperlink
 * targets replaced by ids. Each test also runs detectTerminalLinks() on the snapshot, because a
 * wrong width, wrap mark or id would show up as wrong links or spans.
 */
#include "state/terminal_links/terminal_link_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/terminal/terminal_links.h"

namespace vessa {
namespace {

// A row as an emulator reads it back: only up to its last printed cell.
TerminalRowSnapshot printed(std::string_view text, bool runsOn = false, std::vector<std::string> targets = {}) {
  TerminalRowSnapshot row;
  row.softWrapped = runsOn;
  for (std::size_t i = 0; i < text.size(); ++i) {
    row.cells.push_back({static_cast<char32_t>(text[i]), 1, i < targets.size() ? targets[i] : std::string()});
  }
  return row;
}

TEST(TerminalLinkRows, rows_read_back_short_are_as_wide_as_the_screen_so_no_false_edge_joins_them) {
  // The address ends well before the right edge: the next row is text of
  // its own, not the address's continuation.
  const std::vector<TerminalRowSnapshot> rows = {printed("see https://example.org/docs"), printed("guide.md now")};
  // The 40 is the number of the first row and the 80 the width in columns. The address has 24
  // characters from column 4 on and so ends at 27, far from the edge; its span is reported on row
  // 40, not on row 0.
  const auto snapshot = terminalLinkSnapshotOf(rows, 40, 80);
  ASSERT_EQ(snapshot.rows.size(), 2u);
  EXPECT_EQ(snapshot.firstRow, 40);
  EXPECT_EQ(snapshot.rows[0].length(), 80);
  EXPECT_EQ(snapshot.rows[0].codePointAt(79), 0u);
  const auto links = detectTerminalLinks(snapshot, {});
  ASSERT_FALSE(links.empty());
  EXPECT_EQ(links.front().target, "https://example.org/docs");
  EXPECT_EQ(links.front().spans, (std::vector<CellSpan>{{40, 4, 27}}));
}

TEST(TerminalLinkRows, a_row_the_one_above_runs_on_into_continues_its_line) {
  const std::vector<TerminalRowSnapshot> rows = {printed("https://example.org/a", true), printed("bc"),
                                                 printed("next")};
  // The width of 21 is exactly the length of the first row's text, so the address fills it. The
  // mark moves down a row on the way: softWrapped is set on the row that runs on, isWrapped on the
  // one that continues it.
  const auto snapshot = terminalLinkSnapshotOf(rows, 0, 21);
  EXPECT_FALSE(snapshot.rows[0].isWrapped);
  EXPECT_TRUE(snapshot.rows[1].isWrapped);
  EXPECT_FALSE(snapshot.rows[2].isWrapped) << "the row above ended with its own line feed";
  const auto links = detectTerminalLinks(snapshot, {});
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].target, "https://example.org/abc");
  EXPECT_EQ(links[0].spans, (std::vector<CellSpan>{{0, 0, 20}, {1, 0, 1}}));
}

TEST(TerminalLinkRows, each_hyperlink_target_gets_an_id_so_runs_split_where_it_changes) {
  const std::string a = "https://a.example/";
  const std::string b = "https://b.example/";
  const std::vector<TerminalRowSnapshot> rows = {
      printed("AABB A", false, {a, a, b, b, "", a}),
  };
  const auto snapshot = terminalLinkSnapshotOf(rows, 0, 10);
  EXPECT_EQ(snapshot.rows[0].hyperlinkAt(0), snapshot.rows[0].hyperlinkAt(5)) << "one target, one id";
  EXPECT_NE(snapshot.rows[0].hyperlinkAt(1), snapshot.rows[0].hyperlinkAt(2));
  // The space has no target, and id 0 says so.
  EXPECT_EQ(snapshot.rows[0].hyperlinkAt(4), 0u);
  EXPECT_EQ(snapshot.hyperlinkFor(snapshot.rows[0].hyperlinkAt(2)), b);
  const auto links = detectTerminalLinks(snapshot, {});
  // Target a yields two links although it has one id: cells 0 to 1 and cell 5 are separate runs
  // with b and a bare cell between them.
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0], (TerminalLink{TerminalLinkKind::url, a, std::nullopt, {{0, 0, 1}}}));
  EXPECT_EQ(links[1], (TerminalLink{TerminalLinkKind::url, b, std::nullopt, {{0, 2, 3}}}));
  EXPECT_EQ(links[2], (TerminalLink{TerminalLinkKind::url, a, std::nullopt, {{0, 5, 5}}}));
}

}  // namespace
}  // namespace vessa
