/*
 * Tests the step that turns a parsed markdown tree into the flat list of blocks the view paints.
 * Trees are built by hand, passed to buildMarkdownRenderDocument with the chat's options, and the
 * result is read back as one compact line per block, so a case can state its whole outcome as a
 * string. Further tests compare styles and spacing with the style sheet, check the text that
 * copying gives, and try very deep nesting and broken UTF-8.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/markdown/chat_markdown_style.h"
#include "state/markdown/markdown_render_builder.h"
#include "state/markdown/markdown_test_trees.h"
#include "theme/app_theme.h"

namespace vessa {
namespace {

using test::el;
using test::nodes;
using test::numberedLink;
using test::readRichText;
using test::t;

// Built on first use and then shared, so the sheet and the colour scheme in the options come from
// one and the same theme.
const AppTheme& lightTheme() {
  static const AppTheme theme = AppTheme::light(defaultThemeSeed);
  return theme;
}

MarkdownRenderOptions chatOptions(MarkdownDensity density = MarkdownDensity::chat) {
  MarkdownRenderOptions options;
  options.sheet = chatMarkdownStyle(lightTheme(), std::nullopt, density);
  options.inlines.colorScheme = lightTheme().colorScheme;
  return options;
}

// The switch has no default, so a compiler with switch warnings on points at a role added later
// without a name here. "?" is what a value outside the listed roles would read as.
std::string roleName(MarkdownBlockRole role) {
  switch (role) {
    case MarkdownBlockRole::paragraph: return "p";
    case MarkdownBlockRole::heading: return "h";
    case MarkdownBlockRole::codeBlock: return "code";
    case MarkdownBlockRole::mathBlock: return "math";
    case MarkdownBlockRole::frontMatter: return "front";
    case MarkdownBlockRole::htmlBlock: return "html";
    case MarkdownBlockRole::thematicBreak: return "hr";
    case MarkdownBlockRole::table: return "table";
  }
  return "?";
}

// One line per block: role, nesting, marker, then the text as read.
std::string readBlocks(const MarkdownRenderDocument& document) {
  std::string out;
  for (const MarkdownRenderBlock& block : document.blocks) {
    out += roleName(block.role);
    if (block.headingLevel) out += std::to_string(block.headingLevel);
    if (block.indent) out += " >" + std::to_string(int(block.indent));
    if (block.quoteDepth) out += " q" + std::to_string(block.quoteDepth);
    if (block.marker) out += " " + *block.marker;
    if (block.checkbox) out += *block.checkbox ? " [x]" : " [ ]";
    if (block.checkboxRenderIndex) out += "@" + std::to_string(*block.checkboxRenderIndex);
    if (block.role == MarkdownBlockRole::table) {
      for (const auto& row : block.rows) {
        out += " |";
        for (const auto& cell : row) out += readRichText(cell) + "|";
      }
    } else {
      out += ": " + readRichText(block.text);
    }
    out += "\n";
  }
  return out;
}

// The cases hold functions without captures, and the tree is made inside the loop. List levels add
// 24 to the indent and quote levels 10, so a list in a quote sits at 34 and a nested list at 48.
TEST(MarkdownRenderBuilder, flattens_a_tree_into_the_blocks_the_view_paints) {
  const struct {
    const char* name;
    std::vector<MarkdownNode> (*make)();
    const char* expected;
  } cases[] = {
      {"paragraphs keep single line breaks",
       [] { return nodes(el("p", t("one\ntwo"), el("br"), el("strong", t("three")))); }, "p: one\ntwo\n[three|w600]\n"},
      {"a heading keeps its anchor at its start",
       [] { return nodes(el("h2", el("vessa_anchor", {{"id", "set-up"}}), t("Set up")), el("p", t("x"))); },
       "h2: ^set-upSet up\np: x\n"},
      {"bullets and a numbered list counted from its start",
       [] {
         return nodes(el("ul", el("li", t("a")), el("li", t("b"))),
                      el("ol", {{"start", "3"}}, el("li", el("p", t("c"))), el("li", el("p", t("d")))));
       },
       "p >24 \u2022: a\np >24 \u2022: b\np >24 3.: c\np >24 4.: d\n"},
      {"a nested list indents again and an item's later blocks carry no marker",
       [] {
         return nodes(el("ul", el("li", el("p", t("a")), el("ul", el("li", t("a1"))), el("p", t("more")))));
       },
       "p >24 \u2022: a\np >48 \u2022: a1\np >24: more\n"},
      {"tasks carry their state and the order the renderer builds them in",
       [] {
         // Checkbox indices count an item after the items nested in it. A holds A1 and A2, which
         // take 0 and 1, so A itself gets 2 and B, which follows, gets 3. The blocks still come
         // out top to bottom, so the indices do not rise down the page.
         auto box = [](bool checked) {
           return checked ? el("input", {{"type", "checkbox"}, {"checked", ""}}) : el("input", {{"type", "checkbox"}});
         };
         return nodes(el("ul",
                         el("li", {{"class", "task-list-item"}}, box(false), t("A"),
                            el("ul", el("li", box(true), t("A1")), el("li", box(false), t("A2")))),
                         el("li", box(true), el("p", t("B")))));
       },
       "p >24 [ ]@2: A\np >48 [x]@0: A1\np >48 [ ]@1: A2\np >24 [x]@3: B\n"},
      {"an item that opens with a list or is empty gets its marker on a line of its own",
       [] { return nodes(el("ol", el("li", el("ul", el("li", t("inner")))), el("li"))); },
       "p >24 1.: \np >48 \u2022: inner\np >24 2.: \n"},
      {"quotes count their depth and indent by padding and bar",
       [] {
         return nodes(el("blockquote", el("p", t("outer")),
                         el("blockquote", el("p", t("inner")))), el("p", t("after")));
       },
       "p >10 q1: outer\np >20 q2: inner\np: after\n"},
      {"a list inside a quote",
       [] { return nodes(el("blockquote", el("ul", el("li", t("item"))))); }, "p >34 q1 \u2022: item\n"},
      {"code, math, front matter and raw HTML show their source",
       [] {
         // Line ends at the close of the source are dropped, two of them in the code block, while
         // those inside stay, as the front matter shows. The rule has a block but no text.
         return nodes(el("pre", el("code", {{"class", "language-python"}}, t("print(1)\n\n"))),
                      el("vessa_math_block", t("\\int_0^1 x\\,dx")),
                      el("vessa_frontmatter", t("---\ntitle: A\n---\n")),
                      el("vessa_html_block", t("<div>*not markdown*</div>\n")), el("hr"));
       },
       "code: print(1)\nmath: \\int_0^1 x\\,dx\nfront: ---\ntitle: A\n---\nhtml: <div>*not markdown*</div>\nhr: \n"},
      {"a paragraph holding only an image leaves no line",
       [] { return nodes(el("p", el("img", {{"src", "a.png"}, {"alt", "a"}})), el("p", t("text"))); }, "p: text\n"},
      {"a footnote section lists its definitions with their anchors",
       [] {
         // The id stands on both the list item and the anchor element, yet it reads as one
         // "^fn-1": the item's own id adds no second anchor.
         return nodes(el("section", {{"class", "footnotes"}},
                         el("ol", el("li", {{"id", "fn-1"}},
                                     el("p", el("vessa_anchor", {{"id", "fn-1"}}), t("Note "),
                                        el("a", {{"href", "#fnref-1"}}, t("\u21a9")))))));
       },
       "p >24 1.: ^fn-1Note [\u21a9|nodeco color -> #fnref-1]\n"},
      {"markup the walk does not know stays inside its line",
       [] { return nodes(el("ul", el("li", t("a "), el("abbr", t("b")), t(" c")))); }, "p >24 \u2022: a b c\n"},
      {"a numbered link and a search hit inside a paragraph",
       [] {
         // Ordinal 0 is a real link number and reads "#0"; an ordinary link has none and shows
         // just its target.
         return nodes(el("p", t("see "), numberedLink("#notes", 0, t("notes")), t(" on "), el("vessahl", t("Cache"))));
       },
       "p: see [notes|nodeco color -> #notes #0] on [Cache|w600 bg]\n"},
  };
  for (const auto& c : cases) {
    const auto tree = c.make();
    EXPECT_EQ(readBlocks(buildMarkdownRenderDocument(tree, chatOptions())), c.expected) << c.name;
  }
}

TEST(MarkdownRenderBuilder, a_pipe_table_gives_its_header_row_alignments_and_cells_with_image_alt_texts) {
  // The middle header cell has no align attribute, which must come out as none and not as left.
  // The image stands in a cell because there its alt text is kept, whereas a paragraph holding
  // just an image gives no block.
  auto tree = nodes(el(
      "table",
      el("thead", el("tr", el("th", {{"align", "left"}}, t("name")), el("th", t("size")),
                     el("th", {{"align", "right"}}, t("n")))),
      el("tbody", el("tr", el("td", el("code", t("a.txt"))), el("td", el("img", {{"src", "i.png"}, {"alt", "icon"}})),
                     el("td", t("1"))))));
  const auto options = chatOptions();
  const auto document = buildMarkdownRenderDocument(tree, options);
  ASSERT_EQ(document.blocks.size(), 1u);
  const MarkdownRenderBlock& table = document.blocks[0];
  // The header cells show no w600 mark because their weight is in the cell's base style, and the
  // reading names just what differs from the base. The weight is checked on the base further down.
  EXPECT_EQ(readBlocks(document), "table |name|size|n| |[a.txt|font JetBrains Mono chip]|icon|1|\n");
  EXPECT_EQ(table.alignments, (std::vector<MarkdownCellAlignment>{MarkdownCellAlignment::left,
                                                                  MarkdownCellAlignment::none,
                                                                  MarkdownCellAlignment::right}));
  EXPECT_EQ(table.tableBorder, options.sheet.tableBorder);
  EXPECT_EQ(table.rows[0][0].base.weight, 600) << "header cells are bold";
  EXPECT_EQ(table.rows[1][2].base, options.sheet.paragraph);
  // Copied tables separate cells with tabs and rows with line breaks, and the image is represented
  // by its alt text.
  EXPECT_EQ(document.plainText(), "name\tsize\tn\na.txt\ticon\t1");
}

TEST(MarkdownRenderBuilder, blocks_take_their_styles_padding_and_spacing_from_the_sheet) {
  // Both densities run through the same checks against their own sheet, so no number is written
  // here that a change to the sheet would make stale.
  for (const MarkdownDensity density : {MarkdownDensity::chat, MarkdownDensity::document}) {
    const auto options = chatOptions(density);
    const MarkdownStyleSheet& sheet = options.sheet;
    auto tree = nodes(el("h1", t("Title")), el("p", t("body")), el("blockquote", el("p", t("quoted"))),
                      el("ul", el("li", t("item"))), el("pre", el("code", t("x = 1"))), el("hr"));
    const auto document = buildMarkdownRenderDocument(tree, options);
    ASSERT_EQ(document.blocks.size(), 6u);
    // The names are references to the blocks themselves, because std::tie holds references. The
    // address comparison at the end of the loop depends on that; copies would never match.
    const auto& [heading, body, quote, item, code, rule] =
        std::tie(document.blocks[0], document.blocks[1], document.blocks[2], document.blocks[3], document.blocks[4],
                 document.blocks[5]);
    SCOPED_TRACE(std::string(toString(density)));
    EXPECT_EQ(heading.text.base, sheet.headings[0]);
    EXPECT_EQ(heading.padding, sheet.headingPaddings[0]);
    EXPECT_EQ(heading.spaceBefore, 0) << "nothing above the first block";
    EXPECT_EQ(body.text.base, sheet.paragraph);
    EXPECT_EQ(body.spaceBefore, sheet.blockSpacing);
    EXPECT_EQ(quote.text.base, sheet.blockQuote);
    EXPECT_EQ(item.markerStyle, sheet.listBullet);
    EXPECT_EQ(code.decoration, sheet.codeBlockDecoration);
    EXPECT_EQ(code.padding, sheet.codeBlockPadding);
    EXPECT_FALSE(code.text.softWrap);
    EXPECT_EQ(code.text.base.family, "JetBrains Mono");
    EXPECT_FALSE(code.text.base.codeChipColor) << "a code block sits on its tint, not on chips";
    EXPECT_EQ(rule.decoration, sheet.thematicBreakDecoration);
    auto linked = nodes(el("p", el("code", t("make")), el("a", {{"href", "https://x.org"}}, t("x")),
                           el("em", t("e"))));
    // The runs are copied out, since the document they come from is a temporary that is gone after
    // this statement.
    const auto runs = buildMarkdownRenderDocument(linked, options).blocks.at(0).text.runs;
    ASSERT_EQ(runs.size(), 3u);
    // Whole styles are compared, so a run that also picked up a property from the paragraph would
    // fail here.
    EXPECT_EQ(runs[0].style, sheet.inlineCode) << "a chip in body text is the sheet's inline code";
    EXPECT_EQ(runs[1].style, sheet.link);
    EXPECT_EQ(runs[2].style, sheet.emphasis);
    // The first block has no space above it; the others get the sheet's block spacing whatever
    // their role.
    for (const auto& block : document.blocks) EXPECT_EQ(&block == &heading ? 0 : sheet.blockSpacing, block.spaceBefore);
  }
}

// Copying leaves out what is not text: the anchor, the bullets and the rule give nothing, not even
// an empty line. Inline math gives its source, and the code block loses its closing line break, so
// "b" is followed directly by "end".
TEST(MarkdownRenderBuilder, a_whole_body_copies_as_its_plain_text) {
  auto tree = nodes(el("h1", el("vessa_anchor", {{"id", "intro"}}), t("Intro")),
                    el("p", t("Costs "), el("vessa_math_inline", t("x+y")), t(" and "), el("code", t("make")), t(".")),
                    el("ul", el("li", t("one")), el("li", t("two"))), el("blockquote", el("p", t("said"))),
                    el("pre", el("code", t("a\nb\n"))), el("hr"), el("p", t("end")));
  EXPECT_EQ(buildMarkdownRenderDocument(tree, chatOptions()).plainText(),
            "Intro\nCosts x+y and make.\none\ntwo\nsaid\na\nb\nend");
}

TEST(MarkdownRenderBuilder, ten_thousand_nested_quotes_build_without_recursion) {
  MarkdownNode node = el("p", t("deep"));
  // The tree so far is moved into its new parent. Passing it without the move would copy the whole
  // chain at each of the 10000 levels.
  for (int i = 0; i < 10000; ++i) node = el("blockquote", std::move(node));
  const auto document = buildMarkdownRenderDocument(nodes(std::move(node)), chatOptions());
  ASSERT_EQ(document.blocks.size(), 1u);
  // A walk that called itself for each level would need 10000 nested calls here. The quotes give
  // no blocks of their own; they show just as the depth of the one paragraph.
  EXPECT_EQ(document.blocks[0].quoteDepth, 10000);
  EXPECT_EQ(document.blocks[0].text.text, "deep");
}

TEST(MarkdownRenderBuilder, text_that_is_not_utf8_is_repaired_in_every_block) {
  // Three kinds of damage: a two-byte sequence cut short, a byte that UTF-8 never uses, and a
  // three-byte sequence missing its last byte. Each becomes a single U+FFFD, so the two bytes left
  // in the table cell give one mark and not two.
  auto tree = nodes(el("p", t("a\xc3")), el("pre", el("code", t("b\xff\n"))),
                    el("table", el("tr", el("td", t("\xe2\x82")))));
  const auto document = buildMarkdownRenderDocument(tree, chatOptions());
  EXPECT_EQ(document.plainText(), "a\xEF\xBF\xBD\nb\xEF\xBF\xBD\n\xEF\xBF\xBD");
}

}  // namespace
}  // namespace vessa
