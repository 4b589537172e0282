/*
 * Runs terminal streams through a scanner that removes colour queries from the output and hands
 * them to a callback. The scan helper gathers the joined output, the reported queries and the
 * hyperlink flag, and the tests compare these for streams cut at different places. Sequences that
 * are not a pure colour query have to come out byte for byte.
 */
#include "terminal/terminal_color_query_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vessa {
namespace {

using Query = std::pair<std::string, std::vector<std::string>>;

struct Scanned {
  std::string output;
  std::vector<Query> queries;
  bool sawHyperlink = false;
};

// One scanner sees all the chunks in order, so a sequence begun in one chunk can end in a later
// one.
Scanned scan(const std::vector<std::string>& chunks) {
  Scanned result;
  // The callback writes to the local result by reference, which works because the scanner lives
  // and dies inside this function.
  TerminalColorQueryScanner scanner(
      [&](const std::string& code, const std::vector<std::string>& parameters) {
        result.queries.emplace_back(code, parameters);
      });
  for (const auto& chunk : chunks) result.output += scanner.process(chunk);
  result.sawHyperlink = scanner.sawHyperlink();
  return result;
}

struct Case {
  const char* name;
  std::string stream;
  std::string output;
  std::vector<Query> queries;
};

// Every case holds whether the stream comes whole or cut in two anywhere.
TEST(TerminalColorQueryScanner, takes_colour_queries_out_wherever_the_stream_is_cut) {
  // Codes 10 and 11 are taken out only when the parameters are all question marks, with spaces
  // allowed and passed on as received. An empty parameter, a mixed "?;red" or code 12 leaves the
  // sequence in the stream.
  const std::vector<Case> cases = {
      {"background query ended by BEL", "a\x1b]11;?\x07" "b", "ab", {{"11", {"?"}}}},
      {"foreground query ended by ST", "a\x1b]10;?\x1b\\b", "ab", {{"10", {"?"}}}},
      {"spaces around the question", "\x1b]11; ? \x07", "", {{"11", {" ? "}}}},
      {"two questions go to the owner", "\x1b]10;?;?\x07", "", {{"10", {"?", "?"}}}},
      {"both in a row", "\x1b]10;?\x07\x1b]11;?\x1b\\\n", "\n", {{"10", {"?"}}, {"11", {"?"}}}},
      {"setting a foreground passes", "\x1b]10;rgb:0000/0000/0000\x07x", "\x1b]10;rgb:0000/0000/0000\x07x", {}},
      {"setting a background passes", "\x1b]11;#ffffff\x1b\\", "\x1b]11;#ffffff\x1b\\", {}},
      {"an empty parameter is no question", "\x1b]11;\x07", "\x1b]11;\x07", {}},
      {"a question with a setting passes", "\x1b]10;?;red\x07", "\x1b]10;?;red\x07", {}},
      {"cursor colour query passes", "\x1b]12;?\x07", "\x1b]12;?\x07", {}},
      {"title passes", "\x1b]0;10;?\x07", "\x1b]0;10;?\x07", {}},
      {"query interrupted by another sequence", "\x1b]11;?\x1b[31mred", "\x1b]11;?\x1b[31mred", {}},
      {"interrupting sequence is a query itself", "\x1b]11;\x1b]10;?\x07", "\x1b]11;", {{"10", {"?"}}}},
      {"colour sequences and text pass", "\x1b[38;2;1;2;3m\xe4\xb8\x96\x1b" "7", "\x1b[38;2;1;2;3m\xe4\xb8\x96\x1b" "7", {}},
      {"overlong query passes", "\x1b]11;" + std::string(70, ' ') + "?\x07",
       "\x1b]11;" + std::string(70, ' ') + "?\x07", {}},
  };
  for (const auto& c : cases) {
    for (std::size_t cut = 0; cut <= c.stream.size(); ++cut) {
      SCOPED_TRACE(::testing::Message() << c.name << ", cut at " << cut);
      const auto scanned = scan({c.stream.substr(0, cut), c.stream.substr(cut)});
      EXPECT_EQ(scanned.output, c.output);
      EXPECT_EQ(scanned.queries, c.queries);
    }
  }
}

TEST(TerminalColorQueryScanner, a_query_fed_one_byte_at_a_time_is_still_taken_out) {
  const std::string stream = "x\x1b]11;?\x1b\\y\x1b]10;?\x07z";
  std::vector<std::string> bytes;
  for (char c : stream) bytes.emplace_back(1, c);
  const auto scanned = scan(bytes);
  EXPECT_EQ(scanned.output, "xyz");
  EXPECT_EQ(scanned.queries, (std::vector<Query>{{"11", {"?"}}, {"10", {"?"}}}));
}

// A hyperlink is only noted, not removed, so the output must equal the input.
TEST(TerminalColorQueryScanner, notes_an_osc_8_hyperlink_even_split_across_chunks) {
  const std::string link = "\x1b]8;;https://example.com\x1b\\site\x1b]8;;\x1b\\";
  for (std::size_t cut = 0; cut <= link.size(); ++cut) {
    SCOPED_TRACE(cut);
    const auto scanned = scan({link.substr(0, cut), link.substr(cut)});
    EXPECT_TRUE(scanned.sawHyperlink);
    EXPECT_EQ(scanned.output, link);
  }
  // None of these is an OSC 8: the first has code 0 with 8 as a parameter, the second has code 80,
  // and the last "]8;" has no ESC before it.
  EXPECT_FALSE(scan({"\x1b]0;8;x\x07", "\x1b]80;x\x07 8; ]8;"}).sawHyperlink);
}

}  // namespace
}  // namespace vessa
