/*
 * Checks a filter that rewrites SGR colour sequences so that text stays readable on the terminal
 * surface. Each case passes its chunks through one filter and compares the output of every call,
 * since the filter carries both unfinished sequences and the program's current colours from one
 * chunk to the next. Expected colours come from ensureReadableForeground, so these tests cover
 * when and where a colour is replaced, not how it is worked out.
 */
#include "terminal/terminal_contrast_filter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "terminal/terminal_contrast.h"

namespace vessa {
namespace {

constexpr std::uint32_t kSurface = 0xFF1E1E2E;
constexpr std::uint32_t kForeground = 0xFFCCCCCC;

// The true-colour foreground the filter writes for a colour it fixes.
std::string readable(std::uint32_t color, std::uint32_t against) {
  // Only the SGR items are returned, without ESC [ or the final m, so that a case can place them
  // between other items.
  const std::uint32_t fixed = ensureReadableForeground(color, against);
  return "38;2;" + std::to_string((fixed >> 16) & 0xFF) + ";" + std::to_string((fixed >> 8) & 0xFF) + ";" +
         std::to_string(fixed & 0xFF);
}

struct Case {
  const char* name;
  std::vector<std::string> chunks;
  // One output per chunk.
  std::vector<std::string> outputs;
};

// Cases do not share a filter, so colours set in one cannot reach the next.
void runCases(const std::vector<Case>& cases, std::optional<std::uint32_t> defaultForeground = kForeground) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalContrastFilter filter;
    // Stops before the loop below could index past the shorter list.
    ASSERT_EQ(c.chunks.size(), c.outputs.size());
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
      // The same colours are set again before each chunk. The cases with several chunks therefore
      // also show that this loses neither a carried tail nor the colours the program has set.
      filter.setColors(kSurface, defaultForeground);
      EXPECT_EQ(filter.process(c.chunks[i]), c.outputs[i]) << "chunk " << i;
    }
  }
}

TEST(TerminalContrastFilter, foregrounds_too_dark_for_the_surface_are_lightened_and_others_kept) {
  // Indexes 0 to 15 belong to the palette and pass unchanged. Higher ones are resolved first: 17
  // is one step of blue in the cube, 0x00005F, and 233 is the second grey, 8 + 10 = 18, or
  // 0x121212.
  runCases({
      {"plain text", {"hello \xe4\xb8\x96\xe7\x95\x8c\n"}, {"hello \xe4\xb8\x96\xe7\x95\x8c\n"}},
      {"dark blue true colour", {"\x1b[38;2;0;0;139mx"}, {"\x1b[" + readable(0xFF00008B, kSurface) + "mx"}},
      {"white true colour", {"\x1b[38;2;255;255;255mx"}, {"\x1b[38;2;255;255;255mx"}},
      {"palette index never", {"\x1b[38;5;4mx"}, {"\x1b[38;5;4mx"}},
      {"cube index 17", {"\x1b[38;5;17mx"}, {"\x1b[" + readable(0xFF00005F, kSurface) + "mx"}},
      {"readable cube index", {"\x1b[38;5;231mx"}, {"\x1b[38;5;231mx"}},
      {"dark grey ramp", {"\x1b[38;5;233m"}, {"\x1b[" + readable(0xFF121212, kSurface) + "m"}},
      {"other items kept around it", {"\x1b[1;38;2;0;0;139;4m"}, {"\x1b[1;" + readable(0xFF00008B, kSurface) + ";4m"}},
      {"checked against the program's background",
       {"\x1b[48;2;255;255;255;38;2;255;255;0m"},
       {"\x1b[48;2;255;255;255;" + readable(0xFFFFFF00, 0xFFFFFFFF) + "m"}},
      {"palette foregrounds are the palette's", {"\x1b[31;44m"}, {"\x1b[31;44m"}},
      {"reverse video passes", {"\x1b[7;38;2;0;0;139m"}, {"\x1b[7;38;2;0;0;139m"}},
      {"a 7 among channels is no reverse video",
       {"\x1b[38;2;7;7;7m"},
       {"\x1b[" + readable(0xFF070707, kSurface) + "m"}},
  });
}

TEST(TerminalContrastFilter, sequences_it_cannot_read_pass_exactly_as_received) {
  // A sequence that is malformed or of another kind must come out unchanged, even where it
  // contains numbers that would be a dark blue in a plain SGR.
  runCases({
      {"colon sub-parameters", {"\x1b[38:2::0:0:139m"}, {"\x1b[38:2::0:0:139m"}},
      {"private marker ?", {"\x1b[?38;2;0;0;139m"}, {"\x1b[?38;2;0;0;139m"}},
      {"private marker >", {"\x1b[>4;2m"}, {"\x1b[>4;2m"}},
      {"not an SGR", {"\x1b[2J\x1b[3;5H"}, {"\x1b[2J\x1b[3;5H"}},
      {"ESC that starts nothing", {"a\x1b" "b\x1b]0;t\x07"}, {"a\x1b" "b\x1b]0;t\x07"}},
      {"broken by a newline", {"\x1b[38;2\n;0;0;139m"}, {"\x1b[38;2\n;0;0;139m"}},
      {"too few channels", {"\x1b[38;2;0;0m"}, {"\x1b[38;2;0;0m"}},
      {"empty items are zero", {"\x1b[m\x1b[;1m"}, {"\x1b[m\x1b[;1m"}},
  });
}

TEST(TerminalContrastFilter, a_sequence_cut_off_at_a_chunk_end_is_carried_into_the_next) {
  // The opening bracket counts towards the 63, which leaves room for 62 digits.
  const std::string longest = "\x1b[" + std::string(62, '1');  // ESC and 63 characters after it
  const std::string tooLong = longest + "1";
  // An empty expected output means the chunk was held back whole. In the last case 41 characters
  // after ESC are held, then 40 more make 81, so the whole tail is released at once and the final
  // m follows as plain text.
  runCases({
      {"split inside parameters",
       {"ab\x1b[38;2;0", ";0;139mcd"},
       {"ab", "\x1b[" + readable(0xFF00008B, kSurface) + "mcd"}},
      {"split after ESC", {"ab\x1b", "[38;5;17m"}, {"ab", "\x1b[" + readable(0xFF00005F, kSurface) + "m"}},
      {"carried over several chunks", {"\x1b[", "38;5", ";17", "m"},
       {"", "", "", "\x1b[" + readable(0xFF00005F, kSurface) + "m"}},
      {"63 characters after ESC are held", {"x" + longest, "m"}, {"x", longest + "m"}},
      {"64 characters after ESC pass", {"x" + tooLong, "m"}, {"x" + tooLong, "m"}},
      {"a carried tail that grows past the bound passes",
       {"\x1b[" + std::string(40, ';'), std::string(40, ';'), "m"},
       {"", "\x1b[" + std::string(80, ';'), "m"}},
  });
}

TEST(TerminalContrastFilter, default_text_on_a_light_program_background_gets_a_dark_foreground_until_reset) {
  // This is the default foreground darkened for white, which the filter adds itself when the
  // program has set only a light background.
  const std::string dark = readable(kForeground, 0xFFFFFFFF);
  // The added foreground must be taken back when the background goes: 49 and 44 gain a 39, while 0
  // already resets both. Index 230 resolves to 0xFFFFD7, so the dark colour is worked out anew for
  // it.
  runCases({
      {"49 brings back the default",
       {"\x1b[48;5;231mtext", "\x1b[1mbold", "\x1b[49mafter"},
       {"\x1b[48;5;231;" + dark + "mtext", "\x1b[1mbold", "\x1b[49;39mafter"}},
      {"0 resets everything", {"\x1b[48;2;255;255;255m", "\x1b[0m"}, {"\x1b[48;2;255;255;255;" + dark + "m", "\x1b[0m"}},
      {"a new light background adjusts again",
       {"\x1b[48;5;231m", "\x1b[48;5;230m"},
       {"\x1b[48;5;231;" + dark + "m", "\x1b[48;5;230;" + readable(kForeground, 0xFFFFFFD7) + "m"}},
      {"a program foreground is its own", {"\x1b[31m\x1b[48;5;231m"}, {"\x1b[31m\x1b[48;5;231m"}},
      {"39 on a light background adjusts again",
       {"\x1b[48;5;231;31m", "\x1b[39m"},
       {"\x1b[48;5;231;31m", "\x1b[39;" + dark + "m"}},
      {"a dark program background needs nothing", {"\x1b[48;5;16mtext"}, {"\x1b[48;5;16mtext"}},
      {"a palette background clears the program's",
       {"\x1b[48;5;231m", "\x1b[44m"},
       {"\x1b[48;5;231;" + dark + "m", "\x1b[44;39m"}},
  });
}

TEST(TerminalContrastFilter, without_a_known_default_foreground_only_explicit_colours_change) {
  // With std::nullopt there is no colour to adjust, so nothing is added at 48 and no 39 is needed
  // at 49.
  runCases({{"light background alone", {"\x1b[48;5;231m", "\x1b[49m"}, {"\x1b[48;5;231m", "\x1b[49m"}}},
           std::nullopt);
}

}  // namespace
}  // namespace vessa
