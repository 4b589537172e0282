/*
 * Turns small Markdown trees into one rich text each with buildMarkdownInlineSpans and checks its
 * text, styles, links, anchors and boxes. The trees come from the helpers el, t, nodes and
 * numberedLink, and the options from cellOptions. readRichText writes the result as a compact
 * string, so one table can cover many elements. The later tests look at the runs directly where
 * that string is too coarse: for boxes, exact sizes and link styles.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/markdown/chat_markdown_style.h"
#include "state/markdown/code_chip_style.h"
#include "state/markdown/markdown_inline_spans.h"
#include "state/markdown/markdown_link_style.h"
#include "state/markdown/markdown_test_trees.h"
#include "state/markdown/search_highlight.h"
#include "theme/app_theme.h"

namespace vessa {
namespace {

using test::el;
using test::nodes;
using test::numberedLink;
using test::readRichText;
using test::t;

const ColorScheme& lightScheme() { return AppTheme::schemeFromSeed(defaultThemeSeed, Brightness::light); }

// The base style has a family and size of its own, so a run that falls back to it can be told from
// one that sets the code font. The size of 15 is also what the chip sizes below are worked out
// from.
MarkdownInlineOptions cellOptions(bool showImageAlt = false) {
  MarkdownInlineOptions options;
  options.baseStyle.family = "Body Sans";
  options.baseStyle.size = 15;
  options.colorScheme = lightScheme();
  options.showImageAlt = showImageAlt;
  return options;
}

TEST(MarkdownInlineSpans, builds_one_rich_text_whose_text_is_what_the_spans_show) {
  // In the expected strings, text in the base style stands bare and a styled run is written as
  // [text|marks]. An arrow gives the link's target, # its ordinal, and ^ an anchor's id at the
  // place it marks. The anchor with an empty id leaves no mark. For the bare domain the spaces
  // stay in the shown text but not in the target.
  const struct {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing. Each tree is built
    // only when its row runs.
    std::vector<MarkdownNode> (*make)();
    bool showImageAlt;
    const char* expected;
  } cases[] = {
      {"plain text adds no run", [] { return nodes(t("just text")); }, false, "just text"},
      {"strong, em and del lay their marks over the base",
       [] { return nodes(el("strong", t("b")), t(" "), el("em", t("i")), t(" "), el("del", t("d"))); }, false,
       "[b|w600] [i|i] [d|del]"},
      {"nested emphasis merges both marks",
       [] { return nodes(el("strong", t("a"), el("em", t("b")))); }, false, "[a|w600][b|w600 i]"},
      {"a line break is a line feed without a style",
       [] { return nodes(t("one"), el("br"), t("two")); }, false, "one\ntwo"},
      {"anchors add no text but mark where they sit",
       [] { return nodes(el("vessa_anchor", {{"id", "intro"}}), t("Intro"), el("vessa_anchor", {{"id", ""}})); },
       false, "^introIntro"},
      {"inline math shows its TeX in the code font",
       [] { return nodes(t("so "), el("vessa_math_inline", t("x+y")), t(".")); }, false,
       "so [x+y|font JetBrains Mono]."},
      {"a web address in a code span is a link in the body font",
       [] { return nodes(el("code", t("https://example.com/a"))); }, false,
       "[https://example.com/a|nodeco color -> https://example.com/a]"},
      {"a bare domain in a code span links over https",
       [] { return nodes(el("code", t(" example.com "))); }, false,
       "[ example.com |nodeco color -> https://example.com]"},
      {"a file path with a line in a code span opens through vessapath",
       [] { return nodes(el("code", t("src/main.cpp:12"))); }, false,
       "[src/main.cpp:12|nodeco color -> vessapath:src/main.cpp:12]"},
      {"a task id in a code span opens the task",
       [] { return nodes(el("code", t("task-ab12-cd34"))); }, false,
       "[task-ab12-cd34|nodeco color -> vessatask:task-ab12-cd34]"},
      {"other code is a chip in the code font",
       [] { return nodes(t("run "), el("code", t("make all"))); }, false, "run [make all|font JetBrains Mono chip]"},
      {"emphasis inside a link keeps the link's colour and target",
       [] { return nodes(el("a", {{"href", "https://x.org"}}, t("see "), el("em", t("this")))); }, false,
       "[see |nodeco color -> https://x.org][this|i nodeco color -> https://x.org]"},
      {"a link without href is coloured but leads nowhere",
       [] { return nodes(el("a", t("dead"))); }, false, "[dead|nodeco color]"},
      {"a numbered link carries its ordinal over its link content",
       [] { return nodes(numberedLink("notes.md", 3, t("the "), el("strong", t("notes")))); }, false,
       "[the |nodeco color -> notes.md #3][notes|w600 nodeco color -> notes.md #3]"},
      {"an image shows nothing outside cells", [] { return nodes(t("a"), el("img", {{"src", "p.png"}, {"alt", "pic"}}), t("b")); },
       false, "ab"},
      {"an image in a cell shows its alt text",
       [] { return nodes(t("a "), el("img", {{"src", "p.png"}, {"alt", "pic"}})); }, true, "a pic"},
      {"an image without alt text shows nothing even in a cell",
       [] { return nodes(el("img", {{"src", "p.png"}, {"alt", ""}})); }, true, ""},
      {"a search hit is tinted and set in weight 600",
       [] { return nodes(t("find "), el("vessahl", t("Me")), t(" here")); }, false, "find [Me|w600 bg] here"},
      {"unknown elements pass their children through",
       [] { return nodes(el("sup", {{"class", "footnote-ref"}}, el("a", {{"href", "#fn-1"}}, t("1")))); }, false,
       "[1|nodeco color -> #fn-1]"},
      {"text that is not UTF-8 is repaired", [] { return nodes(t("bad \xff byte")); }, false, "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) {
    const auto tree = c.make();
    const auto spans = buildMarkdownInlineSpans(tree, cellOptions(c.showImageAlt));
    EXPECT_EQ(readRichText(spans.span), c.expected) << c.name;
    // Whatever marks the runs carry, they lie over the base and must not change it.
    EXPECT_EQ(spans.span.base, cellOptions().baseStyle) << c.name;
  }
}

// Stands for a typeset formula or an image; copies as what it was made of.
class NamedBox : public MarkdownInlineBox {
 public:
  // The size is fixed and painting does nothing, because these tests never lay the text out; only
  // the box's identity and its text matter.
  explicit NamedBox(std::string text) : text_(std::move(text)) {}
  MarkdownBoxSize measure(double) const override { return {10, 10}; }
  void paint(cairo_t*, const KitRect&) const override {}
  std::string plainText() const override { return text_; }

 private:
  std::string text_;
};

TEST(MarkdownInlineSpans, boxes_from_the_factories_stand_as_one_character_each_and_none_keeps_the_old_text) {
  auto options = cellOptions(true);
  std::vector<std::string> asked;
  // Called with the TeX of each inline formula. The view is copied into the list, since it need
  // not outlive the call. Returning null stands for TeX that can't be typeset, and the builder
  // must then keep the TeX as text.
  options.mathBox = [&](std::string_view tex, const MarkdownTextStyle&) -> std::shared_ptr<MarkdownInlineBox> {
    asked.emplace_back(tex);
    if (tex == "bad") return nullptr;
    return std::make_shared<NamedBox>(std::string(tex));
  };
  options.imageBox = [&](const MarkdownImageReference& image, const MarkdownTextStyle&) {
    // A dash stands for a missing alt or title, which keeps it apart from an empty one.
    asked.push_back(image.uri + "|" + image.alt.value_or("-") + "|" + image.title.value_or("-"));
    return std::make_shared<NamedBox>(image.uri);
  };
  const auto tree = nodes(t("a "), el("vessa_math_inline", t("x^2")), el("vessa_math_inline", t("y")), t(" "),
                          el("vessa_math_inline", t("bad")), t(" "),
                          el("img", {{"src", "p.png"}, {"alt", "pic"}, {"title", "T"}}));
  const auto spans = buildMarkdownInlineSpans(tree, options);
  // Each factory call is recorded in the order of the tree, including the one that fails, and no
  // element is asked about twice.
  EXPECT_EQ(asked, (std::vector<std::string>{"x^2", "y", "bad", "p.png|pic|T"}));
  // After "a " come two placeholders side by side for x^2 and y, then "bad" as plain text between
  // spaces, then the placeholder for the image. Each placeholder is U+FFFC, which is three bytes
  // in UTF-8, so every boxed run must be 3 long.
  EXPECT_EQ(spans.span.text, "a \xEF\xBF\xBC\xEF\xBF\xBC bad \xEF\xBF\xBC") << "a failed box shows its TeX";
  std::vector<std::string> boxed;
  for (const auto& run : spans.span.runs) {
    if (run.box) {
      EXPECT_EQ(run.end - run.start, 3u);
      boxed.push_back(run.box->plainText());
    }
  }
  // The two neighbouring formulas could look alike in style, and joining their runs would lose one
  // of the boxes.
  EXPECT_EQ(boxed, (std::vector<std::string>{"x^2", "y", "p.png"})) << "two boxes side by side stay two runs";
}

TEST(MarkdownInlineSpans, code_chips_are_set_at_0_92_of_the_surrounding_size_over_the_code_tint) {
  auto options = cellOptions();
  const auto spans = buildMarkdownInlineSpans(nodes(el("code", t("x"))), options);
  // Fatal, because the next line takes a reference to the first run.
  ASSERT_EQ(spans.span.runs.size(), 1u);
  const MarkdownTextStyle& code = spans.span.runs[0].style;
  // With the base of 15 this is 13.8. The chip follows the text around it, so it isn't a fixed
  // code size.
  EXPECT_DOUBLE_EQ(*code.size, 0.92 * 15);
  EXPECT_EQ(code.codeChipColor, chatCodeBackground(lightScheme()));
  EXPECT_EQ(code.familyFallback, markdownCodeFont().familyFallback);

  // Without a size in the base style there is nothing to scale, so 12 is assumed and the chip
  // comes to 11.04.
  options.baseStyle.size.reset();
  const auto unsized = buildMarkdownInlineSpans(nodes(el("code", t("x"))), options);
  EXPECT_DOUBLE_EQ(*unsized.span.runs[0].style.size, 0.92 * 12) << "a style without size counts as 12";
}

TEST(MarkdownInlineSpans, a_hovered_link_is_underlined_and_the_others_are_not) {
  auto options = cellOptions();
  // Asked by target and not by position, so links that share a target would light up together.
  options.hoverFor = [](const std::string& href) {
    LinkHover hover;
    hover.hovered = href == "https://hot.example";
    return hover;
  };
  const auto spans = buildMarkdownInlineSpans(
      nodes(el("a", {{"href", "https://hot.example"}}, t("hot")), t(" "), el("a", {{"href", "https://cold.example"}}, t("cold"))),
      options);
  EXPECT_EQ(readRichText(spans.span), "[hot|ul color -> https://hot.example] [cold|nodeco color -> https://cold.example]");
  // The string only shows that there is an underline; this compares the whole style with the one
  // for a hovered link over the same base.
  EXPECT_EQ(spans.span.runs[0].style, vessaLinkStyle(options.baseStyle, lightScheme(), true));
}

TEST(MarkdownInlineSpans, emphasis_nested_ten_thousand_deep_builds_without_recursion) {
  MarkdownNode node = t("deep");
  // Each turn wraps the tree so far in one more element, strong and em in turn, and moves it so
  // that the growing tree isn't copied. A walk that spent a stack frame on every level could run
  // out of stack at this depth.
  for (int i = 0; i < 10000; ++i) node = el(i % 2 ? "em" : "strong", std::move(node));
  const auto spans = buildMarkdownInlineSpans(nodes(std::move(node)), cellOptions());
  EXPECT_EQ(spans.plainText(), "deep");
  // Five thousand of each mark add up to the same style as one of each, in a single run.
  EXPECT_EQ(readRichText(spans.span), "[deep|w600 i]");
}

}  // namespace
}  // namespace vessa
