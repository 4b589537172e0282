/*
 * Checks how dictated text is tidied and added to what a field already holds. One function
 * normalises a single segment, one joins a segment to existing text, and the preview function does
 * both in that order. The first two tests run tables of input and expected output, and the last
 * shows that the order of the two steps matters.
 */
#include "domain/voice_input/voice_transcript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessa {
namespace {

TEST(VoiceTranscript, normalising_drops_fillers_list_commas_and_the_closing_stop_unless_kept) {
  struct Case {
    std::string segment;
    bool keep;
    std::string expected;
  };
  // A comma goes before a separate "and" or "or" in any case, so "Tea ,  OR coffee" loses it,
  // while "Cats, Andrew", "Red,and blue" and "Item 2, or 3" keep theirs. Leading spaces survive
  // here, since "  spoken  \n" gives "  spoken".
  const std::vector<Case> cases = {
      {"Apples, and pears.", false, "Apples and pears"},
      {"Apples, and pears.", true, "Apples and pears."},
      {"嗯，", false, ""},
      {"嗯…。", true, ""},
      {"呃 嗯~", true, ""},
      {"嗯 hello", false, "嗯 hello"},
      {"...", false, ""},
      {"...", true, "..."},
      {"Wait...", false, "Wait"},
      {"Really?", false, "Really?"},
      {"Stop!", false, "Stop!"},
      {"你好。", false, "你好"},
      {"你好。", true, "你好。"},
      {"好，。", false, "好"},
      {"Tea ,  OR coffee", false, "Tea OR coffee"},
      {"Cats, Andrew", true, "Cats, Andrew"},
      {"Item 2, or 3", true, "Item 2, or 3"},
      {"Red,and blue", true, "Red,and blue"},
      {"  spoken  \n", true, "  spoken"},
      {" \t ", false, ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.segment + (test.keep ? " kept" : ""));
    EXPECT_EQ(normalizeVoiceTranscript(test.segment, test.keep), test.expected);
  }
}

TEST(VoiceTranscript, joining_picks_the_separator_from_the_last_and_first_characters) {
  struct Case {
    std::string existing;
    std::string segment;
    std::string expected;
  };
  // The join trims the segment and adds nothing for a blank one. A colon is followed by a space, a
  // comma is not.
  const std::vector<Case> cases = {
      {"你好", "世界", "你好。世界"},
      {"你好。", "世界", "你好。世界"},
      {"你好", "world", "你好 world"},
      {"Hello,", "world", "Hello,world"},
      {"Hello", "world", "Hello world"},
      {"Hello\n", "world", "Hello\nworld"},
      {"Hello:", "world", "Hello: world"},
      {"Hello", "   ", "Hello"},
      {"", "  word  ", "word"},
      {"Fix the bug", " now please ", "Fix the bug now please"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.existing + "|" + test.segment);
    EXPECT_EQ(joinVoiceTranscript(test.existing, test.segment), test.expected);
  }
}

TEST(VoiceTranscript, the_preview_normalises_before_it_joins) {
  // The stop is dropped while the segment stands alone, and the space is added afterwards.
  EXPECT_EQ(voiceTranscriptPreview("Fix the bug", "now please.", false), "Fix the bug now please");
  EXPECT_EQ(voiceTranscriptPreview("Fix the bug", "now please.", true), "Fix the bug now please.");
  // A filler segment leaves the field as it was, without a dangling space.
  EXPECT_EQ(voiceTranscriptPreview("Fix the bug", "嗯，", false), "Fix the bug");
}

}  // namespace
}  // namespace vessa
