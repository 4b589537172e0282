/*
 * Reads shell command text and reports which tmux sessions it types into and with what text,
 * without running anything. The command is split into segments of words, tmux options are
 * separated from positional words, and the contents of files and buffers are followed until a
 * paste uses them. A text that cannot be known from the command alone is reported as absent rather
 * than guessed.
 */
#include "domain/observation/tmux_injection_extractor.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

// A command and the injections it should yield, in order of their targets' first appearance.
struct InjectionCase {
  const char* name;
  std::string command;
  std::vector<TmuxInjection> expected;
};

void PrintTo(const InjectionCase& value, std::ostream* out) { *out << value.name; }

// Shows an unknown text as absent, so that it cannot be confused with an empty one in a failure
// message.
void PrintTo(const TmuxInjection& value, std::ostream* out) {
  *out << value.target << "=" << (value.text ? "\"" + *value.text + "\"" : "absent");
}

class TmuxInjectionExtraction : public ::testing::TestWithParam<InjectionCase> {};

TEST_P(TmuxInjectionExtraction, finds_targets_and_texts) {
  EXPECT_EQ(extractTmuxInjections(GetParam().command), GetParam().expected);
}

// Helpers for the two outcomes: a text that is fully determined, and a target whose text depends
// on the shell at run time.
TmuxInjection known(std::string target, std::string text) { return {std::move(target), std::move(text)}; }
TmuxInjection unknown(std::string target) { return {std::move(target), std::nullopt}; }

// Each target has one entry: a later text replaces the earlier, but a lone Enter does not. Key
// names are dropped and words joined by a space, whereas -l keeps them and joins without one, so
// 'hi ' and Enter give "hi Enter". The echo text keeps its newline, printf %s adds none, and echo
// -n counts as unknown. In the heredoc case paste-buffer -d removes the buffer, yet the second
// paste leaves the first text standing. An open quote loses its own command and all after it,
// while commands before it still count.
INSTANTIATE_TEST_SUITE_P(
    Commands, TmuxInjectionExtraction,
    ::testing::Values(
        InjectionCase{"window_and_pane_suffix", "tmux send-keys -t vc-1234abcd:0.1 'hello there' Enter",
                      {known("vc-1234abcd", "hello there")}},
        InjectionCase{"variable_text_unquoted", "tmux send-keys -t peer $MSG Enter", {unknown("peer")}},
        InjectionCase{"variable_text_in_double_quotes", "tmux send-keys -t peer \"say $MSG\" Enter",
                      {unknown("peer")}},
        InjectionCase{"command_substitution", "tmux send-keys -t peer \"`cat f`\"", {unknown("peer")}},
        InjectionCase{"dollar_in_single_quotes_is_text", "tmux send-keys -t peer 'cost $5' Enter",
                      {known("peer", "cost $5")}},
        InjectionCase{"ansi_c_quotes", "tmux send-keys -t peer $'line one\\nline two\\t!' C-m",
                      {known("peer", "line one\nline two\t!")}},
        InjectionCase{"double_quote_escapes", "tmux send-keys -t peer \"a \\\"b\\\" \\$x \\q\"",
                      {known("peer", "a \"b\" $x \\q")}},
        InjectionCase{"literal_keeps_key_words", "tmux send-keys -l -t peer 'hi ' Enter", {known("peer", "hi Enter")}},
        InjectionCase{"key_names_are_dropped", "tmux send-keys -t peer hi there C-c Escape KPEnter",
                      {known("peer", "hi there")}},
        InjectionCase{"heredoc_file_buffer_paste",
                      "cat > /tmp/m.txt <<'EOF'\nplease review\nthe patch\nEOF\n"
                      "tmux load-buffer -b msg /tmp/m.txt && tmux paste-buffer -d -b msg -t other\n"
                      "tmux paste-buffer -b msg -t other",
                      {known("other", "please review\nthe patch\n")}},
        InjectionCase{"load_buffer_from_standard_input",
                      "tmux load-buffer -b m - <<EOF && tmux paste-buffer -b m -t peer\nbody text\nEOF\n",
                      {known("peer", "body text\n")}},
        InjectionCase{"unterminated_heredoc", "tmux load-buffer - <<EOF; tmux paste-buffer -t peer\nnever ends\n",
                      {unknown("peer")}},
        InjectionCase{"tab_stripping_heredoc",
                      "cat >f <<-END\n\t\tindented\n\tEND\ntmux load-buffer f; tmux paste-buffer -t p",
                      {known("p", "indented\n")}},
        InjectionCase{"set_buffer_then_paste", "tmux set-buffer -b x 'from buffer' \\; paste-buffer -b x -t s",
                      {known("s", "from buffer")}},
        InjectionCase{"printf_and_echo_into_files",
                      "printf %s 'p text' > a; echo hello world > b; echo -n no > c;"
                      "tmux load-buffer a; tmux paste-buffer -t one; tmux load-buffer b; tmux paste-buffer -t two;"
                      "tmux load-buffer c; tmux paste-buffer -t three",
                      {known("one", "p text"), known("two", "hello world\n"), unknown("three")}},
        InjectionCase{"unterminated_quote_drops_the_rest",
                      "tmux send-keys -t a one Enter; tmux send-keys -t b 'open; tmux send-keys -t c x",
                      {known("a", "one")}},
        InjectionCase{"separators",
                      "true && tmux send-keys -t a x || tmux send-keys -t b y | tmux send-keys -t c z & "
                      "tmux send-keys -t d w\ntmux send-keys -t e v",
                      {known("a", "x"), known("b", "y"), known("c", "z"), known("d", "w"), known("e", "v")}},
        InjectionCase{"comments", "tmux send-keys -t a 'x#y' # tmux send-keys -t b z\n# tmux send-keys -t c q",
                      {known("a", "x#y")}},
        InjectionCase{"empty_text_keeps_earlier", "tmux send-keys -t a first; tmux send-keys -t a Enter; "
                                                  "tmux send-keys -t b one; tmux send-keys -t b two",
                      {known("a", "first"), known("b", "two")}},
        InjectionCase{"path_to_tmux_counts", "/usr/bin/tmux send-keys -t a hi", {known("a", "hi")}},
        InjectionCase{"wrapper_command_does_not", "env tmux send-keys -t a hi", {}},
        InjectionCase{"attached_option_values", "tmux send-keys -ta: -- -x", {known("a", "-x")}},
        InjectionCase{"empty_session_is_skipped", "tmux send-keys -t :1 hi", {}},
        InjectionCase{"dynamic_target_is_skipped", "tmux send-keys -t \"$T\" hi", {}}));

// A NUL byte is put before each $ that the shell would expand. Quoted singly or escaped, the $ is
// plain text and gets none, which is how isStaticWord tells the two apart.
TEST(ShellSegments, words_carry_the_expansion_marker) {
  const auto segments = shellSegments("echo a$b 'c$d' \"e$f\" \\$g");
  ASSERT_EQ(segments.size(), 1u);
  // The explicit length 4 is needed because a plain literal would end at the NUL byte.
  const std::vector<std::string> words{"echo", std::string("a\0$b", 4), "c$d", std::string("e\0$f", 4), "$g"};
  EXPECT_EQ(segments[0], words);
  EXPECT_FALSE(isStaticWord(words[1]));
  EXPECT_TRUE(isStaticWord(words[4]));
}

// A backslash before a newline joins the lines, so this is one segment. The empty quotes still
// make a word, which matters for options that take a value.
TEST(ShellSegments, line_continuation_and_empty_quoted_words) {
  EXPECT_EQ(shellSegments("a \\\n b ''"), (std::vector<std::vector<std::string>>{{"a", "b", ""}}));
}

// Options are read by the command's own rules, since whether a letter takes a value depends on the
// command.
TEST(TmuxArguments, options_and_positional_words) {
  // In -lt the l is a flag and t takes the next word, x; in -N3 the value is attached. The first
  // positional word ends the options, so the later -t y is text to type and does not change the
  // target.
  const auto sendKeys = tmuxArguments({"send-keys", "-lt", "x", "-N3", "hi", "-t", "y"});
  EXPECT_EQ(sendKeys.options, (std::map<char, std::string>{{'l', ""}, {'t', "x"}, {'N', "3"}}));
  EXPECT_EQ(sendKeys.positional, (std::vector<std::string>{"hi", "-t", "y"}));
  // In -db=buf the d is a flag and b takes the rest, with its leading = removed.
  const auto paste = tmuxArguments({"paste-buffer", "-db=buf", "-s", "sep", "-t", "z"});
  EXPECT_EQ(paste.options, (std::map<char, std::string>{{'d', ""}, {'b', "buf"}, {'s', "sep"}, {'t', "z"}}));
  EXPECT_TRUE(paste.positional.empty());
  // A lone dash is a positional word, standing for standard input, and not an option.
  EXPECT_EQ(tmuxArguments({"load-buffer", "-b", "x", "-"}).positional, (std::vector<std::string>{"-"}));
}

}  // namespace
}  // namespace vessa
