/*
 * Checks a regex wrapper that works on UTF-8 subjects and reports positions as byte offsets. The
 * tests compile a pattern, sometimes with options, run it through match, test, findAll or
 * replaceAll, and compare the texts, spans and groups that come back. Finding nothing gives an
 * absent or empty result, while misuse throws: FormatError for a bad pattern or replacement,
 * ArgumentError for a bad offset or group name, and InvalidDataError when matching takes too much
 * work. The last tests cover object lifetime and sharing between threads.
 */
#include "core/text/regex.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/base/errors.h"

namespace vessa {
namespace {

// Copies the matched texts out in order, so a whole findAll result can be compared with a literal
// list.
std::vector<std::string> texts(const std::vector<RegexMatch>& matches) {
  std::vector<std::string> result;
  for (const RegexMatch& match : matches) result.emplace_back(match.text());
  return result;
}

TEST(Regex, invalid_pattern_names_the_problem_and_where) {
  try {
    // The pattern is four bytes long, so offset 4 is its end: the input runs out while the group
    // is still open.
    Regex bad("ab(c");
    FAIL() << "compiled";
  } catch (const FormatError& error) {
    const std::string message = error.message();
    EXPECT_NE(message.find("offset 4"), std::string::npos) << message;
    EXPECT_NE(message.find("missing closing parenthesis"), std::string::npos) << message;
  }
  EXPECT_THROW(Regex("\\C"), FormatError);  // would split characters
  EXPECT_THROW(Regex("[z-a]"), FormatError);
}

TEST(Regex, match_reports_groups_by_number_and_name) {
  // Groups are numbered by their opening parenthesis: user is 1, host 2, the optional unnamed part
  // with the colon 3 and port 4. The count of 4 leaves out group 0, the whole match.
  const Regex regex(R"((?<user>\w+)@(?<host>[\w.]+)(:(?<port>\d+))?)");
  const std::string subject = "mail élodie@example.org now";
  const auto match = regex.match(subject);
  ASSERT_TRUE(match);
  EXPECT_EQ(match->text(), "élodie@example.org");
  EXPECT_EQ(match->start(), 5u);
  EXPECT_EQ(match->end(), 24u);  // byte offsets: "é" is two bytes
  EXPECT_EQ(match->groupCount(), 4u);
  EXPECT_EQ(match->group(0), "élodie@example.org");
  EXPECT_EQ(match->group(1), "élodie");
  // "mail " fills bytes 0 to 4, "élodie" 5 to 11 and "@" byte 12, so the 11-byte host spans 13 up
  // to 24.
  EXPECT_EQ(match->groupSpan(2), std::make_pair(std::size_t{13}, std::size_t{24}));
  EXPECT_EQ(match->namedGroup("host"), "example.org");
  EXPECT_FALSE(match->group(3));
  EXPECT_FALSE(match->namedGroup("port"));
  // A number past the last group reads as absent, just like a group that took no part, but an
  // unknown name throws.
  EXPECT_FALSE(match->group(99));
  EXPECT_THROW(match->namedGroup("password"), ArgumentError);
}

TEST(Regex, tells_an_empty_group_from_one_that_did_not_take_part) {
  const auto match = Regex("(a*)(b)?c").match("c");
  ASSERT_TRUE(match);
  // "a*" took part and matched zero letters, so its group holds an empty string; the optional
  // "(b)" was skipped and holds nothing.
  EXPECT_EQ(match->group(1), "");
  EXPECT_FALSE(match->group(2));
}

struct OptionCase {
  const char* pattern;
  RegexOptions options;
  const char* subject;
  bool matches;
};

TEST(Regex, options_change_what_matches) {
  const OptionCase cases[] = {
      {"HELLO", {}, "hello", false},
      {"HELLO", {.caseInsensitive = true}, "hello", true},
      {"ÉTÉ", {.caseInsensitive = true}, "été", true},
      {"^two$", {}, "one\ntwo\nthree", false},
      {"^two$", {.multiLine = true}, "one\ntwo\nthree", true},
      {"a.b", {}, "a\nb", false},
      {"a.b", {.dotAll = true}, "a\nb", true},
      {"a b # comment", {}, "ab", false},
      {"a b # comment", {.extended = true}, "ab", true},
      {"^\\w+$", {}, "café", true},
      {"^\\w+$", {.unicodeProperties = false}, "café", false},
      {"^.$", {}, "😀", true},  // one character, four bytes
  };
  for (const OptionCase& c : cases) {
    EXPECT_EQ(Regex(c.pattern, c.options).test(c.subject), c.matches)
        << c.pattern << " on " << c.subject;
  }
}

TEST(Regex, match_starts_at_the_given_byte) {
  const Regex regex("\\d+");
  const std::string subject = "1 é 22";
  // "é" fills bytes 2 and 3 and "22" starts at 5. Starting at 1 passes over the first digit;
  // starting at the size, 7, is still allowed and simply finds nothing.
  EXPECT_EQ(regex.match(subject, 1)->text(), "22");
  EXPECT_FALSE(regex.match(subject, subject.size()));
  EXPECT_THROW(regex.match(subject, subject.size() + 1), ArgumentError);
  EXPECT_THROW(regex.match(subject, 3), ArgumentError);  // inside "é"
}

TEST(Regex, find_all_returns_every_match_from_left_to_right) {
  const auto matches = Regex("\\d+").findAll("a1b22c333");
  EXPECT_EQ(texts(matches), (std::vector<std::string>{"1", "22", "333"}));
  EXPECT_EQ(matches[2].start(), 6u);
  EXPECT_TRUE(Regex("\\d").findAll("none").empty());
}

TEST(Regex, find_all_steps_over_empty_matches_by_whole_characters) {
  const auto empties = Regex("x*").findAll("aé😀");
  std::vector<std::size_t> starts;
  for (const RegexMatch& match : empties) starts.push_back(match.start());
  // The characters are 1, 2 and 4 bytes long, so the empty matches fall at 0, 1, 3 and at the end,
  // 7. Stepping by single bytes would land inside a character.
  EXPECT_EQ(starts, (std::vector<std::size_t>{0, 1, 3, 7}));

  // The empty matches are at 0, at 3 right after "xx", and at 4, the end of the text.
  EXPECT_EQ(texts(Regex("x*").findAll("axxb")), (std::vector<std::string>{"", "xx", "", ""}));
  EXPECT_EQ(Regex("").findAll("").size(), 1u);
}

TEST(Regex, invalid_utf8_subject_never_matches) {
  const Regex regex("a");
  // The literal is split because a hex escape would otherwise take the following "a" as another
  // digit. The valid "a" before the bad byte must not match either.
  const std::string broken = "a\xFF" "a";
  EXPECT_FALSE(regex.test(broken));
  EXPECT_FALSE(regex.match(broken));
  EXPECT_TRUE(regex.findAll(broken).empty());
  EXPECT_EQ(regex.replaceAll(broken, "b"), broken);
}

struct ReplaceCase {
  const char* pattern;
  const char* subject;
  const char* replacement;
  const char* expected;
};

TEST(Regex, replace_all_substitutes_groups) {
  // The rows pin down the replacement syntax: braces end a group number before a literal digit,
  // "$$" gives one dollar sign, a group that took no part inserts nothing, and a backslash is
  // plain text.
  const ReplaceCase cases[] = {
      {"(\\w+)@(\\w+)", "a@b c@d", "$2 at $1", "b at a d at c"},
      {"(?<user>\\w+)@", "bob@x", "${user}-", "bob-x"},
      {"(\\d)", "a1", "${1}0", "a10"},
      {"\\d+", "costs 5", "$$5", "costs $5"},
      {"(a)|(b)", "ab", "[$2]", "[][b]"},
      {"", "ab", "-", "-a-b-"},
      {"x", "a\\x", "C:\\y", "a\\C:\\y"},
      {"é", "été", "e", "ete"},
      {"z", "unchanged", "y", "unchanged"},
  };
  for (const ReplaceCase& c : cases) {
    EXPECT_EQ(Regex(c.pattern).replaceAll(c.subject, c.replacement), c.expected) << c.pattern;
  }
}

TEST(Regex, replace_all_grows_the_output_as_needed) {
  const std::string subject(10'000, 'a');
  EXPECT_EQ(Regex("a").replaceAll(subject, "bcd").size(), 30'000u);
}

TEST(Regex, replace_all_refuses_references_to_missing_groups) {
  EXPECT_THROW(Regex("(a)").replaceAll("a", "$2"), FormatError);
  EXPECT_THROW(Regex("(a)").replaceAll("a", "${nope}"), FormatError);
}

TEST(Regex, runaway_backtracking_is_an_error) {
  const Regex regex("^(\\w+\\s?)*$");
  // Since the space is optional, the 40 letters can be divided between rounds of the group in 2^39
  // ways, and the "!" makes each of them fail at "$". The search must give up with an error, not
  // report a mere mismatch.
  const std::string subject = std::string(40, 'a') + "!";
  EXPECT_THROW(regex.test(subject), InvalidDataError);
}

TEST(Regex, a_match_limit_stops_backtracking_the_default_allows) {
  // About a quarter million steps: within PCRE2's default, far past the limit.
  const std::string subject = std::string(18, 'a') + "!";
  EXPECT_FALSE(Regex("^(a+)+$").test(subject));
  // 18 letters split into runs in 2^17 = 131,072 ways, which the default limit lets the search
  // exhaust and answer false. The low limit turns the same search into an error, yet "aaaa" still
  // passes because its first attempt succeeds.
  const Regex limited("^(a+)+$", {.matchLimit = 1000});
  EXPECT_THROW(limited.test(subject), InvalidDataError);
  EXPECT_THROW(limited.findAll(subject), InvalidDataError);
  EXPECT_TRUE(limited.test("aaaa"));
}

TEST(Regex, copies_and_matches_outlive_the_original) {
  std::optional<RegexMatch> match;
  const std::string subject = "key=value";
  std::optional<Regex> copy;
  {
    // The original is destroyed at the end of this block, while the subject lives on outside it.
    // Later lookups by name therefore depend on what the copy and the match hold themselves.
    const Regex original("(?<key>\\w+)=(?<value>\\w+)");
    copy = original;
    match = original.match(subject);
  }
  ASSERT_TRUE(match);
  EXPECT_EQ(match->namedGroup("value"), "value");
  EXPECT_EQ(copy->match(subject)->namedGroup("key"), "key");
}

TEST(Regex, one_regex_serves_many_threads_at_once) {
  const Regex regex("(\\w+)=(\\d+)");
  std::string subject;
  for (int i = 0; i < 500; ++i) subject += "k" + std::to_string(i) + "=" + std::to_string(i) + " ";
  const std::vector<std::string> expected = texts(regex.findAll(subject));
  ASSERT_EQ(expected.size(), 500u);

  // All eight slots exist before the first thread starts, so the vector never reallocates under a
  // running thread and each thread writes only its own slot. The slots are read after the joins.
  std::vector<std::vector<std::string>> results(8);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    threads.emplace_back([&] {
      for (int round = 0; round < 20; ++round) result = texts(regex.findAll(subject));
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
}  // namespace vessa
