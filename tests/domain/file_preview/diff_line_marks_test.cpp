#include "domain/file_preview/diff_line_marks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessa {
namespace {

using Marks = std::map<std::int64_t, DiffLineMark>;
constexpr DiffLineMark kAdded = DiffLineMark::added;
constexpr DiffLineMark kModified = DiffLineMark::modified;

// The file as the code preview holds it: its text split at "\n".
std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (true) {
    const std::size_t end = text.find('\n', from);
    lines.emplace_back(text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
    if (end == std::string_view::npos) return lines;
    from = end + 1;
  }
}

// One hunk that turns `removed` into `added` between the context lines "a"
// and "b", against a file that holds the added form there.
struct Replacement {
  std::string removed;
  std::string added;
};
DiffLineMark markOfReplacement(const Replacement& replacement) {
  const std::string diff = "@@ -1,3 +1,3 @@\n a\n-" + replacement.removed + "\n+" + replacement.added + "\n b\n";
  const std::vector<std::string> file = {"a", replacement.added, "b"};
  const AnchoredDiffMarks anchored = anchorDiffLineMarks(diff, file);
  EXPECT_EQ(anchored.marks.size(), 1u) << replacement.removed << " -> " << replacement.added;
  return anchored.marks.empty() ? kAdded : anchored.marks.begin()->second;
}

TEST(DiffLineMarks, anchors_hunks_by_their_text_near_the_stated_line) {
  struct Case {
    const char* name;
    std::string diff;
    std::string file;
    Marks marks;
    std::optional<std::int64_t> firstLine;
  };
  // "x\ny" stands at lines 2-3 and again at 8-9.
  const std::string twice = "top\nx\ny\nm1\nm2\nm3\nm4\nx\ny\nend";
  const Case cases[] = {
      {"the short header form names the new start alone",
       "--- a/f\n+++ b/f\n@@ -1 +8 @@\n x\n+y\n", "x\nq\nx\ny\nx\ny", {{6, kAdded}}, 6},
      {"a header with counts and a section name",
       "@@ -1,2 +4,5 @@ fn main()\n x\n+y\n", "x\ny\nz\nx\ny", {{5, kAdded}}, 5},
      {"context found twice goes to the copy nearest the stated line (late)",
       "@@ -7,1 +8,2 @@\n x\n+y\n", twice, {{9, kAdded}}, 9},
      {"context found twice goes to the copy nearest the stated line (early)",
       "@@ -1,1 +3,2 @@\n x\n+y\n", twice, {{3, kAdded}}, 3},
      {"equally near copies: the earlier wins", "@@ -4,1 +5,2 @@\n x\n+y\n", twice, {{3, kAdded}}, 3},
      {"a stated start past the file's end still finds the last copy", "@@ -90,1 +99999999999999999999 @@\n x\n+y\n",
       twice, {{9, kAdded}}, 9},
      {"the context no longer exists", "@@ -1,2 +1,3 @@\n gone\n+y\n", twice, {}, std::nullopt},
      {"a hunk longer than the file", "@@ -1,3 +1,4 @@\n a\n+b\n c\n d\n", "a\nb\nc", {}, std::nullopt},
      {"no header: nothing is read", "--- a/f\n+++ b/f\n+y\n", "y", {}, std::nullopt},
      {"a malformed header opens no hunk", "@@ -x +1 @@\n+y\n", "y", {}, std::nullopt},
      {"a deletion marks nothing", "@@ -1,3 +1,2 @@\n a\n-gone\n b\n", "a\nb", {}, std::nullopt},
      {"the no-newline note is not a line of the file",
       "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b2\n\\ No newline at end of file\n", "a\nb2",
       {{2, kModified}}, 2},
      {"empty diff lines are skipped, not context", "@@ -1,2 +1,3 @@\n a\n\n+n\n b\n", "a\nn\nb", {{2, kAdded}}, 2},
      {"a context line without its space is kept whole", "@@ -1,2 +1,3 @@\nctx\n+n\n", "ctx\nn", {{2, kAdded}}, 2},
      {"hunks mark lines of their own and the first in diff order leads",
       "@@ -20,2 +20,3 @@\n s\n+t\n@@ -1,2 +1,3 @@\n a\n+b\n", "a\nb\nc\ns\nt", {{2, kAdded}, {5, kAdded}}, 5},
      {"a hunk that matches nowhere is skipped, the others still mark",
       "@@ -1,2 +1,3 @@\n gone\n+z\n@@ -5,2 +5,3 @@\n a\n+b\n", "a\nb", {{2, kAdded}}, 2},
      {"a later hunk's mark replaces an earlier one's on the same line",
       "@@ -1,1 +1,2 @@\n a\n+callIt(1, 2)\n@@ -1,2 +1,2 @@\n a\n-callIt(1)\n+callIt(1, 2)\n", "a\ncallIt(1, 2)",
       {{2, kModified}}, 2},
      {"removed lines pair only with added lines of their own run",
       "@@ -1,3 +1,3 @@\n-callIt(1)\n a\n+callIt(1, 2)\n", "a\ncallIt(1, 2)", {{2, kAdded}}, 2},
  };
  for (const Case& c : cases) {
    const AnchoredDiffMarks anchored = anchorDiffLineMarks(c.diff, linesOf(c.file));
    EXPECT_EQ(anchored.marks, c.marks) << c.name;
    EXPECT_EQ(anchored.firstLine, c.firstLine) << c.name;
  }
}

TEST(DiffLineMarks, an_added_line_is_modified_when_it_replaces_a_removed_line_alike_enough) {
  struct Case {
    const char* name;
    Replacement replacement;
    DiffLineMark mark;
  };
  const std::string half(100, 'h');
  const Case cases[] = {
      {"a call gains an argument", {"  openFile(path);", "  openFile(path, mode);"}, kModified},
      {"indentation alone changed", {"        x = 1;", "x = 2;"}, kModified},
      {"exactly half the characters changed", {"abcdefgh", "abcwxyzh"}, kModified},
      {"more than half changed", {"abcdefgh", "abvwxyzh"}, kAdded},
      {"lengths exactly one to two", {"abcd", "abcdefgh"}, kModified},
      {"lengths under one to two", {"abcd", "abcdefghi"}, kAdded},
      {"a removed blank line pairs with nothing", {"   ", "x"}, kAdded},
      // Lengths count UTF-16 code units: an emoji is two, an accented letter one.
      {"characters outside the first plane count twice", {"ab", "ab\xF0\x9F\x98\x80\xF0\x9F\x98\x80"}, kAdded},
      {"multi-byte characters count once", {"abcd", "abcd\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"}, kModified},
      // Half of the first 200 units differ (exactly the threshold); the long tails after them do not count.
      {"lines compare by their first 200 code units",
       {half + std::string(100, 'b') + std::string(300, 'x'), half + std::string(100, 'c') + std::string(300, 'y')},
       kModified},
  };
  for (const Case& c : cases) EXPECT_EQ(markOfReplacement(c.replacement), c.mark) << c.name;
}

TEST(DiffLineMarks, each_removed_line_is_claimed_once_by_the_most_similar_added_line) {
  struct Case {
    const char* name;
    std::vector<std::string> removed;
    std::vector<std::string> added;
    std::vector<DiffLineMark> marks;
  };
  const Case cases[] = {
      {"a short new line among unrelated removals",
       {"return computeTotal(items);", "logger.info(\"done\");"},
       {"int i;"},
       {kAdded}},
      {"two added lines like one removed line: the first takes it",
       {"draw(canvas, shape);"},
       {"draw(canvas, shape, 1);", "draw(canvas, shape, 2);"},
       {kModified, kAdded}},
      {"each added line finds its own removed line, in any order",
       {"beta(two);", "alpha(one);"},
       {"alpha(one, x);", "beta(two, y);"},
       {kModified, kModified}},
      {"a tie goes to the earlier removed line, though the next added line wanted it",
       {"xa", "xb"},
       {"xc", "xa!"},
       {kModified, kAdded}},
  };
  for (const Case& c : cases) {
    std::string diff = "@@ -1,1 +1,1 @@\n";
    for (const std::string& line : c.removed) diff += "-" + line + "\n";
    for (const std::string& line : c.added) diff += "+" + line + "\n";
    const AnchoredDiffMarks anchored = anchorDiffLineMarks(diff, c.added);
    std::vector<DiffLineMark> marks;
    for (const auto& [line, mark] : anchored.marks) marks.push_back(mark);
    EXPECT_EQ(marks, c.marks) << c.name;
    EXPECT_EQ(anchored.firstLine, std::optional<std::int64_t>(1)) << c.name;
  }
}

}  // namespace
}  // namespace vessa
