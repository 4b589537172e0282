/*
 * Follows a completion in the composer from the typed word to the edited text. activeToken finds
 * the word before the caret and gives its kind, query and range; filterFiles ranks paths against
 * such a query with the kind of score that completionMatchScore gives; applyCompletion replaces
 * the range with the choice. The range must still fit the text when the choice is applied. Offsets
 * count UTF-16 units throughout.
 */
#include "domain/composer/composer_completion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessa {
namespace {

TEST(ActiveToken, the_word_before_the_caret_opens_a_completion_by_its_first_character) {
  struct Case {
    const char* name;
    std::string text;
    std::ptrdiff_t caret;
    ActiveToken token;
  };
  // The range includes the opening character and the query does not: "see @src/ma now" with the
  // caret at 11 gives src/ma for 4 to 11. A slash counts only as the first word of its line,
  // blanks before it allowed, while an at sign may open a word anywhere. An empty token stands for
  // no completion, also when the caret is outside the text.
  const std::vector<Case> cases = {
      {"a slash alone", "/", 1, {CompletionKind::slash, "", 0, 1}},
      {"a slash word", "/mo", 3, {CompletionKind::slash, "mo", 0, 3}},
      {"a slash after other text on its line", "fix /mo", 7, {}},
      {"a slash on the next line after spaces", "fix it\n  /mo", 12, {CompletionKind::slash, "mo", 9, 12}},
      {"an at sign alone", "see @", 5, {CompletionKind::file, "", 4, 5}},
      {"an at sign in the middle of a sentence", "see @src/ma now", 11, {CompletionKind::file, "src/ma", 4, 11}},
      {"an at sign inside a word", "mail a@b", 8, {}},
      {"a tab ends the word", "x\t@a", 4, {CompletionKind::file, "a", 2, 4}},
      {"another word", "hello", 5, {}},
      {"right after a space", "@a ", 3, {}},
      {"the caret before the text", "@a", -1, {}},
      {"the caret past the text", "@a", 3, {}},
      // The caret counts UTF-16 units: "é" is one, the emoji two.
      {"after wide characters", "é😀 @ß", 6, {CompletionKind::file, "ß", 4, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(activeToken(c.text, c.caret), c.token);
  }
}

TEST(CompletionMatchScore, a_prefix_ranks_first_and_every_break_between_taken_characters_costs_one) {
  struct Case {
    const char* candidate;
    const char* query;
    int score;
  };
  // A match that is not a prefix starts at 1, and each break adds 1: xaybc has one break, between
  // a and b, and scores 2, while axbxc has two and scores 3. Characters are taken from the left,
  // so memory uses its first m and scores 2 for mo. -1 means no match, and an empty query scores
  // 0.
  const std::vector<Case> cases = {
      {"abcdef", "abc", 0}, {"xaybc", "abc", 2}, {"axbxc", "abc", 3}, {"acb", "abc", -1},
      {"model", "mo", 0},   {"memory", "mo", 2}, {"x", "", 0},        {"añob", "ñb", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.candidate) + " / " + c.query);
    EXPECT_EQ(completionMatchScore(c.candidate, c.query), c.score);
  }
}

std::vector<std::string> numberedPaths(int count) {
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) paths.push_back("src/deeper/folder/file" + std::to_string(i) + ".cc");
  return paths;
}

TEST(FilterFiles, an_empty_query_lists_the_first_thirty_in_listing_order) {
  const auto paths = numberedPaths(45);
  const std::vector<std::string> first(paths.begin(), paths.begin() + 30);
  EXPECT_EQ(filterFiles(paths, ""), first);
  EXPECT_EQ(filterFiles(numberedPaths(3), ""), numberedPaths(3));
}

TEST(FilterFiles, the_file_name_ranks_before_its_folders_and_long_paths_sink) {
  // Lower ranks come first, so the expected order below is 0, 1, 2 and 4.
  const std::vector<std::string> paths = {
      "docs/maintenance/notes.txt",       // only the folders match: rank 1 by the whole path, +1 for its length
      "lib/main.dart",                    // the name starts with the query: 0, 13 units add nothing
      "a/very/deep/folder/tree/Main.cc",  // the name matches whatever its case: 0, +1 for 31 units
      "README.md",                        // no match
      "x/m_a_i_n.txt",                    // the name with three breaks: 4
  };
  EXPECT_EQ(filterFiles(paths, "MAIN"),
            (std::vector<std::string>{"lib/main.dart", "a/very/deep/folder/tree/Main.cc",
                                      "docs/maintenance/notes.txt", "x/m_a_i_n.txt"}));
  EXPECT_TRUE(filterFiles(paths, "zzz").empty());
}

TEST(FilterFiles, at_most_thirty_matches_the_best_first) {
  auto paths = numberedPaths(40);
  // Added last, yet it must come first: its name starts with the query and its path is short, so
  // it ranks 0. The numbered names start with the query as well, but paths of 26 units or more
  // take the length penalty and rank 1.
  paths.push_back("file.cc");
  const auto found = filterFiles(paths, "file");
  ASSERT_EQ(found.size(), 30u);
  EXPECT_EQ(found.front(), "file.cc");
  EXPECT_EQ(found[1], "src/deeper/folder/file0.cc") << "equal ranks keep the listing's order";
}

TEST(ApplyCompletion, the_word_becomes_the_choice_and_a_space_with_the_caret_after_it) {
  struct Case {
    const char* name;
    std::string text;
    ActiveToken token;
    std::string insert;
    std::optional<CompletionEdit> edit;
  };
  // The range from start to end gives way to the choice plus one space. The text after it stays as
  // it is, so "see @ma now" ends up with two spaces before now, and the caret is 4 + 14 + 1 = 19.
  // A token that ends beyond the present text gives nullopt, as when the text has changed since
  // the token was found.
  const std::vector<Case> cases = {
      {"a slash command", "/mo", {CompletionKind::slash, "mo", 0, 3}, "/model", CompletionEdit{"/model ", 7}},
      {"a file mid-sentence keeps the rest", "see @ma now", {CompletionKind::file, "ma", 4, 7}, "@lib/main.dart",
       CompletionEdit{"see @lib/main.dart  now", 19}},
      {"text shortened below the token", "se", {CompletionKind::file, "ma", 4, 7}, "@x", std::nullopt},
      {"wide characters before the word", "😀 @a", {CompletionKind::file, "a", 3, 5}, "@é", CompletionEdit{"😀 @é ", 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(applyCompletion(c.text, c.token, c.insert), c.edit);
  }
}

}  // namespace
}  // namespace vessa
