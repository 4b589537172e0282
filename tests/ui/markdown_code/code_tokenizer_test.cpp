/*
 * Runs the code tokenizer over short snippets and checks the scopes, the byte offsets and the
 * cache put in front of it. The first tests call tokenizeCode directly and look a token up by the
 * text it covers. The cache tests go through highlightCodeSpan with a CodeTokenCache whose
 * tokenizer is wrapped in a counter, because the count of runs is what tells a cached answer from
 * a fresh one.
 */
#include "ui/markdown_code/code_tokenizer.h"

#include <gtest/gtest.h>

#include <string>

#include "theme/app_theme.h"
#include "ui/gtk_test.h"

namespace vessa {
namespace {

class CodeTokenizerTest : public test::GtkTest {
 protected:
  // The scope of the token that covers all of `fragment`, "" when none does.
  static std::string scopeOf(const CodeTokens& tokens, std::string_view code, std::string_view fragment) {
    // The first occurrence is the one looked up, so a fragment must be chosen with that in mind:
    // in the xml case "a" is found at offset 1, the name in the opening tag.
    const auto start = code.find(fragment);
    if (start == std::string_view::npos) return "<no fragment>";
    for (const auto& token : tokens.tokens) {
      // The token may be wider than the fragment, so a row can name just the telling part of a
      // comment or heading.
      if (token.start <= start && token.end >= start + fragment.size()) return token.scope;
    }
    // A fragment split over two tokens ends here too: the empty answer means that no single token
    // covers it.
    return "";
  }
};

TEST_F(CodeTokenizerTest, every_language_marks_its_tokens_with_the_theme_scopes) {
  struct Case {
    std::string_view language;
    std::string_view code;
    std::vector<std::pair<std::string_view, std::string_view>> scopes;
  };
  const std::vector<Case> cases = {
      {"bash", "# note\necho \"hi\" $HOME", {{"# note", "comment"}, {"\"hi\"", "string"}}},
      {"c", "int main() { return 0; } // end", {{"int", "type"}, {"return", "keyword"}, {"// end", "comment"}}},
      {"cpp", "class A { bool b = true; }; // x", {{"class", "keyword"}, {"true", "literal"}, {"// x", "comment"}}},
      {"csharp", "public class A { string s = \"x\"; }", {{"public", "keyword"}, {"\"x\"", "string"}}},
      {"css", ".box { color: red; }", {{".box", "selector-class"}, {"color", "attribute"}}},
      {"dart", "void main() { print('hi'); } // c", {{"'hi'", "string"}, {"// c", "comment"}}},
      {"diff", "--- a\n+++ b\n@@ -1 +1 @@\n-removed\n+added", {{"-removed", "deletion"}, {"+added", "addition"}}},
      {"dockerfile", "FROM debian\nRUN make # c", {{"FROM", "keyword"}}},
      {"go", "func main() { s := \"x\" } // c", {{"func", "keyword"}, {"\"x\"", "string"}, {"// c", "comment"}}},
      {"ini", "[core]\nname = x ; c", {{"name", "attr"}}},
      {"java", "public class A { int x = 42; }", {{"public", "keyword"}, {"42", "number"}}},
      {"javascript", "const x = 'a'; // c", {{"const", "keyword"}, {"'a'", "string"}, {"// c", "comment"}}},
      {"json", "{\"a\": 1, \"b\": true}", {{"1", "number"}, {"true", "literal"}}},
      {"kotlin", "fun main() { val s = \"x\" }", {{"fun", "keyword"}, {"\"x\"", "string"}}},
      {"makefile", "all:\n\techo hi # c", {{"# c", "comment"}}},
      {"markdown", "# Title\n\n*em* and **strong**", {{"Title", "section"}, {"**strong**", "strong"}}},
      {"php", "<?php echo 'x'; // c ?>", {{"'x'", "string"}, {"// c", "comment"}}},
      {"python", "def f():\n    return 'x'  # c", {{"def", "keyword"}, {"'x'", "string"}, {"# c", "comment"}}},
      {"ruby", "def f\n  'x' # c\nend", {{"def", "keyword"}, {"'x'", "string"}, {"# c", "comment"}}},
      {"rust", "fn main() { let x = 1; } // c", {{"fn", "keyword"}, {"1", "number"}, {"// c", "comment"}}},
      {"shell", "# note\nls -l", {{"# note", "comment"}}},
      {"sql", "SELECT a FROM t WHERE b = 'x';", {{"SELECT", "keyword"}, {"'x'", "string"}}},
      {"swift", "let x = \"s\" // c", {{"let", "keyword"}, {"\"s\"", "string"}, {"// c", "comment"}}},
      {"typescript", "let x: number = 1; // c", {{"let", "keyword"}, {"// c", "comment"}}},
      {"xml", "<a href=\"x\">t</a>", {{"a", "tag"}, {"href", "attr"}, {"\"x\"", "string"}}},
      {"yaml", "key: value # c", {{"key", "attr"}, {"# c", "comment"}}},
  };
  // A new language needs a new row and a new number here; a row lost by accident fails the test.
  ASSERT_EQ(cases.size(), 26u);
  for (const auto& c : cases) {
    auto engine = highlightEngineLanguage(c.language);
    // Ends the whole test, since the next line dereferences the optional. The scope checks further
    // down use EXPECT and so report each mismatch of a language.
    ASSERT_TRUE(engine) << c.language;
    auto tokens = ui::tokenizeCode(*engine, c.code);
    ASSERT_TRUE(tokens) << c.language;
    for (const auto& [fragment, scope] : c.scopes) {
      EXPECT_EQ(scopeOf(*tokens, c.code, fragment), scope) << c.language << ": " << fragment;
    }
  }
}

TEST_F(CodeTokenizerTest, offsets_are_bytes_of_the_code) {
  // The string token runs over bytes 4 to 12, as the accented letter takes 2 bytes and the emoji
  // 4; counted in characters it would end at 8. The whole code is 24 bytes but 18 characters, so
  // offsets in the wrong unit fail below.
  const std::string code = "s = '\xC3\xA9\xF0\x9F\x98\x80'  # \xE2\x9C\x93 done";
  auto tokens = ui::tokenizeCode("python3", code);
  ASSERT_TRUE(tokens);
  EXPECT_EQ(scopeOf(*tokens, code, "'\xC3\xA9\xF0\x9F\x98\x80'"), "string");
  EXPECT_EQ(scopeOf(*tokens, code, "# \xE2\x9C\x93 done"), "comment");
  // Calling back() on an empty vector is undefined, so this has to stop the test.
  ASSERT_FALSE(tokens->tokens.empty());
  EXPECT_EQ(tokens->tokens.back().end, code.size());
}

TEST_F(CodeTokenizerTest, unknown_languages_and_broken_text_give_nothing) {
  EXPECT_FALSE(ui::tokenizeCode("no-such-language", "x"));
  // The byte 0xFF occurs nowhere in valid UTF-8, so the known language cannot rescue this text.
  EXPECT_FALSE(ui::tokenizeCode("python3", "x = '\xFF'"));
}

TEST_F(CodeTokenizerTest, the_cache_tokenises_each_code_once_and_keeps_64) {
  int runs = 0;
  // The counter is captured by reference and declared before the cache, so it outlives the
  // callback.
  CodeTokenCache cache([&runs](std::string_view language, std::string_view code) {
    ++runs;
    return ui::tokenizeCode(language, code);
  });
  const auto& scheme = AppTheme::light(defaultThemeSeed).colorScheme;
  auto first = highlightCodeSpan("x = 1", {}, scheme, "python", cache);
  auto second = highlightCodeSpan("x = 1", {}, scheme, "python", cache);
  ASSERT_TRUE(first);
  EXPECT_EQ(first, second);
  EXPECT_EQ(runs, 1);
  // The same code in another language is another entry.
  highlightCodeSpan("x = 1", {}, scheme, "ruby", cache);
  EXPECT_EQ(runs, 2);
  // With the python and ruby entries of "x = 1" this makes 2 + 64 = 66 runs, while the size stays
  // at 64: the two oldest entries had to go.
  for (int i = 1; i <= 64; ++i) highlightCodeSpan("y = " + std::to_string(i), {}, scheme, "python", cache);
  EXPECT_EQ(cache.size(), 64u);
  EXPECT_EQ(runs, 66);
  highlightCodeSpan("x = 1", {}, scheme, "python", cache);
  EXPECT_EQ(runs, 67) << "the least recent entry was evicted";
  // Still a hit, because putting "x = 1" back pushed out the oldest entry, "y = 1", and not the
  // newest.
  highlightCodeSpan("y = 64", {}, scheme, "python", cache);
  EXPECT_EQ(runs, 67);
}

TEST_F(CodeTokenizerTest, a_theme_change_restyles_without_tokenising_again) {
  int runs = 0;
  CodeTokenCache cache([&runs](std::string_view language, std::string_view code) {
    ++runs;
    return ui::tokenizeCode(language, code);
  });
  const auto light = AppTheme::light(defaultThemeSeed).colorScheme;
  const auto dark = AppTheme::dark(defaultThemeSeed).colorScheme;
  auto lit = highlightCodeSpan("def f(): pass", {}, light, "python", cache);
  // Same code and language with another scheme: if the scheme were part of the cache key, the
  // count would be 2.
  auto darkened = highlightCodeSpan("def f(): pass", {}, dark, "python", cache);
  ASSERT_TRUE(lit && darkened);
  EXPECT_EQ(runs, 1);
  ASSERT_FALSE(lit->runs.empty());
  ASSERT_EQ(lit->runs.size(), darkened->runs.size());
  // The code opens with the keyword "def", so the first run shows the keyword colour, which
  // follows the primary colour of whichever scheme was passed.
  EXPECT_EQ(lit->runs[0].style.color, light.primary);
  EXPECT_EQ(darkened->runs[0].style.color, dark.primary);
  EXPECT_FALSE(lit->softWrap);
}

}  // namespace
}  // namespace vessa
