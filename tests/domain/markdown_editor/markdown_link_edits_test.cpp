/*
 * Checks the scan that finds links in markdown source and the two edits that work on what it
 * finds. The scan gives spans of offsets into the source; an edit takes the source together with
 * one such span and returns new text and a selection. A span is therefore tied to the text it was
 * scanned from, and the last test shows what happens when the two no longer match. Expected values
 * are mostly written as text, and slice turns offsets back into text for the comparison.
 */
#include "domain/markdown_editor/markdown_link_edits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/utf16.h"

namespace vessa {
namespace {

using Kind = MarkdownLinkKind;

// An expected link, given as the text its ranges must cut out of the source, so cases can be
// written without counting offsets.
struct Found {
  Kind kind;
  std::u16string text;
  std::u16string target;
  // The source from the span's start to its end.
  std::u16string whole;
};

// Copies the units from start up to but not including end. An end past the source is cut off by
// substr, but a start past it throws.
std::u16string slice(std::u16string_view source, std::size_t start, std::size_t end) {
  return std::u16string(source.substr(start, end - start));
}

TEST(MarkdownLinkScan, finds_inline_and_reference_links_with_their_text_and_target) {
  struct Case {
    const char* name;
    std::u16string source;
    std::vector<Found> links;
  };
  // A shortcut such as [t] or a collapsed [t][] has one t in its source, so its target range must
  // be the same as its text range. When the part after the brackets is empty or never closed, as
  // in [t]() or [t](u, the span shrinks to the brackets alone. Backslashes act on one side only:
  // an escaped close does not end the text, while an escaped open still starts a link.
  const Case cases[] = {
      {"an inline link with a title", u"See [docs](a/b \"T\") now",
       {{Kind::inlineLink, u"docs", u"a/b", u"[docs](a/b \"T\")"}}},
      {"an angle target with a blank", u"x [a](<p q>)", {{Kind::inlineLink, u"a", u"p q", u"[a](<p q>)"}}},
      {"an angle target without its close", u"[a](<p q)", {{Kind::inlineLink, u"a", u"p q", u"[a](<p q)"}}},
      {"balanced parentheses", u"[a](f(x))", {{Kind::inlineLink, u"a", u"f(x)", u"[a](f(x))"}}},
      {"blanks before the target", u"[a](\n  u)", {{Kind::inlineLink, u"a", u"u", u"[a](\n  u)"}}},
      {"an image", u"![img](i.png)", {}},
      {"inside a code span", u"`[a](u)` and ``x [b](v) ``", {}},
      {"an unclosed code span hides the rest", u"`x [a](u)", {}},
      {"nested brackets give the inner shortcut only", u"[a [b] c](u)", {{Kind::shortcutReference, u"b", u"b", u"[b]"}}},
      {"an escaped close does not close", u"[a\\](b)", {}},
      {"an escaped open still opens", u"\\[a](b)", {{Kind::inlineLink, u"a", u"b", u"[a](b)"}}},
      {"a full reference", u"[t][ref]", {{Kind::fullReference, u"t", u"ref", u"[t][ref]"}}},
      {"a collapsed reference", u"[t][]", {{Kind::collapsedReference, u"t", u"t", u"[t][]"}}},
      {"a shortcut", u"[t]", {{Kind::shortcutReference, u"t", u"t", u"[t]"}}},
      {"empty parentheses make a shortcut", u"[t]()", {{Kind::shortcutReference, u"t", u"t", u"[t]"}}},
      {"an unclosed paren makes a shortcut", u"[t](u", {{Kind::shortcutReference, u"t", u"t", u"[t]"}}},
      {"an unclosed label makes a shortcut", u"[t][u", {{Kind::shortcutReference, u"t", u"t", u"[t]"}}},
      {"empty text is no link", u"[](u)", {}},
      {"a task box is a shortcut too", u"- [ ] a", {{Kind::shortcutReference, u" ", u" ", u"[ ]"}}},
      {"across a line break", u"[a\nb](u)", {{Kind::inlineLink, u"a\nb", u"u", u"[a\nb](u)"}}},
      {"a tilde fence is scanned", u"~~~\n[a](u)\n~~~", {{Kind::inlineLink, u"a", u"u", u"[a](u)"}}},
      {"two in a row", u"[a](u)[b][c]", {{Kind::inlineLink, u"a", u"u", u"[a](u)"},
                                          {Kind::fullReference, u"b", u"c", u"[b][c]"}}},
      {"a pair in the text", u"[\U0001F600](u)", {{Kind::inlineLink, u"\U0001F600", u"u", u"[\U0001F600](u)"}}},
  };
  for (const Case& c : cases) {
    const auto links = locateMarkdownLinks(c.source);
    // Ends the test on a count mismatch, because the loop below indexes the expected links with
    // the positions of the found ones.
    ASSERT_EQ(links.size(), c.links.size()) << c.name;
    for (std::size_t i = 0; i < links.size(); ++i) {
      const MarkdownLinkSpan& link = links[i];
      EXPECT_EQ(link.kind, c.links[i].kind) << c.name;
      EXPECT_EQ(slice(c.source, link.textStart, link.textEnd), c.links[i].text) << c.name;
      EXPECT_EQ(slice(c.source, link.targetStart, link.targetEnd), c.links[i].target) << c.name;
      EXPECT_EQ(slice(c.source, link.start, link.end), c.links[i].whole) << c.name;
      // The text range has to stop exactly at the closing bracket, with nothing between them.
      EXPECT_EQ(c.source[link.textEnd], u']') << c.name;
    }
  }
}

TEST(MarkdownLinkEdits, edit_sets_target_and_text_and_keeps_a_reference_form_when_it_can) {
  struct Case {
    const char* name;
    std::u16string source;
    std::u16string destination;
    std::u16string label;
    std::u16string text;
    std::u16string selected;
  };
  // A reference keeps its short form while label and destination are equal: [t][] given n and n
  // becomes [n][]. Once they differ the destination needs its own brackets, so r and n give
  // [n][r]. For inline links only the text and target ranges are rewritten, which is why a title
  // or angle brackets around the target survive.
  const Case cases[] = {
      {"inline", u"a [x](u) b", u"v", u"y", u"a [y](v) b", u"y"},
      {"inline keeps its title", u"[x](u \"T\")", u"https://e.org", u"longer", u"[longer](https://e.org \"T\")",
       u"longer"},
      {"inline in angle brackets", u"[x](<a b>)", u"c d", u"x", u"[x](<c d>)", u"x"},
      {"a full reference sets its label", u"[t][ref]", u"other", u"n", u"[n][other]", u"n"},
      {"a shortcut stays one", u"[t]", u"t", u"t", u"[t]", u"t"},
      {"a shortcut becomes a full reference", u"[t]", u"r", u"n", u"[n][r]", u"n"},
      {"a collapsed reference stays one", u"[t][]", u"n", u"n", u"[n][]", u"n"},
      {"a collapsed reference becomes a full one", u"x [t][] y", u"r", u"n", u"x [n][r] y", u"n"},
      {"values are not escaped", u"[x](u)", u"a)b", u"c]d", u"[c]d](a)b)", u"c]d"},
  };
  for (const Case& c : cases) {
    const auto links = locateMarkdownLinks(c.source);
    // Calling back() on an empty vector is undefined, so a source in which no link was found must
    // stop here.
    ASSERT_FALSE(links.empty()) << c.name;
    const SourceEditOutcome outcome = editMarkdownLink(c.source, links.back(), c.destination, c.label);
    EXPECT_EQ(fromUtf16(outcome.text), fromUtf16(c.text)) << c.name;
    // Checked before slicing, since substr would quietly shorten a selection that runs past the
    // text.
    ASSERT_LE(outcome.selectionEnd, outcome.text.size()) << c.name;
    EXPECT_EQ(slice(outcome.text, outcome.selectionStart, outcome.selectionEnd), c.selected) << c.name;
  }
}

TEST(MarkdownLinkEdits, remove_keeps_the_written_text_and_a_stale_span_changes_nothing) {
  // The link spans 2..12 and its text 3..8. Taking away the brackets and target moves the text to
  // 2..7, which is also the selection expected after removal.
  const std::u16string source = u"a [**b**](u) c";
  const MarkdownLinkSpan span = locateMarkdownLinks(source).at(0);
  const SourceEditOutcome removed = removeMarkdownLink(source, span);
  EXPECT_EQ(removed.text, u"a **b** c");
  EXPECT_EQ(slice(removed.text, removed.selectionStart, removed.selectionEnd), u"**b**");

  // Moves one offset by a single unit, so the span still lies within the source but no longer
  // begins its text right after the bracket. Range checks alone would let it through.
  MarkdownLinkSpan shifted = span;
  shifted.textStart += 1;
  struct Case {
    const char* name;
    std::u16string source;
    MarkdownLinkSpan span;
    std::size_t caret;
  };
  // The expected caret is the span's start, limited to the text's length. The scanned span starts
  // at 2, which fits even in "a [", while the handmade one starts at 9 and falls back to 2, the
  // end of "ab".
  const Case stale[] = {
      {"text changed before the link", u"xa [**b**](u) c", span, 2},
      {"the link was taken away", u"a **b** c", span, 2},
      {"the source is shorter than the span", u"a [", span, 2},
      {"a span no scan made", source, shifted, 2},
      {"a start past the end", u"ab", MarkdownLinkSpan{9, 12, 10, 11, 10, 11, Kind::shortcutReference}, 2},
  };
  for (const Case& c : stale) {
    // Both edits get the same stale span and must refuse it alike: text unchanged and an empty
    // selection at the caret.
    for (const SourceEditOutcome& outcome : {removeMarkdownLink(c.source, c.span), editMarkdownLink(c.source, c.span, u"v", u"w")}) {
      EXPECT_EQ(outcome.text, c.source) << c.name;
      EXPECT_EQ(outcome.selectionStart, c.caret) << c.name;
      EXPECT_EQ(outcome.selectionEnd, c.caret) << c.name;
    }
  }
}

}  // namespace
}  // namespace vessa
