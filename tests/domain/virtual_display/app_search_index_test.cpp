/*
 * Checks app name search, where a name is found through three texts: its folded form, its full
 * pinyin and its pinyin initials. A query is folded the same way, losing case and spaces, and
 * matches when it lies inside one of those texts. The index is given its names up front, yet must
 * answer alike for a name it was never given. Later tests cover the answer for a whole list at
 * once, the three texts themselves, and indexes built on several threads.
 */
#include "domain/virtual_display/app_search_index.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vessa {
namespace {

// Some names in the table below, such as the one with a no-break space, are not in this list and
// so take the path for unlisted names.
const std::vector<std::string> kSearchedNames = {"Photo Booth", "Final Cut Pro", "微信",   "钉钉", "QQ音乐",
                                         "Café",        "Straße",        "重庆银行"};

TEST(AppSearchIndex, names_match_by_text_and_pinyin) {
  struct Case {
    const char* name;
    const char* query;
    bool matches;
  };
  // Spaces vanish on both sides, so a query may cross a word boundary: "to bo" becomes "tobo",
  // which lies inside "photobooth". Letters may not be skipped, so "fincut" is not found in
  // "finalcutpro".
  const Case cases[] = {
      {"Photo Booth", "photobooth", true},
      {"Photo Booth", "PHOTO  BOOTH", true},
      {"Photo Booth", "to bo", true},
      {"Final Cut Pro", "Final Cut", true},
      {"Final Cut Pro", "CUTPRO", true},
      {"Final Cut Pro", "fin cut", false},
      {"微信", "微信", true},
      {"微信", "weixin", true},
      {"微信", "wx", true},
      {"微信", "weixn", false},
      {"钉钉", "dingding", true},
      {"钉钉", "dd", true},
      {"钉钉", "dingt", false},
      // Pinyin queries fold case and spaces like any other.
      {"微信", "Wei Xin", true},
      {"微信", "信", true},
      // Initials and spelling are separate texts; a mix of both is neither.
      {"微信", "wxin", false},
      {"微信", "微信weixin", false},
      // Full-width letters, as a Chinese input method types them.
      {"微信", "ｗｘ", true},
      {"QQ音乐", "qqyl", true},
      {"QQ音乐", "qq yinle", true},
      {"QQ音乐", "音乐", true},
      // A decomposed é from the host against the composed one typed here.
      {"Cafe\u0301", "CAFÉ", true},
      {"Straße", "STRASSE", true},
      {"Xcode\u00a0Beta", "xcodebeta", true},
      {"微\u3000信", "微信", true},
  };
  const AppSearchIndex index(kSearchedNames);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.query);
    EXPECT_EQ(index.matches(c.name, c.query), c.matches);
    // A query prepared once for many names must give the same answer as plain text handed over for
    // each name.
    EXPECT_EQ(index.matches(c.name, AppSearchQuery(c.query)), c.matches);
  }
}

TEST(AppSearchIndex, a_blank_query_matches_every_name) {
  const AppSearchIndex index(kSearchedNames);
  // Blank includes the ideographic space and the no-break space, not just ASCII white space, so a
  // query of these filters nothing out.
  for (const char* query : {"", "   ", "\t\n", "\u3000 \u00a0"}) {
    SCOPED_TRACE(query);
    EXPECT_TRUE(AppSearchQuery(query).blank());
    for (const auto& name : kSearchedNames) EXPECT_TRUE(index.matches(name, query)) << name;
    // Blankness decides before the name is looked at: an empty name and an unlisted one match as
    // well.
    EXPECT_TRUE(index.matches("", query));
    EXPECT_TRUE(index.matches("Not Listed", query));
  }
}

TEST(AppSearchIndex, a_name_outside_the_list_is_matched_as_one_inside) {
  // With no names stored, this index can't rely on prepared texts; it must reach the same answers
  // from the name alone.
  const AppSearchIndex empty;
  const AppSearchIndex listed({"Final Cut Pro", "微信"});
  struct Case {
    const char* name;
    const char* query;
    bool matches;
  };
  const Case cases[] = {
      {"微信", "wx", true},          {"微信", "weixn", false},  {"Final Cut Pro", "CUTPRO", true},
      {"Final Cut Pro", "fin cut", false}, {"钉钉", "dd", true}, {"钉钉", "dingt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.query);
    EXPECT_EQ(empty.matches(c.name, c.query), c.matches);
    EXPECT_EQ(listed.matches(c.name, c.query), c.matches);
  }
}

TEST(AppSearchIndex, each_name_of_the_list_is_answered_in_its_place) {
  // The repeated name checks that answers go by position: "wx" must be true at 0 and 2, not just
  // at the first copy.
  const AppSearchIndex index({"微信", "Photo Booth", "微信", "钉钉"});
  struct Case {
    const char* query;
    std::vector<bool> matched;
  };
  // Each expected vector has one entry per listed name, in list order. "wxphoto" would match if
  // the initials of the first name ran straight into the text of the second.
  const Case cases[] = {
      {"wx", {true, false, true, false}},   {"DingDing", {false, false, false, true}},
      {"o b", {false, true, false, false}}, {"   ", {true, true, true, true}},
      {"weixn", {false, false, false, false}},
      // One name's texts end where the next name's begin.
      {"wxphoto", {false, false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(index.matchesEach(AppSearchQuery(c.query)), c.matched);
  }
  // An index without names gives an empty vector, not a single false.
  EXPECT_TRUE(AppSearchIndex().matchesEach(AppSearchQuery("wx")).empty());
}

TEST(AppSearchVariants, han_runs_are_spelled_and_the_rest_kept) {
  struct Case {
    const char* name;
    AppSearchVariants variants;
  };
  // The three texts are the folded name, the full spelling and the initials. Text that isn't Han
  // goes whole into each of them, so "QQ音乐" has the initials "qqyl" and a purely Latin name has
  // three equal texts.
  const Case cases[] = {
      {"微信", {"微信", "weixin", "wx"}},
      {"Final Cut Pro", {"finalcutpro", "finalcutpro", "finalcutpro"}},
      {"QQ音乐", {"qq音乐", "qqyinle", "qqyl"}},
      {"腾讯 QQ", {"腾讯qq", "tengxunqq", "txqq"}},
      // A run is read as a whole: 重 is "chong" here, not "zhong".
      {"重庆银行", {"重庆银行", "chongqingyinxing", "cqyx"}},
      // 㐂 has no reading: it stays itself, its neighbours are still spelled.
      {"\u3402信", {"\u3402信", "\u3402xin", "\u3402x"}},
      {"\u3402\u3403", {"\u3402\u3403", "\u3402\u3403", "\u3402\u3403"}},
      {"", {"", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(appSearchVariantsOf(c.name), c.variants);
  }
}

// Indexes are built on workers, several at once, and read on the main loop.
TEST(AppSearchIndex, indexes_built_on_workers_at_once_answer_on_another_thread) {
  std::vector<std::string> names;
  // The number makes each name distinct, so a query such as "wx12" has to find the text of its own
  // name.
  for (int i = 0; i < 400; ++i) names.push_back(std::string(i % 2 == 0 ? "微信" : "钉钉") + std::to_string(i));
  // The vector gets its full size before a thread starts: the workers hold references to its
  // elements, and growing it would leave them dangling. Each worker writes its own element and
  // only reads the shared names.
  std::vector<AppSearchIndex> built(4);
  std::vector<std::thread> workers;
  for (auto& index : built) workers.emplace_back([&index, &names] { index = AppSearchIndex(names); });
  // Joining makes the workers' writes visible to this thread, so the reads below need no lock. A
  // thread still joinable when destroyed would end the program.
  for (auto& worker : workers) worker.join();
  for (const auto& index : built) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      const auto number = std::to_string(i);
      const bool even = i % 2 == 0;
      // ASSERT stops at the first wrong answer; the loops make 4 × 400 × 3 checks, and a broken
      // index would otherwise flood the log.
      ASSERT_TRUE(index.matches(names[i], (even ? "wx" : "dd") + number)) << names[i];
      ASSERT_TRUE(index.matches(names[i], (even ? "weixin" : "dingding") + number)) << names[i];
      ASSERT_FALSE(index.matches(names[i], even ? "dingding" : "weixin")) << names[i];
    }
  }
}

}  // namespace
}  // namespace vessa
