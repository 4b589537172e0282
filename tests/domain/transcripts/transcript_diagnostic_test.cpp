/*
 * Checks two judgements a diagnostic draws from its optional fields: whether the pane is back at a
 * shell, and whether two transcript paths disagree. In both, an unset or empty value counts as
 * unknown and gives false.
 */
#include "domain/transcripts/transcript_diagnostic.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vessa {
namespace {

TEST(TranscriptDiagnostic, tells_a_pane_back_at_a_shell_from_a_running_agent) {
  struct Case {
    std::optional<std::string> paneCommand;
    bool exited;
  };
  // The name is taken after the last slash and without a leading dash, the mark of a login shell,
  // so /bin/-sh reads as sh. It must then match as a whole, so bashful is no shell.
  const Case cases[] = {
      {"bash", true},         {"-zsh", true},   {"/usr/bin/fish", true}, {"/bin/-sh", true},
      {"claude", false},      {"node", false},  {"bashful", false},      {"", false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    TranscriptDiagnostic diagnostic;
    diagnostic.paneCommand = c.paneCommand;
    EXPECT_EQ(diagnostic.agentExited(), c.exited) << c.paneCommand.value_or("(none)");
  }
}

TEST(TranscriptDiagnostic, reports_a_mismatch_only_between_two_known_paths) {
  struct Case {
    std::optional<std::string> probed;
    std::optional<std::string> bound;
    bool mismatch;
  };
  // The unknown path is tried on either side, so a check of one field alone would fail here.
  const Case cases[] = {
      {"/h/a.jsonl", "/h/b.jsonl", true},   {"/h/a.jsonl", "/h/a.jsonl", false},
      {"/h/a.jsonl", "", false},            {"", "/h/b.jsonl", false},
      {"/h/a.jsonl", std::nullopt, false},  {std::nullopt, "/h/b.jsonl", false},
  };
  for (const auto& c : cases) {
    TranscriptDiagnostic diagnostic;
    diagnostic.path = c.probed;
    diagnostic.boundTranscriptPath = c.bound;
    EXPECT_EQ(diagnostic.pathMismatch(), c.mismatch)
        << c.probed.value_or("(none)") << " vs " << c.bound.value_or("(none)");
  }
}

}  // namespace
}  // namespace vessa
