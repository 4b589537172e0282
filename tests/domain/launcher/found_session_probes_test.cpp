/*
 * Checks that a transcript path is read from the first line of the output, trimmed, and accepted
 * only if it is absolute and ends in .jsonl.
 */
#include "domain/launcher/found_session_probes.h"

#include <gtest/gtest.h>

#include <vector>

namespace vessa {
namespace {

TEST(OmpTerminalSessionPathTest, takes_only_an_absolute_transcript_path_on_the_first_line) {
  struct Case {
    const char* output;
    std::optional<std::string> path;
  };
  // An empty first line gives nothing, even with a good path on the second.
  const std::vector<Case> cases = {
      {"/home/u/.omp/agent/sessions/a.jsonl\n", "/home/u/.omp/agent/sessions/a.jsonl"},
      {"  /s/b.jsonl  \r\nsomething else\n", "/s/b.jsonl"},
      {"", std::nullopt},
      {"\n/s/b.jsonl\n", std::nullopt},
      {"sessions/a.jsonl\n", std::nullopt},
      {"/s/a.json\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseOmpTerminalSessionPath(c.output), c.path) << c.output;
}

}  // namespace
}  // namespace vessa
