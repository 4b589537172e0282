/*
 * Checks how the values a command-line flag accepts are read out of a tool's help text. Fixed help
 * texts go through parseFlagChoices one flag at a time, then together through
 * parseCliAgentOptions, which fills one list per tool and flag. The lists are compared as vectors,
 * so order counts as well as content.
 */
#include "domain/chat/model_probe/cli_options_probe.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

using Values = std::vector<std::string>;

// Three help layouts, written for this test in the shapes the CLIs print.
constexpr std::string_view kQuotedChoicesHelp = R"(Usage: claude [options] [command] [prompt]

Options:
  -d, --debug [filter]              Enable debug mode
  --model <model>                   Model for the current session
  --permission-mode <mode>          Permission mode to use for the session
                                    (choices: "acceptEdits", "bypassPermissions",
                                    "default", "dontAsk", "plan")
  -c, --continue                    Continue the most recent conversation "quoted"
)";

// The quoted word in the untrusted line is bait: collecting quoted text here would yield trusted
// instead of the names before the colons. The block for --sandbox must also stop before the next
// flag's list.
constexpr std::string_view kBracketedHelp = R"(Codex CLI

Options:
  -s, --sandbox <SANDBOX_MODE>
          Select the sandbox policy to use when executing model-generated shell commands

          [possible values: read-only, workspace-write, danger-full-access]

  -a, --ask-for-approval <APPROVAL_POLICY>
          Configure when the model requires human approval before executing a command.

          Possible values:
          - untrusted:  Only run "trusted" commands without asking
          - on-failure: Run all commands without asking; ask when one fails
          - on-request: The model decides when to ask
          - never:      Never ask for approval
  --search
          Enable web search
)";

// Text after a colon is cut off and extra spaces after a dash are dropped. The starred line and
// the bullet with inner spaces must give no value.
constexpr std::string_view kPlainListHelp = R"(Usage: grok [OPTIONS]

  --permission-mode <MODE>   How tool calls are approved
      Possible values:
        - default
        - acceptEdits : edits go through
        -   auto
        * not-a-value
        - has space inside
  --yolo   Approve everything
)";

TEST(FlagChoices, each_help_layout_gives_its_values_in_order) {
  struct Case {
    const char* name;
    std::string_view help;
    std::string_view flag;
    Values expected;
  };
  // An absent flag and a flag without a value list both give an empty result. In the row with the
  // capitalised heading, "a, , b " becomes a and b, because entries are trimmed and blank ones
  // dropped. The last row has no closing newline, so the end of the text must close the block too.
  const std::vector<Case> cases = {
      {"quoted_choices", kQuotedChoicesHelp, "--permission-mode",
       {"acceptEdits", "bypassPermissions", "default", "dontAsk", "plan"}},
      {"bracketed_list", kBracketedHelp, "--sandbox", {"read-only", "workspace-write", "danger-full-access"}},
      {"possible_values_lines", kBracketedHelp, "--ask-for-approval", {"untrusted", "on-failure", "on-request", "never"}},
      {"plain_list_lines", kPlainListHelp, "--permission-mode", {"default", "acceptEdits", "auto"}},
      {"flag_not_listed", kPlainListHelp, "--sandbox", {}},
      {"flag_without_values", kBracketedHelp, "--search", {}},
      {"case_of_the_bracketed_heading", "--mode <M>  [Possible Values: a, , b ]\n", "--mode", {"a", "b"}},
      {"block_runs_to_the_end", "  --mode <M>\n     choices: \"x\"", "--mode", {"x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseFlagChoices(c.help, c.flag), c.expected) << c.name;
}

TEST(FlagChoices, a_first_mention_inside_another_description_is_the_one_read) {
  // The mention in --debug's description opens a block that ends at
  // --model's line, so the real choices further down are not reached.
  const std::string help = "  -d, --debug   see --sandbox below\n  --model <m>  choices: \"m\"\n"
                           "  --sandbox <s>  [possible values: read-only]\n";
  EXPECT_EQ(parseFlagChoices(help, "--sandbox"), Values{});
}

TEST(CliAgentOptions, codex_values_from_both_helps_are_listed_once) {
  // The second sandbox list repeats two values in reverse order; the result must keep the first
  // list's order and gain nothing.
  const std::string codex = std::string(kBracketedHelp) + "\nUsage: codex exec\n  -s, --sandbox <MODE>  "
                                                         "[possible values: workspace-write, read-only]\n";
  const auto options = parseCliAgentOptions(kQuotedChoicesHelp, codex, kPlainListHelp);
  EXPECT_EQ(options.claudePermissionModes, (Values{"acceptEdits", "bypassPermissions", "default", "dontAsk", "plan"}));
  EXPECT_EQ(options.codexSandboxModes, (Values{"read-only", "workspace-write", "danger-full-access"}));
  EXPECT_EQ(options.codexApprovalPolicies, (Values{"untrusted", "on-failure", "on-request", "never"}));
  EXPECT_EQ(options.grokPermissionModes, (Values{"default", "acceptEdits", "auto"}));

  // The flag opens the text with nothing before it, and the repeated plan keeps its first
  // position.
  const auto repeats = parseCliAgentOptions("--permission-mode (choices: \"plan\", \"auto\", \"plan\")", "", "");
  EXPECT_EQ(repeats.claudePermissionModes, (Values{"plan", "auto"}));
}

// Words break at hyphens and where a capital follows a small letter or a digit, so v2Mode gives V2
// Mode. Empty pieces vanish and VALUE is lowered to Value.
TEST(OptionValues, values_without_a_label_are_humanised) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"bypassPermissions", "Bypass Permissions"}, {"workspace-write", "Workspace Write"},
      {"", ""},  {"--odd--VALUE", "Odd Value"}, {"v2Mode", "V2 Mode"},
  };
  for (const auto& [value, label] : cases) EXPECT_EQ(humanizeOptionValue(value), label) << value;
}

}  // namespace
}  // namespace vessa
