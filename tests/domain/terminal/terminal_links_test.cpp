/*
 * Checks how links are found on a terminal screen and looked up by cell. Screen rows become a
 * snapshot, and detection reads explicit hyperlinks, web addresses, file paths and slash words
 * from it, then returns one list in reading order. Further tests cover limiting the snapshot to
 * the visible rows, finding the link over a cell and comparing two links. Expected links are
 * written with small builders, and most screen tests run through one shared table check.
 */
#include "domain/terminal/terminal_links.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/terminal_screen_rows.h"

namespace vessa {
namespace {

// A span is a row, a first column and a last column, both columns inclusive: "docs" starting at
// column 4 is {0, 4, 7}. A link running over several rows has one span for each.
TerminalLink url(std::string target, std::vector<CellSpan> spans) {
  return {TerminalLinkKind::url, std::move(target), std::nullopt, std::move(spans)};
}

// This is the one builder that takes a line number; the other kinds leave it unset, and a path
// without a line passes `std::nullopt`.
TerminalLink path(std::string target, std::optional<std::int64_t> line, std::vector<CellSpan> spans) {
  return {TerminalLinkKind::path, std::move(target), line, std::move(spans)};
}

TerminalLink command(std::string target, std::vector<CellSpan> spans) {
  return {TerminalLinkKind::command, std::move(target), std::nullopt, std::move(spans)};
}

TerminalLink ambiguous(std::string target, std::vector<CellSpan> spans) {
  return {TerminalLinkKind::ambiguousSlash, std::move(target), std::nullopt, std::move(spans)};
}

struct ScreenCase {
  const char* name;
  int columns;
  // A row is its text, then optionally a string that gives the hyperlink id under each column,
  // with a blank for none, then a flag that marks the row as soft-wrapped.
  std::vector<ScreenRow> rows;
  std::vector<TerminalLink> links;
  // Maps the ids used in the rows to their URIs. An id may be left out, which is how the case of
  // an unregistered id is made.
  std::map<std::uint32_t, std::string> hyperlinks = {};
  // A case that names no commands runs as an agent tab that knows /help. An explicit empty set
  // means a tab without an agent.
  std::set<std::string> commands = {"/help"};
};

void expectLinks(const std::vector<ScreenCase>& cases) {
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TerminalLinkSnapshot snapshot = screenSnapshotOf(c.rows, c.columns, c.hyperlinks);
    EXPECT_EQ(detectTerminalLinks(snapshot, c.commands), c.links);
  }
}

TEST(TerminalLinksTest, osc8_hyperlinks_give_links_only_for_web_and_local_files) {
  // Holds an address, a path and a known command, each of which would be a link on its own.
  // Expecting no links thus proves that text under a hyperlink id is skipped by the other passes
  // even when its URI is rejected.
  const std::string hidden = "https://example.com src/a.ts:3 /help";
  const std::string allOne(hidden.size(), '1');
  // File URIs count only with an empty host or localhost in whatever letter case, and their path
  // is percent-decoded, so %20 becomes a space. One id forms one link only while its cells touch.
  // Across rows this means the last column followed by column 0: in 10 columns, a run ending at
  // column 9 continues, but one ending at column 8 starts a new link.
  expectLinks({
      {"a web hyperlink covers its cells", 30, {{"see docs here", "    1111"}},
       {url("https://example.com/docs", {{0, 4, 7}})}, {{1, "https://example.com/docs"}}},
      {"another scheme gives nothing and hides the text inside it", 40, {{hidden, allOne}}, {},
       {{1, "ssh://example.com"}}},
      {"an id without a registered URI hides the text too", 40, {{hidden, allOne}}, {}},
      {"a file URI on localhost gives the decoded path", 30, {{"notes", "11111"}},
       {path("/tmp/my notes.txt", std::nullopt, {{0, 0, 4}})}, {{1, "file://LocalHost/tmp/my%20notes.txt"}}},
      {"a file URI with an empty host", 30, {{"hosts", "11111"}},
       {path("/etc/hosts", std::nullopt, {{0, 0, 4}})}, {{1, "file:///etc/hosts"}}},
      {"a file URI on another host gives nothing", 30, {{"/etc/hosts", "1111111111"}}, {},
       {{1, "file://server/etc/hosts"}}},
      {"invalid percent-encoding gives nothing", 30, {{"broken", "111111"}}, {}, {{1, "file:///tmp/a%zz"}}},
      {"a web URI without a host gives nothing", 30, {{"nohost", "111111"}}, {}, {{1, "http:///path"}}},
      {"adjacent runs with different ids are two links", 30, {{"onetwo", "111222"}},
       {url("https://a.example/1", {{0, 0, 2}}), url("https://b.example/2", {{0, 3, 5}})},
       {{1, "https://a.example/1"}, {2, "https://b.example/2"}}},
      {"a gap splits one id into two links", 30, {{"one two", "111 111"}},
       {url("https://a.example/1", {{0, 0, 2}}), url("https://a.example/1", {{0, 4, 6}})},
       {{1, "https://a.example/1"}}},
      {"a run from the last column into column 0 is one link", 10,
       {{"see   docu", "      1111"}, {"mentation", "111111111"}},
       {url("https://a.example/docs", {{0, 6, 9}, {1, 0, 8}})}, {{1, "https://a.example/docs"}}},
      {"a run ending before the last column does not continue", 10,
       {{"see  docs", "     1111"}, {"ok", "11"}},
       {url("https://a.example/docs", {{0, 5, 8}}), url("https://a.example/docs", {{1, 0, 1}})},
       {{1, "https://a.example/docs"}}},
  });
}

TEST(TerminalLinksTest, web_addresses_join_hard_wrapped_rows_up_to_three) {
  // A row broken by the program itself carries no wrap flag, so joining relies on layout. The
  // address must reach the edge or the box border with at most one blank column left: inside the
  // box one blank joins and two do not. The continuation may be indented no further than the
  // address: it starts at column 4, so four blanks join and five do not. Three rows are the limit,
  // and a soft-wrapped row ends the search but keeps the rows already joined.
  expectLinks({
      {"two rows", 20, {{"https://example.com/"}, {"docs/page here"}},
       {url("https://example.com/docs/page", {{0, 0, 19}, {1, 0, 8}})}},
      {"three rows", 20, {{"https://example.com/"}, {"aaaaaaaaaaaaaaaaaaaa"}, {"bbb end"}},
       {url("https://example.com/aaaaaaaaaaaaaaaaaaaabbb", {{0, 0, 19}, {1, 0, 19}, {2, 0, 2}})}},
      {"never a fourth row", 20,
       {{"https://example.com/"}, {"aaaaaaaaaaaaaaaaaaaa"}, {"bbbbbbbbbbbbbbbbbbbb"}, {"ccc"}},
       {url("https://example.com/aaaaaaaaaaaaaaaaaaaabbbbbbbbbbbbbbbbbbbb", {{0, 0, 19}, {1, 0, 19}, {2, 0, 19}})}},
      {"a continuation indented as far as the address starts", 20, {{"go: https://ex.com/a"}, {"    b/c"}},
       {url("https://ex.com/ab/c", {{0, 4, 19}, {1, 4, 6}})}},
      {"a continuation indented further is not joined", 20, {{"go: https://ex.com/a"}, {"     b/c"}},
       {url("https://ex.com/a", {{0, 4, 19}})}},
      {"an address ending two columns before the edge is not joined", 22,
       {{"https://example.com/"}, {"docs/page"}}, {url("https://example.com/", {{0, 0, 19}})}},
      {"a soft-wrapped row is never a continuation", 20,
       {{"https://example.com/"}, {"aaaaaaaaaaaaaaaaaaaa"}, {"bbb", "", true}},
       {url("https://example.com/aaaaaaaaaaaaaaaaaaaa", {{0, 0, 19}, {1, 0, 19}})}},
      {"inside a box, ending in the column before the border", 26,
       {{"│ https://example.com/ │"}, {"│ docs/page            │"}},
       {url("https://example.com/docs/page", {{0, 2, 21}, {1, 2, 10}})}},
      {"inside a box, ending two columns before the border", 26,
       {{"│ https://example.com/  │"}, {"│ docs/page             │"}},
       {url("https://example.com/", {{0, 2, 21}})}},
      {"wide characters before an address shift its cells", 30, {{"😀 文 https://example.com"}},
       {url("https://example.com", {{0, 6, 24}})}},
  });
}

TEST(TerminalLinksTest, file_paths_keep_their_line_and_join_hard_wrapped_rows) {
  expectLinks({
      {"a line number is the line, the suffix stays in the cells", 30, {{"error in src/a.ts:12 now"}},
       {path("src/a.ts", 12, {{0, 9, 19}})}},
      {"a column after the line", 30, {{"src/a.ts:12:5"}}, {path("src/a.ts", 12, {{0, 0, 12}})}},
      {"wide characters before a path", 30, {{"文件 src/a.ts:3"}}, {path("src/a.ts", 3, {{0, 5, 14}})}},
      {"a path only the joined rows make recognisable", 20, {{"open src/components/"}, {"view.tsx:40 ok"}},
       {path("src/components/view.tsx", 40, {{0, 5, 19}, {1, 0, 10}})}},
      {"an absolute path continued on the next row", 20, {{"at /home/user/proj/a"}, {"pp/main.c:7"}},
       {path("/home/user/proj/app/main.c", 7, {{0, 3, 19}, {1, 0, 10}})}},
      {"a bare word joins only after a separator", 20, {{"at /home/user/proj/a"}, {"bc done"}},
       {path("/home/user/proj/a", std::nullopt, {{0, 3, 19}})}},
      {"a bare word after a slash joins", 20, {{"at /home/user/proj/"}, {"bc done"}},
       {path("/home/user/proj/bc", std::nullopt, {{0, 3, 18}, {1, 0, 1}})}},
  });
}

TEST(TerminalLinksTest, slash_words_are_commands_or_ambiguous_in_an_agent_tab) {
  // With an agent, a slash word is a command if it is known, contains a colon or follows an
  // instruction word such as "run". Otherwise it is ambiguous. The instruction word must stand
  // alone, so "rerun" does not count. A second slash makes it a path, and this also holds across
  // rows: /opt at the right edge joins /tool/run.sh instead of becoming a slash word.
  expectLinks({
      {"a slash word the agent knows", 30, {{"press /help now"}}, {command("/help", {{0, 6, 10}})}},
      {"an unknown one after an instruction word", 30, {{"run /deploy now"}}, {command("/deploy", {{0, 4, 10}})}},
      {"an instruction word with a backtick", 30, {{"Use `/deploy`"}}, {command("/deploy", {{0, 5, 11}})}},
      {"an instruction word glued to another word is none", 30, {{"rerun /deploy"}},
       {ambiguous("/deploy", {{0, 6, 12}})}},
      {"an unknown one on its own", 30, {{"see /deploy"}}, {ambiguous("/deploy", {{0, 4, 10}})}},
      {"a word with a colon", 30, {{"/mcp:list"}}, {command("/mcp:list", {{0, 0, 8}})}},
      {"followed by another slash it is a path", 30, {{"ls /a/b/c"}}, {path("/a/b/c", std::nullopt, {{0, 3, 8}})}},
      {"without an agent a slash word is a path", 30, {{"press /help now"}},
       {path("/help", std::nullopt, {{0, 6, 10}})}, {}, {}},
      {"a slash word that starts a wrapped path", 20, {{"installed in    /opt"}, {"/tool/run.sh"}},
       {path("/opt/tool/run.sh", std::nullopt, {{0, 16, 19}, {1, 0, 11}})}},
  });
}

TEST(TerminalLinksTest, links_come_in_reading_order_whatever_pass_found_them) {
  // The hyperlink lies on the second row and so must come last, though a different pass finds it
  // than the links before it. Sorting goes by row, then by column.
  expectLinks({
      {"every pass on two rows", 40,
       {{"src/a.ts https://example.com /help"}, {"docs", "1111"}},
       {path("src/a.ts", std::nullopt, {{0, 0, 7}}), url("https://example.com", {{0, 9, 27}}),
        command("/help", {{0, 29, 33}}), url("https://a.example/docs", {{1, 0, 3}})},
       {{1, "https://a.example/docs"}}},
      {"an empty buffer", 40, {}, {}},
      {"blank rows", 40, {{""}, {"   "}}, {}},
  });
}

TEST(TerminalLinksTest, only_the_visible_rows_are_read) {
  std::vector<ScreenRow> rows;
  // Each address takes 21 of the 30 columns, so it ends far from the edge and does not join the
  // row below.
  for (int i = 0; i < 5; ++i) rows.push_back({"https://example.com/" + std::to_string(i)});
  const TerminalLinkSnapshot buffer = screenSnapshotOf(rows, 30);
  struct Case {
    const char* name;
    int topRow;
    int height;
    std::vector<TerminalLink> links;
  };
  // Spans keep the row numbers of the buffer, not of the view: a view starting at row 2 reports
  // rows 2 and 3. Hit tests must therefore use buffer rows as well.
  const std::vector<Case> cases = {
      {"two rows in the middle", 2, 2,
       {url("https://example.com/2", {{2, 0, 20}}), url("https://example.com/3", {{3, 0, 20}})}},
      {"a view past the end shows the last row", 9, 3, {url("https://example.com/4", {{4, 0, 20}})}},
      {"zero height", 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detectTerminalLinks(visibleTerminalLinkSnapshot(buffer, c.topRow, c.height), {}), c.links);
  }
}

TEST(TerminalLinksTest, visible_row_range_clamps_to_the_buffer) {
  struct Case {
    int lineCount;
    int topRow;
    int height;
    TerminalRowRange range;
  };
  // Both ends of a range are inclusive, and {0, -1} stands for no rows. A negative top is moved to
  // 0 before the height is counted, so -5 with height 3 gives 0 to 2. A top past the end is moved
  // to the last row, 99. The largest int as height must still end at the last row.
  const Case cases[] = {
      {100, 10, 20, {10, 29}}, {100, 90, 20, {90, 99}}, {100, -5, 3, {0, 2}}, {100, 150, 3, {99, 99}},
      {0, 0, 20, {0, -1}},     {100, 10, 0, {0, -1}},   {5, 0, 2147483647, {0, 4}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(visibleTerminalRowRange(c.lineCount, c.topRow, c.height), c.range)
        << c.lineCount << " lines from " << c.topRow << " for " << c.height;
  }
}

TEST(TerminalLinksTest, link_at_finds_the_first_link_over_a_cell) {
  // The two links share cell 8 of row 1 on purpose, to show that the earlier one in the list wins.
  const std::vector<TerminalLink> links = {
      url("https://example.com/docs/page", {{0, 10, 19}, {1, 0, 8}}),
      path("src/a.ts", 3, {{1, 8, 15}}),
  };
  // The result points into the list passed in, so it is valid only as long as that vector is
  // neither changed nor destroyed.
  EXPECT_EQ(linkAt(links, 0, 10), &links[0]);
  EXPECT_EQ(linkAt(links, 1, 8), &links[0]);
  EXPECT_EQ(linkAt(links, 1, 9), &links[1]);
  EXPECT_EQ(linkAt(links, 0, 9), nullptr);
  EXPECT_EQ(linkAt(links, 1, 16), nullptr);
  EXPECT_EQ(linkAt(links, 2, 0), nullptr);

  const TerminalLink moved = path("src/a.ts", 3, {{1, 8, 16}});
  const TerminalLink otherLine = path("src/a.ts", 4, {{1, 8, 15}});
  // A copy has another address, so the comparison below passes only if content is compared, not
  // pointers. That lets a link be recognised in a freshly detected list. Spans and line count too:
  // a link with one more cell or another line number is a different one.
  const TerminalLink copy = links[1];
  EXPECT_TRUE(sameTerminalLink(nullptr, nullptr));
  EXPECT_TRUE(sameTerminalLink(&links[1], &copy));
  EXPECT_FALSE(sameTerminalLink(&links[1], nullptr));
  EXPECT_FALSE(sameTerminalLink(&links[1], &moved));
  EXPECT_FALSE(sameTerminalLink(&links[1], &otherLine));
}

}  // namespace
}  // namespace vessa
