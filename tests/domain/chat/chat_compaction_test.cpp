/*
 * Checks how a compact command is recognised, from raw text or from a block, and how its elapsed
 * time is shown.
 */
#include "domain/chat/chat_compaction.h"

#include <gtest/gtest.h>

#include <chrono>
#include <utility>

namespace vessa {
namespace {

using namespace std::chrono_literals;

TEST(CompactCommand, text_and_command_name) {
  for (const char* text : {"/compact", "/compact keep it", "  /compact  ", "/compact\tx"}) {
    EXPECT_TRUE(isCompactCommandText(text)) << text;
  }
  for (const char* text : {"/compacted", "compact", "please /compact"}) EXPECT_FALSE(isCompactCommandText(text)) << text;
  UserTextBlock named("u", std::nullopt, "anything");
  named.commandName = "compact";
  EXPECT_TRUE(isCompactCommand(named));
  // A command name that is set decides alone: "/compact" in the text cannot override "/model".
  named.commandName = "/model";
  named.text = "/compact";
  EXPECT_FALSE(isCompactCommand(named));
}

TEST(CompactionElapsed, pads_the_seconds_once_minutes_show) {
  // Fractions are cut, not rounded (59.9 s gives "59s"), and minutes never roll into hours: 3607 s
  // is 60 * 60 + 7, so "60m 07s".
  const std::pair<ChatDuration, const char*> cases[] = {
      {0s, "0s"},       {45s, "45s"},          {59900ms, "59s"},   {60s, "1m 00s"},
      {65s, "1m 05s"},  {75s, "1m 15s"},       {125s, "2m 05s"},   {3607s, "60m 07s"},
  };
  for (const auto& [elapsed, expected] : cases) {
    EXPECT_EQ(formatCompactionElapsed(elapsed), expected) << elapsed.count();
  }
}

}  // namespace
}  // namespace vessa
