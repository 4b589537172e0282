/*
 * Checks the Markdown parser by its trees: source text and an extension set go in, nodes come out,
 * and a test reads them through a text dump or by collecting the elements of one tag. Golden files
 * cover whole documents, and tables of small sources cover single rules such as math, slugs and
 * link ordinals. Extra inline syntaxes are passed as pointers and split the text outside code.
 * Numbered links are vessa_link elements that keep their label apart from their children, while
 * path, task and bare web links are plain a elements.
 */
#include "domain/markdown/markdown_parser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/text/utf8.h"
#include "domain/markdown/markdown_tree_dump.h"
#include "domain/markdown/search_hits.h"
#include "domain/markdown/uri_component.h"
#include "test_paths.h"

namespace vessa {
namespace {

const std::filesystem::path goldens = VESSA_TESTS_DIR + "/domain/markdown/golden";

// The documentMode flag turns front matter on. The extras are borrowed pointers, so the syntaxes
// must live at least as long as the call.
std::string dumpOf(std::string_view markdown, bool documentMode = false,
                   const std::vector<const MarkdownInlineSyntax*>& extras = {}) {
  return dumpMarkdownTree(parseMarkdown(markdown, buildChatMarkdownExtensionSet(nullptr, documentMode), extras));
}

std::string readFile(const std::filesystem::path& path) {
  // Binary mode keeps line ends as they are on disk, so dumps compare byte for byte. A file that
  // cannot be opened reads as empty, so a missing .tree shows up as a mismatch.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every element with the tag, in document order, link content included.
std::vector<const MarkdownNode*> findAll(const std::vector<MarkdownNode>& nodes, std::string_view tag) {
  std::vector<const MarkdownNode*> found;
  std::vector<const MarkdownNode*> pending;
  // Pushing in reverse makes the stack hand nodes back in document order. An explicit stack also
  // keeps very deep trees, such as the ten thousand quotes below, from using up the call stack.
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) pending.push_back(&*it);
  while (!pending.empty()) {
    const MarkdownNode* node = pending.back();
    pending.pop_back();
    if (!node->isElement()) continue;
    if (node->tag == tag) found.push_back(node);
    // A vessa_link holds its label in linkContent and leaves children empty, so following children
    // alone would miss everything inside link text.
    const auto& below = node->isVessaLink() ? node->linkContent : node->children;
    for (auto it = below.rbegin(); it != below.rend(); ++it) pending.push_back(&*it);
  }
  return found;
}

std::vector<std::string> textsOf(const std::vector<const MarkdownNode*>& nodes) {
  std::vector<std::string> texts;
  for (const MarkdownNode* node : nodes) texts.push_back(node->textContent());
  return texts;
}

TEST(MarkdownParser, trees_match_their_golden_dumps) {
  // The null test comes first because building a std::string from a null pointer is undefined.
  // Only the exact value 1 rewrites the goldens.
  const bool update = std::getenv("VESSA_UPDATE_GOLDENS") && std::string(std::getenv("VESSA_UPDATE_GOLDENS")) == "1";
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(goldens)) {
    if (entry.path().extension() != ".md") continue;
    const std::string dump = dumpOf(readFile(entry.path()));
    std::filesystem::path expected = entry.path();
    expected.replace_extension(".tree");
    // Update mode compares nothing and accepts whatever the parser produces, so read the changed
    // .tree files before keeping them.
    if (update) {
      std::ofstream(expected, std::ios::binary) << dump;
    } else {
      EXPECT_EQ(dump, readFile(expected)) << entry.path().filename() << " (VESSA_UPDATE_GOLDENS=1 rewrites it)";
    }
    ++compared;
  }
  // Guards against a run that finds no goldens, since an empty loop would otherwise pass.
  EXPECT_GE(compared, 6);
}

TEST(MarkdownParser, tells_math_from_prices_and_shell_variables) {
  struct Case {
    const char* source;
    std::vector<std::string> math;
  };
  // Backslashes decide in pairs. One before a dollar escapes it, so \$x$ gives no math; two are an
  // escaped backslash and leave the dollar free, so \\$y$ gives y. Dollars around a bare word, as
  // in $ab$, are not enough for math, while $x+y$ is. An empty \(\) still yields one formula with
  // empty text.
  const std::vector<Case> cases = {
      {"costs $5 and $10", {}},
      {"$x+y$", {"x+y"}},
      {"$ab$", {}},
      {"$HOME/$USER", {}},
      {"\\(\\)", {""}},
      {"\\(a \\cdot b\\) and \\\\(not\\\\)", {"a \\cdot b"}},
      {"an escaped \\$x$ and a freed \\\\$y$", {"y"}},
      {"`$x$` and `\\(y\\)` stay code", {}},
      {"**$\\alpha$** inside emphasis", {"\\alpha"}},
      {"$a_b$ keeps its underscore", {"a_b"}},
  };
  for (const auto& c : cases) {
    const auto nodes = parseMarkdown(c.source, buildChatMarkdownExtensionSet());
    EXPECT_EQ(textsOf(findAll(nodes, "vessa_math_inline")), c.math) << c.source;
  }
  // The dollars that are not math stay in the text as written.
  EXPECT_EQ(dumpOf("costs $5 and $10"), "<p>\n  \"costs $5 and $10\"\n");
  // An unmatched "\(" is the escape it always was.
  EXPECT_EQ(dumpOf("a \\( b"), "<p>\n  \"a ( b\"\n");
  // The dump doubles a backslash, so the two in its output stand for the single one in the source.
  // Inside code the escape is not resolved.
  EXPECT_EQ(dumpOf("`a \\( b`"), "<p>\n  <code>\n    \"a \\\\( b\"\n");
}

TEST(MarkdownParser, known_emoji_shortcodes_become_their_emoji_outside_code) {
  struct Case {
    const char* source;
    const char* dump;
  };
  // Names match by exact case, so :Smile: stays text. In ::rocket:: only the inner pair of colons
  // is used up, and the outer two remain. The literal in the second row is split before the b,
  // because a hex escape would otherwise take that letter as one more digit.
  const std::vector<Case> cases = {
      {":smile: and :+1:", "<p>\n  \"\xF0\x9F\x98\x84 and \xF0\x9F\x91\x8D\"\n"},
      {"a:tada:b", "<p>\n  \"a\xF0\x9F\x8E\x89" "b\"\n"},
      // A colon that opens no known name stays; the next one may open one.
      {":nope:smile: ::rocket::", "<p>\n  \":nope\xF0\x9F\x98\x84 :\xF0\x9F\x9A\x80:\"\n"},
      {":Smile: :: :a b:", "<p>\n  \":Smile: :: :a b:\"\n"},
      // Names with underscores, though emphasis marks split the text there.
      {":white_check_mark:", "<p>\n  \"\xE2\x9C\x85\"\n"},
      {"`:smile:` stays code", "<p>\n  <code>\n    \":smile:\"\n  \" stays code\"\n"},
      {"**:fire:**", "<p>\n  <strong>\n    \"\xF0\x9F\x94\xA5\"\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(dumpOf(c.source), c.dump) << c.source;
  // Inside link text too, and the link stays a link.
  EXPECT_EQ(dumpOf("[:rocket: launch](https://example.com)"),
            "<p>\n  <vessa_link href=\"https://example.com\"> #0\n    \"\xF0\x9F\x9A\x80 launch\"\n");
}

TEST(MarkdownParser, display_math_is_a_block_only_when_closed_at_the_top_level) {
  struct Case {
    const char* name;
    const char* source;
    std::vector<std::string> blocks;
  };
  // A block needs its closing mark alone at the end of a line: a single trailing space undoes it.
  // A paragraph line directly before the opener is no obstacle. Within quotes, list items, code
  // fences and HTML blocks the same marks are ordinary content.
  const std::vector<Case> cases = {
      {"dollar lines", "$$\nE = mc^2\n$$", {"E = mc^2"}},
      {"bracket lines", "\\[\nx\n\\]\nafter", {"x"}},
      {"one line", "$$a+b$$", {"a+b"}},
      {"closing line with a trailing space", "$$\na\n$$ ", {}},
      {"never closed", "$$\na", {}},
      {"inside a quote", "> $$\n> x\n> $$", {}},
      {"inside a list item", "- item\n\n  $$\n  x\n  $$", {}},
      {"inside a fence", "```\n$$\nx\n$$\n```", {}},
      {"windows line ends", "$$\r\nx\r\n$$\r\nafter", {"x"}},
      {"after a paragraph line", "text\n$$\nx\n$$", {"x"}},
      {"inside an HTML block", "<div>\n$$a$$\n</div>", {}},
  };
  for (const auto& c : cases) {
    const auto nodes = parseMarkdown(c.source, buildChatMarkdownExtensionSet());
    EXPECT_EQ(textsOf(findAll(nodes, "vessa_math_block")), c.blocks) << c.name;
  }
  EXPECT_EQ(dumpOf("<div>\n$$a$$\n</div>"), "<vessa_html_block>\n  \"<div>\\n$$a$$\\n</div>\"\n");
  // An unclosed opener stays ordinary text.
  EXPECT_EQ(dumpOf("$$\na\n$$ "), "<p>\n  \"$$\"\n  <br>\n  \"a\"\n  <br>\n  \"$$\"\n");
}

TEST(MarkdownParser, front_matter_only_in_document_mode_and_only_on_the_first_line) {
  const char* source = "---\ntitle: A\n---\n# Body";
  EXPECT_EQ(dumpOf(source, true),
            "<vessa_frontmatter>\n  \"---\\ntitle: A\\n---\"\n<h1>\n  <vessa_anchor id=\"body\">\n  \"Body\"\n");
  EXPECT_EQ(dumpOf(source).find("vessa_frontmatter"), std::string::npos);
  // In turn: a blank line before the fence, a block that is never closed, and an opening fence
  // with a trailing space.
  for (const char* notFirst : {"\n---\na: 1\n---", "---\na: 1", "--- \na: 1\n---"}) {
    EXPECT_EQ(dumpOf(notFirst, true).find("vessa_frontmatter"), std::string::npos) << notFirst;
  }
  const auto windows = parseMarkdown("---\r\na: 1\r\n---\r\nbody", buildChatMarkdownExtensionSet(nullptr, true));
  // The block's text keeps its Windows line ends, and the body after it parses as a normal
  // paragraph.
  EXPECT_EQ(textsOf(findAll(windows, "vessa_frontmatter")), std::vector<std::string>{"---\r\na: 1\r\n---"});
  EXPECT_EQ(textsOf(findAll(windows, "p")), std::vector<std::string>{"body"});
}

TEST(MarkdownParser, heading_slugs_count_repeats_within_one_parse) {
  struct Case {
    const char* source;
    std::vector<std::string> slugs;
  };
  // Repeats are counted per base slug, so the heading a-1 gets the slug a-1 even after the second
  // A has received it. A heading of punctuation alone has an empty base, and its repeat becomes
  // -1. A lone carriage return ends a line just as the other line ends do.
  const std::vector<Case> cases = {
      {"# Intro\n# Intro\n# Intro", {"intro", "intro-1", "intro-2"}},
      {"# Set up & run!", {"set-up-run"}},
      {"# Überblick 2", {"überblick-2"}},
      {"## **Run** `snake_case`", {"run-snake_case"}},
      {"# A\n# A\n# Notes", {"a", "a-1", "notes"}},
      {"# A\n# A\n# a-1", {"a", "a-1", "a-1"}},
      {"Two\nlines\n---", {"two-lines"}},
      {"# Closed ##\n# C#", {"closed", "c"}},
      {"# !!!\n# ???", {"", "-1"}},
      {"# One\r# Two\r\n# Three", {"one", "two", "three"}},
  };
  for (const auto& c : cases) {
    const auto nodes = parseMarkdown(c.source, buildChatMarkdownExtensionSet());
    std::vector<std::string> slugs;
    for (const MarkdownNode* anchor : findAll(nodes, "vessa_anchor")) slugs.push_back(*anchor->attribute("id"));
    EXPECT_EQ(slugs, c.slugs) << c.source;
  }
}

TEST(MarkdownParser, a_scope_restarts_slugs_and_ordinals_with_every_parse) {
  const auto set = buildChatMarkdownExtensionSet();
  const char* source = "# Intro\n\n[a](u) [b]\n\n# Intro";
  const std::string first = dumpMarkdownTree(parseMarkdown(source, set));
  // If counts lived on in the shared set, the second parse would start at intro-2 and a later
  // ordinal, and the dumps would differ.
  EXPECT_EQ(dumpMarkdownTree(parseMarkdown(source, set)), first);
  EXPECT_NE(first.find("intro-1"), std::string::npos);
  EXPECT_NE(first.find("#0"), std::string::npos);
}

TEST(MarkdownParser, ordinals_count_every_bracket_close_in_document_order) {
  const auto nodes = parseMarkdown("[a](u) then[^1] and [word] here.\n\n[^1]: note", buildChatMarkdownExtensionSet());
  const auto links = findAll(nodes, "vessa_link");
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0]->linkOrdinal, 0);
  EXPECT_EQ(*links[0]->attribute("href"), "u");
  EXPECT_TRUE(links[0]->children.empty());
  EXPECT_EQ(links[0]->textContent(), "a");
  const auto sups = findAll(nodes, "sup");
  ASSERT_FALSE(sups.empty());
  ASSERT_FALSE(sups[0]->children.empty());
  EXPECT_EQ(sups[0]->children[0].tag, "vessa_anchor");

  // What came after each close shows where the counter stood.
  struct Case {
    const char* source;
    std::vector<int> ordinals;
  };
  // A bracket pair takes a number when it closes, link or not: [nothing] uses 0 and leaves 1 for
  // the link. Inner pairs close first, so [inner] takes 0, the link around it 1 and the next link
  // 2. Escaped brackets, images, autolinks and a close without an opener take none. Neither does
  // an outer pair that already contains a link, which is why c gets 1.
  const std::vector<Case> cases = {
      {"[nothing] [a](u)", {1}},
      {"\\[escaped\\] [a](u)", {0}},
      {"![image](i.png) [a](u)", {0}},
      {"[outer [inner] text](u) [b](v)", {1, 2}},
      {"[a [b](u)] [c](v)", {0, 1}},
      {"] no opener [a](u)", {0}},
      {"[*emphasis*] [a](u)", {1}},
      {"[a](u)\n\n[b](v) [c][r]\n\n[r]: w", {0, 1, 2}},
      {"<https://auto.test/[x]> [a](u)", {0}},
  };
  for (const auto& c : cases) {
    std::vector<int> ordinals;
    const auto nodes = parseMarkdown(c.source, buildChatMarkdownExtensionSet());
    for (const MarkdownNode* link : findAll(nodes, "vessa_link")) {
      // A link without an ordinal appears as -1 and fails the comparison, where reading the empty
      // optional directly would be undefined.
      ordinals.push_back(link->linkOrdinal.value_or(-1));
    }
    EXPECT_EQ(ordinals, c.ordinals) << c.source;
  }
}

TEST(MarkdownParser, strikethrough_needs_two_tildes) {
  // Exactly two tildes on each side strike text out. One or three stay as written, and ~~~ in the
  // middle of a line opens no code fence.
  const auto nodes = parseMarkdown("~a~ ~~b~~ ~~~c~~~", buildChatMarkdownExtensionSet());
  EXPECT_EQ(textsOf(findAll(nodes, "del")), std::vector<std::string>{"b"});
  EXPECT_EQ(nodes[0].textContent(), "~a~ b ~~~c~~~");
}

TEST(MarkdownParser, bare_localhost_addresses_link_without_their_sentence_punctuation) {
  struct Case {
    const char* source;
    std::vector<std::string> hrefs;
  };
  // A final full stop and an enclosing parenthesis stay outside the address, but a balanced pair
  // inside it, as in a_(b), belongs to it. The host matches in either case and is kept as typed,
  // while é is percent-encoded in the href. A letter or digit directly before http prevents the
  // link.
  const std::vector<Case> cases = {
      {"see http://localhost:3000/api.", {"http://localhost:3000/api"}},
      {"(http://localhost:8080)", {"http://localhost:8080"}},
      {"http://localhost/a_(b) kept", {"http://localhost/a_(b)"}},
      {"*https://LOCALHOST:1/x*", {"https://LOCALHOST:1/x"}},
      {"http://localhost/café", {"http://localhost/caf%C3%A9"}},
      {"xhttp://localhost:1 and 1http://localhost:2", {}},
  };
  for (const auto& c : cases) {
    const auto nodes = parseMarkdown(c.source, buildChatMarkdownExtensionSet());
    std::vector<std::string> hrefs;
    for (const MarkdownNode* link : findAll(nodes, "a")) hrefs.push_back(*link->attribute("href"));
    EXPECT_EQ(hrefs, c.hrefs) << c.source;
  }
  EXPECT_EQ(dumpOf("1http://localhost:2"), "<p>\n  \"1http://localhost:2\"\n");
}

TEST(MarkdownParser, pipe_tables_keep_headers_rows_and_alignment) {
  const auto nodes = parseMarkdown("a | b\n--- | ---\n1 | 2", buildChatMarkdownExtensionSet());
  EXPECT_EQ(textsOf(findAll(nodes, "th")), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(textsOf(findAll(nodes, "td")), (std::vector<std::string>{"1", "2"}));
  // A missing attribute reads as null, so a column without colons gets no align at all, not an
  // empty one.
  for (const MarkdownNode* cell : findAll(nodes, "th")) EXPECT_EQ(cell->attribute("align"), nullptr);

  const auto aligned = parseMarkdown("|l|c|r|\n|:-|:-:|-:|\n|1|2|3|\n|4|5|6|", buildChatMarkdownExtensionSet());
  std::vector<std::string> alignments;
  // Cells arrive row by row, so the three column alignments appear twice, once for each body row.
  for (const MarkdownNode* cell : findAll(aligned, "td")) alignments.push_back(*cell->attribute("align"));
  EXPECT_EQ(alignments, (std::vector<std::string>{"left", "center", "right", "left", "center", "right"}));
  EXPECT_EQ(findAll(aligned, "tbody").size(), 1u);
  EXPECT_EQ(findAll(aligned, "tr").size(), 3u);
}

TEST(MarkdownParser, task_checkboxes_lead_their_items_in_tight_and_loose_lists) {
  for (const char* source : {"- [ ] one\n- [x] two", "- [ ] one\n\n- [x] two", "1. [ ] one\n\n2. [x] two"}) {
    const auto nodes = parseMarkdown(source, buildChatMarkdownExtensionSet());
    const auto items = findAll(nodes, "li");
    ASSERT_EQ(items.size(), 2u) << source;
    for (const MarkdownNode* item : items) {
      // Checked before indexing, because the lines below read child 0, the checkbox, and child 1,
      // the item's content.
      ASSERT_GE(item->children.size(), 2u) << source;
      EXPECT_EQ(*item->children[0].attribute("type"), "checkbox") << source;
      EXPECT_EQ(*item->attribute("class"), "task-list-item") << source;
    }
    EXPECT_EQ(items[0]->children[0].attribute("checked"), nullptr) << source;
    EXPECT_NE(items[1]->children[0].attribute("checked"), nullptr) << source;
    // A blank line between items makes the list loose, which wraps the content in a p. The
    // checkbox still sits directly in the li, ahead of that paragraph, so both list forms can be
    // read the same way.
    const bool loose = std::string_view(source).find("\n\n") != std::string_view::npos;
    EXPECT_EQ(items[1]->children[1].isElement() && items[1]->children[1].tag == "p", loose) << source;
    EXPECT_EQ(items[1]->children[1].textContent(), "two") << source;
  }
}

TEST(MarkdownParser, raw_html_stays_source_text) {
  EXPECT_EQ(dumpOf("<div>\n<b>x</b>\n</div>"), "<vessa_html_block>\n  \"<div>\\n<b>x</b>\\n</div>\"\n");
  // Inline tags come through as part of the surrounding text, so the img produces no element and
  // its handler stays plain characters.
  EXPECT_EQ(dumpOf("a <img src=x onerror=alert(1)> b"), "<p>\n  \"a <img src=x onerror=alert(1)> b\"\n");
}

TEST(MarkdownParser, ill_formed_text_is_repaired_before_parsing) {
  // A lone continuation byte, a truncated sequence, and the bytes the
  // parser uses as its own marks.
  const std::string source = std::string("a\x80 b\xE2\x82 c\x01(d\x02)") + "\x03";
  const std::string dump = dumpOf(source);
  EXPECT_EQ(dump, "<p>\n  \"a\xEF\xBF\xBD b\xEF\xBF\xBD c\xEF\xBF\xBD(d\xEF\xBF\xBD)\xEF\xBF\xBD\"\n");
  // cmark-gfm alone drops a "[^" label that runs over a line break, and
  // splits the character before its "]".
  EXPECT_EQ(dumpOf("[^a\nb\xC3\xA9] c\x04"), "<p>\n  \"[^a\"\n  <br>\n  \"b\xC3\xA9] c\xEF\xBF\xBD\"\n");
  // The length of 9 counts the NUL; without it the string would end right after the line feed.
  EXPECT_EQ(dumpOf(std::string("x [^\n\0] y", 9)), "<p>\n  \"x [^\"\n  <br>\n  \"\xEF\xBF\xBD] y\"\n");
  // A code span can carry the "]" to a later line as well.
  EXPECT_EQ(dumpOf("[^a `b](u)\nc` d\xC3\xA9]"),
            "<p>\n  \"[^a \"\n  <code>\n    \"b](u) c\"\n  \" d\xC3\xA9]\"\n");
  // An ordinary note reference must still work beside these repairs. The class name has to start
  // exactly where the text x and the opening of the sup end.
  EXPECT_EQ(dumpOf("x[^1] y\n\n[^1]: note").find("footnote-ref"), std::string("<p>\n  \"x\"\n  <sup class=\"").size());
}

TEST(MarkdownParser, texts_stay_utf8_whatever_the_source_bytes) {
  // The explicit length in the first source carries its NUL bytes along.
  const std::vector<std::string> sources = {
      // A reference label over three lines holding a repaired byte, after
      // escaped brackets and parentheses.
      std::string("-zd~~\x0e\n[\\^\\(\x01\0\0\0\0\0\0\0\x1d~\x0e\n[\\>\n B\xd7\nNNNNNNNN]: noteNNN]: note\n", 57),
      // An escaped caret opens a note label as a plain one does.
      "[\\^\xC3\xA9\nNNN] x",
  };
  for (const auto& source : sources) {
    for (const bool documentMode : {false, true}) {
      const auto nodes = parseMarkdown(source, buildChatMarkdownExtensionSet(nullptr, documentMode));
      std::vector<const MarkdownNode*> pending;
      for (const auto& node : nodes) pending.push_back(&node);
      while (!pending.empty()) {
        const MarkdownNode* node = pending.back();
        pending.pop_back();
        if (!node->isElement()) {
          // Lenient decoding replaces ill-formed bytes, so text that comes back unchanged was
          // valid UTF-8. The dump is printed on failure to show where the damaged text sits.
          EXPECT_EQ(decodeUtf8Lenient(node->text), node->text) << dumpMarkdownTree(nodes);
          continue;
        }
        for (const auto& child : node->children) pending.push_back(&child);
        // Both lists are followed, so the labels of numbered links are checked as well.
        for (const auto& child : node->linkContent) pending.push_back(&child);
      }
    }
  }
}

TEST(MarkdownParser, ten_thousand_nested_quotes_do_not_overflow_the_stack) {
  // Parsing, collecting, dumping and finally destroying this tree must all cope with ten thousand
  // levels.
  const std::string source = std::string(10000, '>') + " deep";
  const auto nodes = parseMarkdown(source, buildChatMarkdownExtensionSet());
  EXPECT_EQ(findAll(nodes, "blockquote").size(), 10000u);
  EXPECT_EQ(textsOf(findAll(nodes, "p")), std::vector<std::string>{"deep"});
  EXPECT_FALSE(dumpMarkdownTree(nodes).empty());
}

TEST(MarkdownParser, extra_inline_syntaxes_split_text_outside_code) {
  const SearchHighlightSyntax search("a.*b");
  // The query is matched as literal text and without regard to case: A.*B is a hit and aXb is not.
  // The second hit comes from the link label, while the same text in the code span is left alone.
  const auto hits = parseMarkdown("x A.*B [a.*b](u) `a.*b` aXb", buildChatMarkdownExtensionSet(), {&search});
  EXPECT_EQ(textsOf(findAll(hits, "vessahl")), (std::vector<std::string>{"A.*B", "a.*b"}));
  const SearchHighlightSyntax word("word");
  const auto emphasis = parseMarkdown("*a Word* and **WORD**, `word`", buildChatMarkdownExtensionSet(), {&word});
  EXPECT_EQ(textsOf(findAll(emphasis, "vessahl")), (std::vector<std::string>{"Word", "WORD"}));
  // Characters special to regular expressions do not stop a query from being highlighted, but a
  // query of two asterisks is refused.
  EXPECT_TRUE(canHighlightInMarkdown(".*x"));
  EXPECT_FALSE(canHighlightInMarkdown("**"));

  const WebLinkAutolinkSyntax web;
  const auto links = parseMarkdown("see example.com, [docs.test](u) and `code.com`", buildChatMarkdownExtensionSet(),
                                   {&web, &search});
  const auto anchors = findAll(links, "a");
  ASSERT_EQ(anchors.size(), 1u);
  EXPECT_EQ(*anchors[0]->attribute("href"), "https://example.com");
  EXPECT_EQ(anchors[0]->textContent(), "example.com");

  // At one position the syntax listed first wins.
  const SearchHighlightSyntax example("example");
  // Both syntaxes match at the first letter. The web link is listed first and takes the whole
  // address, and its text is not searched again for the highlight.
  const auto first = parseMarkdown("example.com", buildChatMarkdownExtensionSet(), {&web, &example});
  EXPECT_EQ(findAll(first, "a").size(), 1u);
  EXPECT_TRUE(findAll(first, "vessahl").empty());
}

// Text and href of every `a` element, with the body's link syntaxes in the
// order the chat view applies them.
std::vector<std::pair<std::string, std::string>> linksOf(std::string_view markdown) {
  const MarkdownPathLinkSyntax pathLinks;
  const WebLinkAutolinkSyntax webLinks;
  const FilePathInlineSyntax filePaths;
  const CodexTaskInlineSyntax tasks;
  const auto nodes =
      parseMarkdown(markdown, buildChatMarkdownExtensionSet(), {&pathLinks, &webLinks, &filePaths, &tasks});
  std::vector<std::pair<std::string, std::string>> links;
  // Only a elements are collected, so a link that keeps its number as a vessa_link does not
  // appear. That is why the cases below with a title, a web or a relative destination expect an
  // empty list.
  for (const MarkdownNode* link : findAll(nodes, "a")) links.emplace_back(link->textContent(), *link->attribute("href"));
  return links;
}

TEST(MarkdownLinkSyntaxes, turn_paths_tasks_and_path_links_into_links) {
  struct Case {
    std::string markdown;
    std::vector<std::pair<std::string, std::string>> links;
  };
  // Escapes in a path destination are decoded, so a%20b becomes a b, but a malformed one such as
  // %zz leaves the path as written. The angle brackets allow a space in the destination. A line
  // and column suffix stays part of a path, a final full stop does not. A task name needs two
  // parts after task-, no letter before it and no hyphen at its end.
  const std::vector<Case> cases = {
      // The label of a path link gives way to the path.
      {"[notes](~/proj/notes.md)", {{"~/proj/notes.md", "vessapath:~/proj/notes.md"}}},
      {"see [cfg](</Users/me/My Folder/a%20b.md>)",
       {{"/Users/me/My Folder/a b.md", "vessapath:/Users/me/My Folder/a b.md"}}},
      {"[bad escape](/tmp/100%zz.txt)", {{"/tmp/100%zz.txt", "vessapath:/tmp/100%zz.txt"}}},
      // A title, a web or a relative destination keeps the numbered link.
      {"[doc](/x/readme.md \"Read me\")", {}},
      {"[site](https://example.org/a/b.md)", {}},
      {"[rel](docs/a.md)", {}},
      {"edit src/main.rs:42:7 then", {{"src/main.rs:42:7", "vessapath:src/main.rs:42:7"}}},
      {"under ~/proj/notes.md.", {{"~/proj/notes.md", "vessapath:~/proj/notes.md"}}},
      {"run task-abc1-x9 now", {{"task-abc1-x9", "vessatask:task-abc1-x9"}}},
      {"mytask-abc-def and task-abc stay text", {}},
      {"task-abc-def-", {}},
      // A web address keeps its path; code and link labels link nothing.
      {"https://example.org/src/a.rs", {{"https://example.org/src/a.rs", "https://example.org/src/a.rs"}}},
      {"`src/main.rs` and [src/a.rs task-ab-cd](https://example.org)", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(linksOf(c.markdown), c.links) << c.markdown;
}

TEST(MarkdownLinkSyntaxes, a_path_link_keeps_the_ordinals_of_the_links_after_it) {
  const MarkdownPathLinkSyntax pathLinks;
  const auto nodes = parseMarkdown("[a](/one.md) [b](https://example.org)", buildChatMarkdownExtensionSet(),
                                   {&pathLinks});
  ASSERT_EQ(nodes.size(), 1u);
  std::vector<int> ordinals;
  for (const auto& child : nodes[0].children) {
    if (child.isVessaLink()) ordinals.push_back(child.linkOrdinal.value_or(-1));
  }
  // The path link turns into a plain a element, yet its closing bracket has still used up 0. The
  // next link therefore keeps the ordinal 1 it would have without the extra syntax.
  EXPECT_EQ(ordinals, std::vector<int>{1});
}

TEST(UriComponent, decodes_escapes_and_refuses_malformed_ones) {
  EXPECT_EQ(decodeUriComponent("a%20b%2Fc"), "a b/c");
  EXPECT_EQ(decodeUriComponent("%C3%A9"), "\xC3\xA9");
  // Refusal covers a cut-off escape, digits that are not hexadecimal and, with %FF, a byte that is
  // not valid UTF-8. The nullopt lets a caller fall back to the text as written.
  EXPECT_EQ(decodeUriComponent("50%"), std::nullopt);
  EXPECT_EQ(decodeUriComponent("%zz"), std::nullopt);
  EXPECT_EQ(decodeUriComponent("%FF"), std::nullopt);
}

}  // namespace
}  // namespace vessa
