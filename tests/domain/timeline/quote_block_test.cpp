/*
 * Covers the steps from a selection to the message being written. quoteSourceReference makes a
 * reference from a file's path and the project's, buildQuoteBlock puts such a reference, the
 * quoted lines and a note into one block, and appendQuoteToComposer adds a block to text already
 * there. Each is tested alone, and blank parts must leave no stray separators.
 */
#include "domain/timeline/quote_block.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(BuildQuoteBlock, quotes_the_lines_between_blank_edges_with_reference_and_note) {
  const struct {
    std::string selection;
    std::string note;
    std::optional<std::string> reference;
    // A blank line inside the selection becomes ">" with no space after it. If neither quoted
    // lines nor a note remain, the result is empty even with a reference.
    std::string expected;
  } cases[] = {
      {"\n  \nfirst\n\nsecond  \n \n", "", std::nullopt, "> first\n>\n> second"},
      {"  indented\n\tTabbed", "", std::nullopt, ">   indented\n> \tTabbed"},
      {"line", "  why?  ", " @src/a.cc ", "@src/a.cc\n> line\n\nwhy?"},
      {"line", "", "  ", "> line"},
      {" \n\n", "why?", "@src/a.cc", "@src/a.cc\n\nwhy?"},
      {"", "why?", std::nullopt, "why?"},
      {"\n \n", "  ", "@src/a.cc", ""},
      {"one\r\ntwo\r\n", "", std::nullopt, "> one\n> two"},
  };
  for (const auto& [selection, note, reference, expected] : cases) {
    EXPECT_EQ(buildQuoteBlock(selection, note, reference), expected) << selection;
  }
}

TEST(QuoteSourceReference, is_relative_inside_the_project_and_the_trimmed_path_outside) {
  const struct {
    std::optional<std::string> path;
    std::optional<std::string> project;
    // Letter case is ignored in matching the project but kept in the result. Whole folder names
    // must match, so "/home/me/projects" is not inside "/home/me/proj". Only relative results get
    // the "@".
    std::optional<std::string> expected;
  } cases[] = {
      {" /Home/Me/Proj/Src/Main.cc ", "/home/me/proj", "@Src/Main.cc"},
      {"/home/me/proj/a.txt", "/home/me/proj/", "@a.txt"},
      {" /etc/hosts ", "/home/me/proj", "/etc/hosts"},
      {"/home/me/projects/a.txt", "/home/me/proj", "/home/me/projects/a.txt"},
      {"~/proj/a.txt", "~/proj", "~/proj/a.txt"},
      {"/home/me/proj/a.txt", std::nullopt, "/home/me/proj/a.txt"},
      {"   ", "/home/me/proj", std::nullopt},
      {std::nullopt, "/home/me/proj", std::nullopt},
  };
  for (const auto& [path, project, expected] : cases) {
    EXPECT_EQ(quoteSourceReference(path, project), expected) << path.value_or("<none>");
  }
}

TEST(AppendQuoteToComposer, separates_the_block_by_a_blank_line_from_kept_text) {
  const struct {
    std::string composer;
    std::string block;
    // Trailing white space is cut only when a block is added; an empty block leaves the text
    // exactly as it was.
    std::string expected;
  } cases[] = {
      {"Look at this  \n\n", "> quoted", "Look at this\n\n> quoted"},
      {"", "> quoted", "> quoted"},
      {" \n\t", "> quoted", "> quoted"},
      {"Keep me \n", "", "Keep me \n"},
  };
  for (const auto& [composer, block, expected] : cases) {
    EXPECT_EQ(appendQuoteToComposer(composer, block), expected) << composer;
  }
}

}  // namespace
}  // namespace vessa
