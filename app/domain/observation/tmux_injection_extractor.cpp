/*
 * Works out from the text of a shell command, without running it, which tmux sessions it types
 * into and what it types. Here-document bodies are lifted out first, the rest is split into
 * commands and words, and an interpreter then steps through them in order. It remembers what files
 * and tmux buffers hold, so text can be followed from a file through a buffer to a paste. Text
 * that depends on an expansion is carried as unknown rather than guessed, while the target is
 * still reported.
 */
#include "domain/observation/tmux_injection_extractor.h"

#include <algorithm>

#include "core/text/ascii_text.h"
#include "core/text/regex.h"

namespace vessa {
namespace {

// Expansion marker: never part of text a static word can hold.
constexpr char kDynamic = '\0';

using HeredocBodies = std::map<std::string, std::optional<std::string>>;

// An operator that has been read but whose body starts only after the line ends.
struct PendingHeredoc {
  std::string key;
  bool stripTabs = false;
  std::string delimiter;
};

bool isShellSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

const Regex& heredocOperator() {
  static const Regex r("\\G<<(-?)[ \\t]*(?:'([^'\\n]*)'|\"([^\"\\n]*)\"|(\\w+))");
  return r;
}

// Pulls here-document bodies out of the text and leaves "<< key" in their
// place, so the word reader never sees body lines.
std::pair<HeredocBodies, std::string> extractHeredocs(std::string_view text) {
  HeredocBodies bodies;
  std::string out;
  std::vector<PendingHeredoc> pending;
  char quote = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // Bodies begin at the first unquoted newline after the operators and follow each other in
    // operator order, so "<<A <<B" reads A's body first.
    if (c == '\n' && quote == 0 && !pending.empty()) {
      out.push_back('\n');
      ++i;
      for (const PendingHeredoc& heredoc : pending) {
        std::string body;
        bool terminated = false;
        while (i < text.size()) {
          const std::size_t newline = text.find('\n', i);
          const bool hasNewline = newline != std::string_view::npos;
          std::string_view line = text.substr(i, hasNewline ? newline - i : std::string_view::npos);
          i = hasNewline ? newline + 1 : text.size();
          // A line of tabs only gives npos here; min turns that into the line's length, which
          // keeps remove_prefix in range.
          if (heredoc.stripTabs) line.remove_prefix(std::min(line.find_first_not_of('\t'), line.size()));
          if (line == heredoc.delimiter) {
            terminated = true;
            break;
          }
          body.append(line);
          if (hasNewline) body.push_back('\n');
        }
        // Text that ends before the delimiter leaves the body unknown, not partly filled.
        bodies[heredoc.key] = terminated ? std::optional<std::string>(std::move(body)) : std::nullopt;
      }
      pending.clear();
      continue;
    }
    // An escaped pair is copied untouched, so an escaped quote does not change the quote state.
    // Inside single quotes a backslash is plain text.
    if (c == '\\' && quote != '\'' && i + 1 < text.size()) {
      out.append(text.substr(i, 2));
      i += 2;
      continue;
    }
    if (quote == 0) {
      if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == '#' && (i == 0 || isShellSpace(text[i - 1]))) {
        const std::size_t newline = text.find('\n', i);
        if (newline == std::string_view::npos) break;
        // Stops on the newline itself instead of after it, so the next turn can still begin
        // pending bodies.
        i = newline;
        continue;
      } else if (c == '<') {
        if (const auto found = heredocOperator().match(text, i)) {
          const std::string key = "peer_heredoc_" + std::to_string(bodies.size());
          // Reserving the entry now makes the next key differ, as keys count the map's size, and
          // leaves the body unknown if no newline follows.
          bodies[key] = std::nullopt;
          std::string delimiter(found->group(2).value_or(found->group(3).value_or(found->group(4).value_or(""))));
          pending.push_back({key, !found->group(1).value_or("").empty(), std::move(delimiter)});
          out.append(" << " + key + " ");
          i = found->end();
          continue;
        }
      }
    } else if (c == quote) {
      quote = 0;
    }
    out.push_back(c);
    ++i;
  }
  return {std::move(bodies), std::move(out)};
}

// "echo a b" gives "a b" and a newline. A first argument starting with "-" may be an option that
// changes the output, so the result is unknown.
std::optional<std::string> writtenByEcho(const std::vector<std::string>& command) {
  if (command.size() == 1) return "\n";
  if (command[1].starts_with("-")) return std::nullopt;
  std::string text;
  for (std::size_t i = 1; i < command.size(); ++i) {
    if (!isStaticWord(command[i])) return std::nullopt;
    if (i > 1) text.push_back(' ');
    text.append(command[i]);
  }
  return text + "\n";
}

// What a redirected command wrote into its file, when the text alone tells.
std::optional<std::string> writtenText(const std::vector<std::string>& command,
                                       const std::optional<std::string>& standardInput) {
  if (command.size() == 1 && command[0] == "cat") return standardInput;
  if (command.size() == 3 && command[0] == "printf" && command[1] == "%s" && isStaticWord(command[2])) {
    return command[2];
  }
  if (command[0] == "echo") return writtenByEcho(command);
  return std::nullopt;
}

bool isKeyName(std::string_view word) {
  return word == "Enter" || word == "C-m" || word == "KPEnter" || word == "Escape" || word.starts_with("C-");
}

// Without -l, key names are dropped, so "hi Enter" gives "hi"; with -l the same words are literal
// text. One word with an expansion makes the whole text unknown. Key names alone give an empty
// string, which record ignores.
std::optional<std::string> sentKeysText(const TmuxSubcommandArguments& arguments) {
  const bool literal = arguments.options.contains('l');
  std::string text;
  bool first = true;
  for (const std::string& word : arguments.positional) {
    if (!isStaticWord(word)) return std::nullopt;
    if (!literal && isKeyName(word)) continue;
    if (!literal && !first) text.push_back(' ');
    text.append(word);
    first = false;
  }
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

// Replays commands in order, so a load sees the files written before it. In both maps an entry
// without a value means "written, contents unknown", and the buffer name "" stands for a command
// without -b. The bodies are held by reference and must outlive this object.
struct Interpreter {
  const HeredocBodies& bodies;
  std::map<std::string, std::optional<std::string>> files;
  std::map<std::string, std::optional<std::string>> buffers;
  std::vector<TmuxInjection> result;

  // Keeps one entry per target in the order first met. Later known text replaces earlier text, but
  // empty or unknown text does not, so a paste followed by a bare Enter keeps the pasted text.
  void record(const std::string& target, const std::optional<std::string>& text) {
    auto entry = std::find_if(result.begin(), result.end(), [&](const auto& i) { return i.target == target; });
    if (entry == result.end()) entry = result.insert(result.end(), TmuxInjection{target, std::nullopt});
    if (text && !text->empty()) entry->text = text;
  }

  void runTmuxSubcommand(const std::vector<std::string>& words, const std::optional<std::string>& standardInput) {
    const std::string& name = words[0];
    const TmuxSubcommandArguments arguments = tmuxArguments(words);
    const auto bufferOption = arguments.options.find('b');
    const std::string buffer = bufferOption == arguments.options.end() ? "" : bufferOption->second;
    if (name == "set-buffer" || name == "load-buffer") {
      // A buffer name with an expansion could be any buffer, so nothing is stored.
      if (!isStaticWord(buffer)) return;
      std::optional<std::string> text;
      if (arguments.positional.size() == 1 && isStaticWord(arguments.positional[0])) {
        const std::string& word = arguments.positional[0];
        if (name == "set-buffer") {
          text = word;
        } else if (word == "-") {
          text = standardInput;
        } else if (const auto file = files.find(word); file != files.end()) {
          text = file->second;
        }
      }
      // Stored even when unknown; otherwise a later paste would report the buffer's older text.
      buffers[buffer] = std::move(text);
      return;
    }
    if (name != "paste-buffer" && name != "send-keys") return;
    const auto targetOption = arguments.options.find('t');
    if (targetOption == arguments.options.end() || !isStaticWord(targetOption->second)) return;
    // "vc-1:0.1" becomes "vc-1", so panes and windows of one session share one entry.
    const std::string session = targetOption->second.substr(0, targetOption->second.find(':'));
    if (session.empty()) return;
    std::optional<std::string> text;
    if (name == "paste-buffer") {
      if (const auto found = buffers.find(buffer); found != buffers.end()) text = found->second;
      // With -d the buffer is gone after the paste, so a second paste from it has no known text.
      // The text was copied out above.
      if (arguments.options.contains('d')) buffers.erase(buffer);
    } else {
      text = sentKeysText(arguments);
    }
    record(session, text);
  }

  // Takes the redirections out of the segment, notes what was written to a file, then runs the
  // tmux subcommands. The key after "<<" is the one extractHeredocs put there.
  void run(const std::vector<std::string>& segment) {
    std::vector<std::string> command;
    std::optional<std::string> standardInput;
    std::optional<std::string> redirectTarget;
    for (std::size_t i = 0; i < segment.size(); ++i) {
      const std::string& word = segment[i];
      if ((word == "<<" || word == ">" || word == ">>") && i + 1 < segment.size()) {
        const std::string& next = segment[++i];
        if (word == "<<") {
          const auto body = bodies.find(next);
          standardInput = body == bodies.end() ? std::nullopt : body->second;
        } else if (isStaticWord(next)) {
          redirectTarget = next;
        }
        continue;
      }
      command.push_back(word);
    }
    if (command.empty()) return;
    // Done before the tmux check, since the writer is usually another program such as cat. An
    // unknown result replaces earlier contents, so stale text is not loaded later.
    if (redirectTarget) files[*redirectTarget] = writtenText(command, standardInput);
    const std::string_view program = command[0];
    // Compares the part after the last slash, so "/usr/bin/tmux" counts as well.
    if (program.substr(program.rfind('/') == std::string_view::npos ? 0 : program.rfind('/') + 1) != "tmux") {
      return;
    }
    std::vector<std::string> subcommand;
    for (std::size_t i = 1; i <= command.size(); ++i) {
      // A ";" word can only come from an escaped or quoted one, as a bare one ended the segment;
      // tmux uses it to separate its own subcommands. The extra turn at command.size() runs the
      // last subcommand.
      if (i == command.size() || command[i] == ";") {
        if (!subcommand.empty()) runTmuxSubcommand(subcommand, standardInput);
        subcommand.clear();
      } else {
        subcommand.push_back(command[i]);
      }
    }
  }
};

}  // namespace

// Looks for the marker shellSegments puts before "$" and "`" where the shell would expand them. A
// single-quoted '$x' is therefore static, a double-quoted "$x" is not.
bool isStaticWord(std::string_view word) { return word.find(kDynamic) == std::string_view::npos; }

// Splits text into commands of unquoted words, with redirection operators as words of their own.
// Here-documents must already be taken out, or their body lines would be read as commands.
std::vector<std::vector<std::string>> shellSegments(std::string_view text) {
  std::vector<std::vector<std::string>> segments;
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  bool ansiC = false;
  const auto endWord = [&] {
    // inWord, not the length, decides whether a word exists, so a quoted empty string stays an
    // argument.
    if (inWord) words.push_back(std::move(word));
    word.clear();
    inWord = false;
  };
  const auto endSegment = [&] {
    endWord();
    // Empty segments are dropped, so "&&", which ends the segment twice, adds nothing.
    if (!words.empty()) segments.push_back(std::move(words));
    words.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool hasNext = i + 1 < text.size();
    if (quote == 0) {
      if (c == '$' && hasNext && text[i + 1] == '\'') {
        quote = '\'';
        ansiC = true;
        inWord = true;
        ++i;
      } else if (c == '\'' || c == '"') {
        quote = c;
        inWord = true;
      } else if (c == '\\' && hasNext) {
        const char next = text[++i];
        // A backslash before a newline joins the lines; the word goes on.
        if (next == '\n') continue;
        word.push_back(next);
        inWord = true;
      } else if (c == '#' && !inWord) {
        const std::size_t newline = text.find('\n', i);
        if (newline == std::string_view::npos) break;
        // The loop's increment then lands on the newline, which ends the segment.
        i = newline - 1;
      } else if (c == ';' || c == '\n' || c == '&' || c == '|') {
        endSegment();
      } else if (c == '>' || c == '<') {
        endWord();
        std::string op(1, c);
        // Doubles the operator, so ">>" is one word and not two.
        if (hasNext && text[i + 1] == c) op.push_back(text[++i]);
        words.push_back(std::move(op));
      } else if (isShellSpace(c)) {
        endWord();
      } else {
        if (c == '$' || c == '`') word.push_back(kDynamic);
        word.push_back(c);
        inWord = true;
      }
      continue;
    }
    if (c == quote) {
      quote = 0;
      ansiC = false;
    } else if (c == '\\' && (quote == '"' || ansiC) && hasNext) {
      const char next = text[++i];
      if (ansiC) {
        word.push_back(next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next);
      } else if (next == '"' || next == '\\' || next == '$' || next == '`') {
        word.push_back(next);
      } else if (next != '\n') {
        word.push_back('\\');
        word.push_back(next);
      }
    } else {
      if (quote == '"' && (c == '$' || c == '`')) word.push_back(kDynamic);
      word.push_back(c);
    }
  }
  // An unterminated quote loses the command it began in.
  if (quote == 0) endSegment();
  return segments;
}

// Which letters take a value depends on the subcommand. "-dt vc-1" sets d to "" and t to "vc-1";
// "-tvc-1" gives t the same value from the rest of the word. Everything from the first word that
// is not an option is positional.
TmuxSubcommandArguments tmuxArguments(const std::vector<std::string>& words) {
  const std::string_view name = words.empty() ? "" : std::string_view(words[0]);
  const std::string_view valued = name == "send-keys"                                ? "tN"
                                  : name == "set-buffer" || name == "load-buffer" ? "bt"
                                                                                    : "bst";
  TmuxSubcommandArguments arguments;
  std::size_t i = 1;
  for (; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") {
      ++i;
      break;
    }
    // A lone "-" is an argument, which load-buffer reads as standard input.
    if (!word.starts_with("-") || word == "-") break;
    for (std::size_t k = 1; k < word.size(); ++k) {
      const char letter = word[k];
      if (valued.find(letter) == std::string_view::npos) {
        arguments.options[letter] = "";
        continue;
      }
      std::string value = word.substr(k + 1);
      if (value.starts_with("=")) value.erase(0, 1);
      if (value.empty() && i + 1 < words.size()) value = words[++i];
      arguments.options[letter] = std::move(value);
      break;
    }
  }
  for (; i < words.size(); ++i) arguments.positional.push_back(words[i]);
  return arguments;
}

// One interpreter runs all segments, because they build on each other. If a here-document writes
// "hi" to /tmp/m, "load-buffer /tmp/m" puts that text in buffer "", and "paste-buffer -t vc-1:0"
// records it for "vc-1".
std::vector<TmuxInjection> extractTmuxInjections(std::string_view command) {
  const auto [bodies, rewritten] = extractHeredocs(command);
  Interpreter interpreter{bodies, {}, {}, {}};
  for (const auto& segment : shellSegments(rewritten)) interpreter.run(segment);
  return std::move(interpreter.result);
}

}  // namespace vessa
