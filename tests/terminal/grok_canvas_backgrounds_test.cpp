/*
 * Sends chunks of terminal output through one filter per case and compares what comes out of each
 * call. Backgrounds in certain exact greys must turn into 49, the default background, while other
 * items in the same sequence stay.
 */
#include "terminal/grok_canvas_backgrounds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessa {
namespace {

TEST(GrokCanvasBackgrounds, canvas_grey_backgrounds_become_the_default_background) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> outputs;
  };
  const std::vector<Case> cases = {
      {"true-colour canvas", {"\x1b[48;2;20;20;20mx"}, {"\x1b[49mx"}},
      {"light canvas among other items", {"\x1b[1;48;2;238;238;238;31m"}, {"\x1b[1;49;31m"}},
      {"256-colour canvas (grey 255 is 238)", {"\x1b[48;5;255m"}, {"\x1b[49m"}},
      {"a near grey is the program's own", {"\x1b[48;2;21;20;20m"}, {"\x1b[48;2;21;20;20m"}},
      {"a canvas-grey foreground stays", {"\x1b[38;2;20;20;20m"}, {"\x1b[38;2;20;20;20m"}},
      {"colon form passes", {"\x1b[48:2::20:20:20m"}, {"\x1b[48:2::20:20:20m"}},
      {"split across chunks", {"a\x1b[48;2;2", "5;25;25mb"}, {"a", "\x1b[49mb"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GrokCanvasBackgrounds filter;
    // Output is compared chunk by chunk, so the split case also proves that the unfinished
    // sequence is held back: "a" comes out first, and the rewritten sequence with "b" only on the
    // second call.
    for (std::size_t i = 0; i < c.chunks.size(); ++i) EXPECT_EQ(filter.process(c.chunks[i]), c.outputs[i]) << i;
  }
}

}  // namespace
}  // namespace vessa
