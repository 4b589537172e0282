/*
 * Covers the forgiving readers for text, JSON and TOML, which answer with nullopt instead of
 * throwing when a value is absent, blank or of the wrong shape.
 */
#include "domain/host_output/lenient_reads.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace vessa {
namespace {

TEST(NonEmptyString, trims_unicode_space_and_drops_what_is_left_empty) {
  // Space inside the text is kept: "  a  b  " loses its ends but not the double space in the
  // middle.
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {" \t\r\n", std::nullopt},
      {"\u00A0\u3000\uFEFF", std::nullopt},
      {"\u2003title\u00A0", "title"},
      {"  a  b  ", "a  b"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(nonEmptyString(text), expected) << text.value_or("<none>");
  }
}

TEST(LenientReads, try_json_takes_only_one_whole_object) {
  EXPECT_EQ(tryJson(R"(  {"a":1}  )"), Json::parse(R"({"a":1})"));
  for (const char* line : {"[1,2]", "{", R"({"a":1} tail)", R"({"a":"cut)", R"({"a":1}{"b":2})"}) {
    EXPECT_EQ(tryJson(line), std::nullopt) << line;
  }
}

TEST(LenientReads, numbers_and_texts) {
  // A real is cut towards zero before the test for positive, so 3.9 gives 3 while 0.5 becomes 0
  // and is refused. Digits in a string are not taken as a number, yet a number can be read as
  // text.
  const Json values = Json::parse(R"({"half":0.5,"real":3.9,"text":"7","int":4,"zero":0,"pad":"  x "})");
  EXPECT_EQ(positiveInt(&values["half"]), std::nullopt);
  EXPECT_EQ(positiveInt(&values["real"]), 3);
  EXPECT_EQ(positiveInt(&values["text"]), std::nullopt);
  EXPECT_EQ(positiveInt(&values["int"]), 4);
  EXPECT_EQ(positiveInt(&values["zero"]), std::nullopt);
  EXPECT_EQ(nonEmptyString(&values["pad"]), "x");
  EXPECT_EQ(nonEmptyString(&values["int"]), "4");
  EXPECT_EQ(nonEmptyString(static_cast<const Json*>(nullptr)), std::nullopt);
}

TEST(LenientReads, toml_keys_anywhere_first_wins) {
  // A section header does not limit the search: the model under [t] comes first, so "o3" beats the
  // later "x". An empty quoted value counts as none.
  EXPECT_EQ(tomlString("model = \"\"\n", "model"), std::nullopt);
  EXPECT_EQ(tomlString("model=gpt # comment\n", "model"), "gpt");
  EXPECT_EQ(tomlString("[t]\n  model = \"o3\"\nmodel = \"x\"\n", "model"), "o3");
  EXPECT_EQ(tomlString("a.b = 1\naxb = 2\n", "a.b"), "1");
  EXPECT_EQ(tomlBool("search = TRUE\n", "search"), true);
  EXPECT_EQ(tomlBool("search = no\n", "search"), std::nullopt);
}

}  // namespace
}  // namespace vessa
