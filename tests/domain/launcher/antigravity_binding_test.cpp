/*
 * Checks both ends of finding an agent's session through tmux: the command that asks one tmux
 * session for its stored values, and the parser that turns the tab-separated answer into an id, a
 * transcript path and a model.
 */
#include "domain/launcher/antigravity_binding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessa {
namespace {

TEST(AntigravityBinding, takes_the_reported_session_once_it_has_an_id_and_a_transcript) {
  struct Case {
    const char* name;
    std::string output;
    std::optional<AntigravityBinding> expected;
  };
  // The id and the path are required, and a missing or blank model becomes the fallback "flash". A
  // fourth field is accepted but not kept.
  const std::vector<Case> cases = {
      {"all four fields", "ag-1\t/h/t.jsonl\tgemini-pro\tplan", AntigravityBinding{"ag-1", "/h/t.jsonl", "gemini-pro"}},
      {"two fields: the model falls back", "ag-1\t/h/t.jsonl", AntigravityBinding{"ag-1", "/h/t.jsonl", "flash"}},
      {"a blank model falls back", "ag-1\t/h/t.jsonl\t\t", AntigravityBinding{"ag-1", "/h/t.jsonl", "flash"}},
      {"a trailing line end", "ag-1\t/h/t.jsonl\tpro\n", AntigravityBinding{"ag-1", "/h/t.jsonl", "pro"}},
      {"nothing after 50 rounds", "", std::nullopt},
      {"an id alone", "ag-1", std::nullopt},
      {"no id", "\t/h/t.jsonl\tpro\t", std::nullopt},
      {"no path", "ag-1\t\tpro\t", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseAntigravityBinding(c.output, "flash"), c.expected) << c.name;
}

TEST(AntigravityBinding, quotes_the_tmux_name_and_targets_exactly_that_session) {
  const auto script = antigravityBindingCommand("vc-a'b");
  // A quote inside single quotes is written by closing them, escaping the quote and opening them
  // again. The = makes tmux match the whole name.
  EXPECT_NE(script.find("-t '=vc-a'\\''b:' @vessa_session_id"), std::string::npos) << script;
  EXPECT_EQ(script.find("-t vc-a"), std::string::npos) << "a bare name also matches longer names";
}

}  // namespace
}  // namespace vessa
