/*
 * Checks how an idea moves between JSON and IdeaContent, and the text rules around that. Decoding
 * and encoding are tested against each other, so what one writes the other must read back as an
 * equal value. The remaining tests cover the title taken from free text, the length limit that
 * throws, and the sorting of upload errors by their text. The tests share no state.
 */
#include "domain/projects/idea_content.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/text/utf16.h"

namespace vessa {
namespace {

TEST(IdeaContent, decoding_needs_a_text_body_and_reads_the_rest_leniently) {
  const auto pinned = Instant::parseIso8601("2026-12-01T10:00:00Z");
  ASSERT_TRUE(pinned.has_value());
  auto content = [](std::optional<std::string> title, std::string body, std::string status,
                    std::optional<Instant> pinnedAt) {
    return IdeaContent{std::move(title), std::move(body), std::move(status), pinnedAt};
  };
  struct Case {
    const char* name;
    Json opened;
    std::optional<IdeaContent> decoded;
  };
  // Only a missing or non-text body refuses the object. The other flaws listed here fall back: an
  // empty or absent title to none, an empty or absent status to "idea", an unreadable time to no
  // pin. An empty body is still text, so it decodes.
  const std::vector<Case> cases = {
      {"everything",
       {{"title", "Plan"}, {"body", "Write it"}, {"status", "done"}, {"pinned_at", "2026-12-01T10:00:00Z"}},
       content("Plan", "Write it", "done", pinned)},
      {"empty title is none", {{"title", ""}, {"body", "b"}, {"status", "idea"}},
       content(std::nullopt, "b", "idea", std::nullopt)},
      {"missing title and status", {{"body", "b"}}, content(std::nullopt, "b", "idea", std::nullopt)},
      {"empty status is an idea", {{"body", "b"}, {"status", ""}}, content(std::nullopt, "b", "idea", std::nullopt)},
      {"a time that does not parse is not pinned", {{"body", "b"}, {"pinned_at", "yesterday"}},
       content(std::nullopt, "b", "idea", std::nullopt)},
      {"empty body still decodes", {{"body", ""}}, content(std::nullopt, "", "idea", std::nullopt)},
      {"no body", {{"title", "Plan"}}, std::nullopt},
      {"a body that is no text", {{"body", 3}}, std::nullopt},
      {"no object", Json::array(), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeIdeaContent(c.opened), c.decoded) << c.name;
  }
}

TEST(IdeaContent, a_title_is_the_first_non_blank_line_cut_to_eighty_characters) {
  const std::string eighty(80, 'a');
  struct Case {
    const char* name;
    std::string text;
    std::string title;
  };
  // The ellipsis comes on top of the eighty characters: 81 give 80 and the mark. In the
  // trailing-space case 79 letters plus " bc" make 82; the cut at 80 would end in the space, which
  // is dropped before the mark.
  const std::vector<Case> cases = {
      {"first line", "Refactor the parser\nthen test it", "Refactor the parser"},
      {"blank first lines", "\n   \n\t\n  Second thoughts  \nmore", "Second thoughts"},
      {"only blank lines", " \n\n ", ""},
      {"empty", "", ""},
      {"whitespace runs become one space", "fix   the\tbug", "fix the bug"},
      {"exactly eighty", eighty, eighty},
      {"eighty-one", eighty + "b", eighty + "…"},
      {"cut before trailing space", std::string(79, 'a') + " bc", std::string(79, 'a') + "…"},
      {"an image placeholder", "[Image #1] look at this", "[Image] look at this"},
  };
  for (const auto& c : cases) EXPECT_EQ(ideaTitleFrom(c.text), c.title) << c.name;
}

TEST(IdeaContent, encoding_writes_the_present_fields_in_order_and_decodes_back) {
  const auto pinned = Instant::parseIso8601("2026-12-01T10:00:00.250+01:00");
  ASSERT_TRUE(pinned.has_value());
  // 10:00:00.250 at +01:00 is 09:00:00.250 in UTC, the time the text below must show.
  const IdeaContent full{"Plan", "Write it", "idea", pinned->toUtc()};
  EXPECT_EQ(toJsonText(encodeIdeaContent(full)),
            R"({"title":"Plan","body":"Write it","status":"idea","pinned_at":"2026-12-01T09:00:00.250Z"})");
  EXPECT_EQ(decodeIdeaContent(encodeIdeaContent(full)), full);
  const IdeaContent bare{std::nullopt, "b", "idea", std::nullopt};
  // A missing title or pin time leaves out its key; no null is written.
  EXPECT_EQ(toJsonText(encodeIdeaContent(bare)), R"({"body":"b","status":"idea"})");
  const auto zoned = decodeIdeaContent(Json{{"body", "b"}, {"pinned_at", "2026-12-01T10:00:00.250+01:00"}});
  ASSERT_TRUE(zoned && zoned->pinnedAt);
  EXPECT_EQ(*zoned->pinnedAt, pinned->toUtc()) << "a pin time is kept in UTC";
}

TEST(IdeaContent, a_text_over_four_thousand_characters_is_refused_with_its_length) {
  EXPECT_NO_THROW(requireIdeaTextFits(std::string(4000, 'a')));
  // "é" is one character in two bytes: the limit counts characters.
  std::string accented;
  // 4000 times two bytes is 8000, so a limit on bytes would refuse this text.
  for (int i = 0; i < 4000; ++i) accented += "é";
  EXPECT_NO_THROW(requireIdeaTextFits(accented));
  // The exception is caught by hand because its length and message are checked as well. The
  // failure line is reached only when nothing was thrown.
  try {
    requireIdeaTextFits(std::string(4001, 'a'));
    ADD_FAILURE() << "4001 characters were accepted";
  } catch (const IdeaTooLongException& error) {
    EXPECT_EQ(error.length(), 4001u);
    EXPECT_STREQ(error.what(), "Idea is too long: 4001 characters (max 4000)");
  }
  // An emoji outside the basic plane counts as two.
  EXPECT_THROW(requireIdeaTextFits(std::string(3999, 'a') + "😀"), IdeaTooLongException);
}

TEST(IdeaContent, a_refused_upload_is_classified_by_its_error_text) {
  struct Case {
    const char* error;
    bool conflict;
    bool tooLarge;
    bool limit;
  };
  // 54000 stands in two kinds of error, so only the idea_ name tells them apart. For a conflict
  // either the name or 40001 is enough.
  const std::vector<Case> cases = {
      {"BackendApiError: idea_version_conflict 40001 current version 3", true, false, false},
      {"code 40001", true, false, false},
      {"idea_version_conflict", true, false, false},
      {"BackendApiError: idea_too_large 54000", false, true, false},
      {"BackendApiError: idea_limit_reached 54000", false, false, true},
      {"Timed out: backend request", false, false, false},
      {"", false, false, false},
  };
  // All three questions are put to each text, so one that also matches a second kind fails.
  for (const auto& c : cases) {
    EXPECT_EQ(isIdeaVersionConflict(c.error), c.conflict) << c.error;
    EXPECT_EQ(isIdeaTooLarge(c.error), c.tooLarge) << c.error;
    EXPECT_EQ(isIdeaSyncLimitReached(c.error), c.limit) << c.error;
  }
}

}  // namespace
}  // namespace vessa
