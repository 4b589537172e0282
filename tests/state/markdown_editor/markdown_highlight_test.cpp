/*
 * Checks how Markdown source is cut into styled runs and what each style id looks like once a
 * palette is built from a theme. The first two tests call buildMarkdownHighlight, mostly through
 * runsOf, which turns offsets into readable text and checks that the runs cover the source without
 * gaps. They compare style ids only; the last test resolves the same ids to fonts, sizes and
 * colours. A change of syntax rules therefore shows up in the run tables, and a change of look in
 * the palette table.
 */
#include "state/markdown_editor/markdown_highlight.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/text/utf16.h"
#include "state/kit/kit_paint.h"

namespace vessa {
namespace markdown_highlight_test {
namespace {

using Part = MarkdownInlinePart;
using StyledRun = std::pair<std::string, MarkdownStyleId>;

// Short ids for the expected tables. The first six are fixed; the rest are computed from a heading
// level and an inline part.
constexpr MarkdownStyleId B = kMarkdownBaseStyle;
constexpr MarkdownStyleId M = kMarkdownMarkerStyle;
constexpr MarkdownStyleId L = kMarkdownListMarkerStyle;
constexpr MarkdownStyleId C = kMarkdownCodeStyle;
constexpr MarkdownStyleId K = kMarkdownLinkStyle;
constexpr MarkdownStyleId F = kMarkdownFenceStyle;
// Level 0 is a line that is no heading. The same mark inside a level 1 heading has its own id,
// markdownLineStyleId(1, Part::dim), so D fits only outside headings.
constexpr MarkdownStyleId D = markdownLineStyleId(0, Part::dim);
constexpr MarkdownStyleId S = markdownLineStyleId(0, Part::strong);
constexpr MarkdownStyleId X = markdownLineStyleId(0, Part::strike);
constexpr MarkdownStyleId E = markdownLineStyleId(0, Part::emphasis);
constexpr MarkdownStyleId H1 = markdownLineStyleId(1);
constexpr MarkdownStyleId H3 = markdownLineStyleId(3);

// The runs as (text, style), after checking that they partition the text.
std::vector<StyledRun> runsOf(const std::u16string& text, bool highlight = true) {
  std::vector<StyledRun> runs;
  // End of the previous run, in UTF-16 units. Each run has to start exactly here, so for "# x" the
  // runs are 0 to 2 and 2 to 3.
  std::size_t at = 0;
  for (const MarkdownSeg& seg : buildMarkdownHighlight(text, highlight)) {
    EXPECT_EQ(seg.start, at) << "runs leave a gap or overlap";
    EXPECT_LT(seg.start, seg.end) << "an empty run";
    // Offsets count UTF-16 units, so the slice is taken before the conversion to UTF-8. An emoji
    // is two units there but four bytes in the expected string.
    runs.emplace_back(fromUtf16(std::u16string_view(text).substr(seg.start, seg.end - seg.start)), seg.style);
    at = seg.end;
  }
  // Catches a missing tail, which the checks inside the loop can't see; for an empty result it
  // demands an empty text.
  EXPECT_EQ(at, text.size()) << "runs stop before the text's end";
  return runs;
}

TEST(MarkdownHighlightBuild, styles_each_line_by_its_syntax_and_the_carried_fence_flag) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<StyledRun> runs;
  };
  // Only a line feed splits lines, and it is a base run of its own, not merged even with base text
  // beside it. The fence state carried from line to line is a plain flag: a tilde line closes a
  // backtick block, and a heading marker inside the block is code. Where a part would be empty, as
  // in "[](x)" or a bare "# ", no run is expected for it.
  const std::vector<Case> cases = {
      {"a backtick fence is closed by a tilde fence", "```\ncode\n~~~\nafter",
       {{"```", F}, {"\n", B}, {"code", C}, {"\n", B}, {"~~~", F}, {"\n", B}, {"after", B}}},
      {"four backticks inside a block close it", "```js\n````\nafter",
       {{"```js", F}, {"\n", B}, {"````", F}, {"\n", B}, {"after", B}}},
      {"a heading marker inside a block is code", "~~~\n# not\n~~~",
       {{"~~~", F}, {"\n", B}, {"# not", C}, {"\n", B}, {"~~~", F}}},
      {"four spaces before tildes are no fence", "    ~~~\n# x",
       {{"    ~~~", B}, {"\n", B}, {"# ", M}, {"x", H1}}},
      {"a hash then a letter is a plain paragraph", "#Title", {{"#Title", B}}},
      {"seven hashes are no heading", "####### x", {{"####### x", B}}},
      {"a level-three heading", "### x", {{"### ", M}, {"x", H3}}},
      {"a bare heading marker", "# ", {{"# ", M}}},
      {"a quote prefix and not the heading after it", "> # H", {{"> ", L}, {"# H", B}}},
      {"nested quote markers are one prefix", ">> >x", {{">> >", L}, {"x", B}}},
      {"a task box belongs to the bullet's prefix", "- [x] done", {{"- [x] ", L}, {"done", B}}},
      {"indentation before a number stays base", "  1. item", {{"  ", B}, {"1. ", L}, {"item", B}}},
      {"a bold word", "**bold** end", {{"**", D}, {"bold", S}, {"**", D}, {" end", B}}},
      {"space-padded double asterisks stay plain", "** bold **", {{"** bold **", B}}},
      {"strikethrough", "~~gone~~", {{"~~", D}, {"gone", X}, {"~~", D}}},
      {"the optional tail is greedy: two emphases make one", "*a* *b*", {{"*", D}, {"a* *b", E}, {"*", D}}},
      {"emphasis inside a word", "a*b*c", {{"a", B}, {"*", D}, {"b", E}, {"*", D}, {"c", B}}},
      {"an identifier's middle between underscores", "my_var_name",
       {{"my", B}, {"_", D}, {"var", E}, {"_", D}, {"name", B}}},
      {"a code span", "x `a*b*` y", {{"x ", B}, {"`", D}, {"a*b*", C}, {"`", D}, {" y", B}}},
      {"a link's web target is dim, not a bare URL", "[site](https://example.org)",
       {{"[", D}, {"site", K}, {"](https://example.org)", D}}},
      {"an image's mark is dim with its bracket", "![alt](img.png)", {{"![", D}, {"alt", K}, {"](img.png)", D}}},
      {"an empty link text gives no link run", "[](x)", {{"[", D}, {"](x)", D}}},
      {"a bare URL stops at a closing parenthesis", "see https://a.b/c) ok",
       {{"see ", B}, {"https://a.b/c", K}, {") ok", B}}},
      {"a bold word in a heading derives from the heading", "# Title **bold**",
       {{"# ", M},
        {"Title ", H1},
        {"**", markdownLineStyleId(1, Part::dim)},
        {"bold", markdownLineStyleId(1, Part::strong)},
        {"**", markdownLineStyleId(1, Part::dim)}}},
      {"a carriage return stays at its line's end", "# A\r\nb", {{"# ", M}, {"A\r", H1}, {"\n", B}, {"b", B}}},
      {"empty lines give only their line feeds", "a\n\nb\n", {{"a", B}, {"\n", B}, {"\n", B}, {"b", B}, {"\n", B}}},
      {"a character outside the first plane inside emphasis", "*\xF0\x9F\x98\x80*",
       {{"*", D}, {"\xF0\x9F\x98\x80", E}, {"*", D}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(runsOf(toUtf16(c.text)), c.runs) << c.name;
  }
}

TEST(MarkdownHighlightBuild, shows_plain_text_when_off_over_the_limit_or_over_a_lines_budget) {
  // The marker takes 2 units, so the text is exactly kMarkdownHighlightLimit units long and the
  // limit itself is still highlighted.
  std::u16string atLimit = u"# " + std::u16string(kMarkdownHighlightLimit - 2, u'a');
  EXPECT_EQ(buildMarkdownHighlight(atLimit).front(), (MarkdownSeg{0, 2, M})) << "exactly the limit is highlighted";
  std::u16string overLimit = atLimit + u"a";
  // Past the limit the entire text is one base run, from 0 to its size.
  EXPECT_EQ(buildMarkdownHighlight(overLimit), (std::vector<MarkdownSeg>{{0, overLimit.size(), B}}))
      << "one unit more is plain";
  EXPECT_EQ(runsOf(u"# **x**", false), (std::vector<StyledRun>{{"# **x**", B}})) << "plain mode";
  EXPECT_TRUE(buildMarkdownHighlight(u"").empty());

  // Each unclosed asterisk scans to the line's end before the emphasis at
  // its end is found.
  std::string unclosed;
  // No asterisk here can close an emphasis, as each follows a space or starts the line. The line
  // has 15,003 characters, so 5,000 scans to its end add up to roughly 37 million steps.
  for (int i = 0; i < 5'000; ++i) unclosed += "*a ";
  unclosed += "_b_";
  // The second line shows that the budget is counted per line: its bold word is still styled after
  // the first line has run out. Even "_b_", valid emphasis, stays plain, because the whole first
  // line falls back to one base run.
  const auto runs = runsOf(toUtf16(unclosed + "\n**c**"));
  EXPECT_EQ(runs, (std::vector<StyledRun>{{unclosed, B}, {"\n", B}, {"**", D}, {"c", S}, {"**", D}}))
      << "the line that spends its budget is plain, the next one is not";

  std::string closed;
  std::vector<StyledRun> closedRuns;
  // The counterpart in length: 15,000 characters and 12,000 runs. Each opener finds its closing
  // asterisk three characters on, so length alone must not use up the budget.
  for (int i = 0; i < 3'000; ++i) {
    closed += "*ab* ";
    closedRuns.insert(closedRuns.end(), {{"*", D}, {"ab", E}, {"*", D}, {" ", B}});
  }
  EXPECT_EQ(runsOf(toUtf16(closed)), closedRuns) << "a long line of openers that all close spends nothing";
}

TEST(MarkdownPalette, derives_every_style_from_the_base_and_the_scheme) {
  const AppTheme theme = AppTheme::light(defaultThemeSeed);
  const ColorScheme& scheme = theme.colorScheme;
  // Starting point of the palette. The expected styles below are this one with single fields
  // changed.
  const MarkdownHighlightStyle base = markdownSourceBaseStyle(theme);
  EXPECT_EQ(base.families.front(), theme.fontFamily);
  EXPECT_EQ(base.size, 14);
  EXPECT_EQ(base.lineHeight, 1.5);
  EXPECT_EQ(base.weight, 400);
  EXPECT_EQ(base.color, scheme.onSurface);

  const MarkdownPalette palette = MarkdownPalette::of(scheme, base);
  // The complete fallback list, in order, for code and fence text; it replaces the base families
  // instead of being added to them.
  const std::vector<std::string> mono{"JetBrains Mono", "Symbols Nerd Font Mono", "Noto Sans SC", "Menlo",
                                      "monospace"};
  // Copies the base and applies one change, so a case lists only what differs. Since whole styles
  // are compared, a field that changes unexpectedly fails too.
  const auto with = [&](auto change) {
    MarkdownHighlightStyle style = base;
    change(style);
    return style;
  };
  struct Case {
    const char* name;
    MarkdownStyleId id;
    MarkdownHighlightStyle style;
  };
  // Sizes are factors of the base size 14: code is 0.94 * 14 = 13.16 and a level 1 heading 14 *
  // 1.55 = 21.7. Inline parts build on their line's style, so emphasis in a heading keeps weight
  // 700, while the dim marks go back to 400 and keep only the heading's size and line height.
  const std::vector<Case> cases = {
      {"base", B, base},
      {"heading marker", M, with([&](auto& s) { s.color = withOpacity(scheme.onSurface, 0.38); })},
      {"list marker", L, with([&](auto& s) { s.color = scheme.primary; })},
      {"link", K, with([&](auto& s) { s.color = scheme.primary; })},
      {"code", C, with([&](auto& s) {
         s.families = mono;
         s.size = 0.94 * 14;
         s.background = scheme.surfaceContainerHighest;
       })},
      {"fence", F, with([&](auto& s) {
         s.families = mono;
         s.size = 0.94 * 14;
         s.color = withOpacity(scheme.onSurface, 0.38);
       })},
      {"inline marks", D, with([&](auto& s) { s.color = withOpacity(scheme.onSurface, 0.38); })},
      {"strong", S, with([&](auto& s) { s.weight = 700; })},
      {"strikethrough", X, with([&](auto& s) { s.strikethrough = true; })},
      {"emphasis", E, with([&](auto& s) { s.italic = true; })},
      {"heading 1", H1, with([&](auto& s) {
         s.size = 14 * 1.55;
         s.weight = 700;
         s.lineHeight = 1.3;
       })},
      {"heading 6", markdownLineStyleId(6), with([&](auto& s) {
         s.size = 14 * 1.04;
         s.weight = 700;
         s.lineHeight = 1.3;
       })},
      {"marks in a heading keep its size at weight 400", markdownLineStyleId(2, Part::dim), with([&](auto& s) {
         s.size = 14 * 1.38;
         s.lineHeight = 1.3;
         s.color = withOpacity(scheme.onSurface, 0.38);
       })},
      {"a bold word in a heading keeps the heading's size", markdownLineStyleId(1, Part::strong),
       with([&](auto& s) {
         s.size = 14 * 1.55;
         s.weight = 700;
         s.lineHeight = 1.3;
       })},
      {"emphasis in a heading stays bold", markdownLineStyleId(4, Part::emphasis), with([&](auto& s) {
         s.size = 14 * 1.14;
         s.weight = 700;
         s.lineHeight = 1.3;
         s.italic = true;
       })},
  };
  for (const Case& c : cases) EXPECT_EQ(palette.style(c.id), c.style) << c.name;
  // Levels outside 1 to 6 give the nearest valid heading: 0 acts as 1 and 9 as 6.
  EXPECT_EQ(palette.heading(0), palette.heading(1)) << "levels are clamped";
  EXPECT_EQ(palette.heading(9), palette.heading(6)) << "levels are clamped";

  ColorScheme noHighest = scheme;
  // A colour of 0 counts as not set, which makes code take the plain surface colour as its
  // background.
  noHighest.surfaceContainerHighest = 0;
  EXPECT_EQ(MarkdownPalette::of(noHighest, base).style(C).background, scheme.surface)
      << "code falls back to the surface";
}

}  // namespace
}  // namespace markdown_highlight_test
}  // namespace vessa
