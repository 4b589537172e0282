/*
 * Reconstructs the choice menu an agent shows from captured terminal text. detectAgentPrompt
 * removes escape sequences, keeps the end of the pane and tries a login screen, then numbered
 * options, then a list marked only by a cursor; an input composer below the options rules the menu
 * out. The raw lines are kept beside the cleaned ones, because colour can be the one sign of the
 * selected option. paneShowsBlockingDialog and parsePromptProbeOutput build on that detection, and
 * keysToSelect turns a choice into key presses.
 */
#include "domain/observation/agent_prompt_detect.h"

#include <algorithm>

#include "core/text/ascii_text.h"
#include "core/text/regex.h"
#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "domain/host_sessions/tmux_probes.h"

namespace vessa {
namespace {

// Detection runs every few seconds per watched pane: patterns compile once.
struct PanePatterns {
  const Regex ansiCsi{"\\x1b\\[[0-9;:?]*[ -/]*[@-~]"};
  // Bold (1) or reverse video (7) as a whole parameter: "0;7m" matches, "37m" does not.
  const Regex sgrHighlight{"\\x1b\\[(?:[0-9;]*;)?[17](?:;[0-9;]*)?m"};
  const Regex boxChars{"[│|╮╯╭╰─┌┐└┘├┤]"};
  const Regex ruleLineChars{"[\\s│|╮╯╭╰─━┄┅┈┉╌╍═┃┆┇┊┋┼├┤┬┴╬╪╤╧╞╡—–]"};
  // Two or more spaces and a box character start a side panel; everything from there on is cut, so
  // "1. Yes   │ code" becomes "1. Yes".
  const Regex previewColumn{"\\s{2,}[│|┌┐└┘├┤╭╮╰╯─].*$"};
  // Groups are the cursor mark, the number and the label: "> 2. No |" gives ">", "2" and "No".
  const Regex numbered{"^\\s*[│|]?\\s*(.?)\\s*(\\d+)[.)]\\s*(\\S.*?)\\s*[│|]?\\s*$"};
  // Without a mark the line must begin with white space, so ordinary text starting in the first
  // column does not match unless its first word is a single character.
  const Regex bulleted{"^\\s*[│|]?\\s*(\\S?)\\s+(\\S.*?)\\s*[│|]?\\s*$"};
  const Regex hintLine{
      "(enter to (select|confirm)|↑/↓|to navigate|esc to cancel|shift\\+tab|n to add notes|notes:press)",
      {.caseInsensitive = true}};
  // Narrower than hintLine on purpose: these phrases are taken as proof of a waiting menu and let
  // weaker signs of options count, while hintLine only says which lines to pass over.
  const Regex strongHintLine{"(enter to (select|confirm)|↑/↓|to navigate|esc to cancel)", {.caseInsensitive = true}};
  const Regex bareNotes{"^\\s*notes\\s*$", {.caseInsensitive = true}};
  // Texts shown around the agent's input field. Below a list of options they mean that the list is
  // not waiting for an answer.
  const Regex composerSignature{
      "(-- INSERT --|⏵⏵|bypass permissions on|auto mode on|plan mode on|\\? for shortcuts|esc to interrupt)",
      {.caseInsensitive = true}};
  const Regex tabBarLine{"[☐☒☑].*✔"};
  const Regex tabSegment{"([☐☒☑])\\s*([^☐☒☑✔←→]*)"};
  // Anchored at the end of the text, so a login message counts only while "Press Enter to
  // continue" is the last thing on the screen.
  const Regex loginScreen{
      "(?:^|\\n)\\s*(Login successful\\.|Security notes:[\\s\\S]+?)\\s+Press Enter\\s+to\\s+continue(?:…|\\.{1,3})?\\s*$"};
  const Regex whiteSpaceRun{"\\s+"};
  const Regex hooksNeedReview{"^\\d+ hooks? needs review\\b"};
  const Regex trustReviewRequired{"^Trust\\s+.+review required$"};
};

const PanePatterns& patterns() {
  static const PanePatterns compiled;
  return compiled;
}

// Marks that put the agent's cursor on an option.
constexpr std::string_view kSelectors[] = {"❯", ">", "›", "▸", "▶", "▷", "▌", "●", "»", "→", "✔", "◉"};

bool isSelectorMark(std::string_view mark) {
  return std::find(std::begin(kSelectors), std::end(kSelectors), mark) != std::end(kSelectors);
}

// Box characters are removed wherever they stand, the ASCII "|" included: "│ a|b │" becomes "ab".
std::string stripBox(std::string_view line) { return std::string(trimWhiteSpace(patterns().boxChars.replaceAll(line, ""))); }

std::string removeFirst(const Regex& regex, std::string_view text) {
  const auto found = regex.match(text);
  if (!found) return std::string(text);
  std::string out(text.substr(0, found->start()));
  out.append(text.substr(found->end()));
  return out;
}

bool isBlankLine(std::string_view line) { return trimWhiteSpace(line).empty(); }

bool isRuleLine(std::string_view line) {
  return !isBlankLine(line) && patterns().ruleLineChars.replaceAll(line, "").empty();
}

// Gives at least one line, so empty text is one empty line and "a\n" is "a" followed by an empty
// line.
std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  for (const char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      lines.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  lines.push_back(std::move(current));
  return lines;
}

std::string joinLines(const std::vector<std::string>& lines, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.append(separator);
    out.append(lines[i]);
  }
  return out;
}

// Colour and cursor mark are kept apart because colour counts only when no option carries a mark.
// The members are filled by position in detectAgentPrompt, so their order matters.
struct Candidate {
  std::vector<std::string> desc;
  bool highlighted = false;
  int index = 0;
  std::string label;
  bool selected = false;
};

struct EscapeItem {
  std::string label;
  bool highlighted = false;
};

// The free-text and chat-about-this choices are printed without a number
// below a numbered menu.
std::optional<EscapeItem> escapeItem(std::string_view clean, std::string_view raw) {
  std::string text = stripBox(clean);
  // The limit of 40 UTF-16 units keeps sentences that merely begin with one of these phrases from
  // becoming options.
  if (text.empty() || utf16Length(text) > 40) return std::nullopt;
  bool highlighted = false;
  for (const std::string_view mark : kSelectors) {
    if (text.starts_with(mark)) {
      text = std::string(trimWhiteSpace(std::string_view(text).substr(mark.size())));
      highlighted = true;
      break;
    }
  }
  const std::string lower = lowerCaseAscii(text);
  if (!lower.starts_with("chat about this") && !lower.starts_with("type something")) return std::nullopt;
  // The cleaned text has lost its colours, so the highlight is looked up in the raw line.
  if (!highlighted) highlighted = patterns().sgrHighlight.test(raw);
  return EscapeItem{std::move(text), highlighted};
}

bool hasComposerBelow(const std::vector<std::string>& lines, int lastOptionLine) {
  for (std::size_t i = static_cast<std::size_t>(lastOptionLine + 1); i < lines.size(); ++i) {
    if (patterns().composerSignature.test(lines[i])) return true;
  }
  return false;
}

bool anyStrongHint(const std::vector<std::string>& lines) {
  return std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return patterns().strongHintLine.test(l); });
}

// Climbs from the first option over blank or border-only lines, then gathers text up to the next
// such line. Hints and numbered rows are left out but still use up the limit of 12 lines. The
// parts are found bottom up and reversed at the end, so "Allow edit to" above "main.cpp?" reads
// "Allow edit to main.cpp?".
std::optional<std::string> questionBefore(const std::vector<std::string>& lines, int firstOptionLine) {
  int i = firstOptionLine - 1;
  while (i >= 0 && stripBox(lines[static_cast<std::size_t>(i)]).empty()) --i;
  std::vector<std::string> parts;
  for (int looked = 0; i >= 0 && looked < 12; --i, ++looked) {
    const std::string& line = lines[static_cast<std::size_t>(i)];
    std::string text = stripBox(line);
    if (text.empty()) break;
    if (patterns().hintLine.test(line) || patterns().bareNotes.test(line) || patterns().numbered.test(line)) continue;
    parts.push_back(std::move(text));
  }
  if (parts.empty()) return std::nullopt;
  std::reverse(parts.begin(), parts.end());
  return joinLines(parts, " ");
}

// Finds menus without numbers. The first option must carry a cursor mark; rows after it may go
// unmarked only when a strong hint is on the screen and they are indented by two spaces. "❯ Yes",
// "  No" and "Enter to select" give two options with the first one selected.
std::optional<AgentPromptMenu> detectBulleted(const std::vector<std::string>& lines) {
  const bool strongHint = anyStrongHint(lines);
  std::vector<AgentPromptOption> options;
  int selectedCount = 0;
  int firstOptionLine = -1;
  int lastOptionLine = -1;
  const auto reset = [&] {
    options.clear();
    selectedCount = 0;
    firstOptionLine = -1;
    lastOptionLine = -1;
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // Composer lines are passed over here so that the options survive until hasComposerBelow
    // judges them.
    if (!options.empty() && patterns().composerSignature.test(line)) continue;
    if (patterns().hintLine.test(line) || patterns().bareNotes.test(line)) continue;
    const auto found = patterns().bulleted.match(line);
    if (!found) {
      // Blank lines and rules may separate options; other text ends the list, and a later marked
      // line starts a new one.
      if (options.empty() || isBlankLine(line) || isRuleLine(line)) continue;
      reset();
      continue;
    }
    const std::string mark(found->group(1).value_or(""));
    const bool selected = isSelectorMark(mark);
    const std::string text = stripBox(found->group(2).value_or(""));
    const bool unmarkedCounts = !options.empty() && strongHint && line.starts_with("  ");
    if (!text.empty() && (selected || unmarkedCounts)) {
      if (options.empty()) firstOptionLine = static_cast<int>(i);
      // On an unmarked row the leading character belongs to the label: "  - No" becomes "- No".
      std::string label = selected ? text : std::string(trimWhiteSpace(mark + " " + text));
      options.push_back({static_cast<int>(options.size()), std::move(label), selected, std::nullopt});
      if (selected) ++selectedCount;
      lastOptionLine = static_cast<int>(i);
    } else if (!options.empty()) {
      reset();
    }
  }
  // A real menu has exactly one cursor. None or several mean that the rows are ordinary text.
  if (selectedCount != 1 || options.size() < 2 || hasComposerBelow(lines, lastOptionLine)) return std::nullopt;
  AgentPromptMenu menu;
  menu.question = questionBefore(lines, firstOptionLine);
  menu.options = std::move(options);
  return menu;
}

}  // namespace

std::size_t AgentPromptProgress::currentIndex() const {
  for (std::size_t i = 0; i < answered.size(); ++i) {
    if (!answered[i]) return i;
  }
  // With every tab answered the index is one past the last label, so check it before using it.
  return labels.size();
}

// Gives 0 when nothing is selected and also when there are no options, so an empty menu must be
// ruled out before indexing.
std::size_t AgentPromptMenu::selectedIndex() const {
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (options[i].selected) return i;
  }
  return 0;
}

AgentPromptOptionRole promptOptionRole(std::string_view label) {
  const std::string lower = lowerCaseAscii(label);
  if (lower.find("type something") != std::string::npos) return AgentPromptOptionRole::typeText;
  if (lower.find("chat about") != std::string::npos) return AgentPromptOptionRole::chat;
  return AgentPromptOptionRole::normal;
}

std::string stripAnsi(std::string_view text) { return patterns().ansiCsi.replaceAll(text, ""); }

std::optional<AgentPromptProgress> parsePromptProgress(const std::vector<std::string>& lines) {
  // Searches from the bottom, so the tab bar nearest the end of the pane wins over older ones
  // above it.
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (!patterns().tabBarLine.test(*line)) continue;
    AgentPromptProgress progress;
    // "☒ Size ☐ Colour ✔ Submit" gives Size as answered and Colour as open. The part after "✔" is
    // no question and is not collected.
    for (const RegexMatch& tab : patterns().tabSegment.findAll(*line)) {
      std::string label(trimWhiteSpace(tab.group(2).value_or("")));
      if (label.empty()) continue;
      progress.labels.push_back(std::move(label));
      progress.answered.push_back(tab.group(1) != "☐");
    }
    if (!progress.labels.empty()) return progress;
  }
  return std::nullopt;
}

std::optional<AgentPromptMenu> detectAgentPrompt(std::string_view paneText, int maxScanLines) {
  std::vector<std::string> raw = splitLines(paneText);
  std::vector<std::string> clean;
  clean.reserve(raw.size());
  for (const std::string& line : raw) clean.push_back(stripAnsi(line));
  std::size_t end = clean.size();
  while (end > 0 && isBlankLine(clean[end - 1])) --end;
  const std::size_t keep = static_cast<std::size_t>(std::max(0, maxScanLines));
  // Trailing blank lines are already left out, so they do not use up the window: 100 remaining
  // lines with a limit of 40 keep indexes 60 to 99.
  const std::size_t begin = end > keep ? end - keep : 0;
  const std::vector<std::string> lines(clean.begin() + static_cast<std::ptrdiff_t>(begin),
                                       clean.begin() + static_cast<std::ptrdiff_t>(end));
  // Cut at the same bounds as the cleaned lines, so rawLines[i] and lines[i] are the same row.
  const std::vector<std::string> rawLines(raw.begin() + static_cast<std::ptrdiff_t>(begin),
                                          raw.begin() + static_cast<std::ptrdiff_t>(end));

  const std::string joined = joinLines(lines, "\n");
  if (const auto login = patterns().loginScreen.match(joined)) {
    const bool welcome = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
      return trimWhiteSpace(l).starts_with("Welcome to Claude Code");
    });
    const bool composer =
        std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return patterns().composerSignature.test(l); });
    // The welcome text ties the message to Claude's own start screen, and a visible composer means
    // that the login is already past. The menu gets a single option, which the two-option minimum
    // further down would refuse.
    if (welcome && !composer) {
      AgentPromptMenu menu;
      menu.question = patterns().whiteSpaceRun.replaceAll(login->group(1).value_or(""), " ");
      menu.options.push_back({0, "Continue", true, std::nullopt});
      return menu;
    }
  }

  const bool strongHint = anyStrongHint(lines);
  std::vector<Candidate> candidates;
  int firstOptionLine = -1;
  int lastOptionLine = -1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::string withoutPreview = removeFirst(patterns().previewColumn, line);
    if (const auto found = patterns().numbered.match(withoutPreview)) {
      if (candidates.empty()) firstOptionLine = static_cast<int>(i);
      const std::string mark(trimWhiteSpace(found->group(1).value_or("")));
      std::string label = stripBox(found->group(3).value_or(""));
      if (label.empty()) continue;
      // The index is the position in the list and not the printed number, so options scrolled out
      // of the window do not leave gaps.
      candidates.push_back({{}, patterns().sgrHighlight.test(rawLines[i]), static_cast<int>(candidates.size()),
                            std::move(label), isSelectorMark(mark)});
      lastOptionLine = static_cast<int>(i);
      continue;
    }
    if (!candidates.empty()) {
      if (patterns().composerSignature.test(line)) continue;
      if (auto item = escapeItem(line, rawLines[i])) {
        candidates.push_back({{}, item->highlighted, static_cast<int>(candidates.size()), std::move(item->label),
                              item->highlighted});
        lastOptionLine = static_cast<int>(i);
        continue;
      }
      // Indented text below an option is its description; several such lines are later joined with
      // spaces.
      if (line.starts_with("  ") && !patterns().hintLine.test(line) && !patterns().bareNotes.test(line)) {
        std::string text = stripBox(removeFirst(patterns().previewColumn, line));
        if (!text.empty()) candidates.back().desc.push_back(std::move(text));
        continue;
      }
      if (isBlankLine(line) || isRuleLine(line) || patterns().hintLine.test(line) || patterns().bareNotes.test(line)) continue;
    }
    // Any other text ends the list. A numbered list in an earlier answer is dropped this way, and
    // only the last list in the window remains.
    candidates.clear();
    firstOptionLine = -1;
    lastOptionLine = -1;
  }

  int selectedCount = static_cast<int>(
      std::count_if(candidates.begin(), candidates.end(), [](const Candidate& c) { return c.selected; }));
  int highlightedChoice = -1;
  // Without a cursor mark, colour may decide, but only beside a strong hint and only when exactly
  // one option is highlighted. With three options and the second one bold the choice is 1; with
  // two bold ones it goes back to -1 and nothing is selected.
  if (selectedCount == 0 && strongHint) {
    int highlightedCount = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (!candidates[i].highlighted) continue;
      ++highlightedCount;
      highlightedChoice = static_cast<int>(i);
    }
    if (highlightedCount == 1) {
      selectedCount = 1;
    } else {
      highlightedChoice = -1;
    }
  }
  std::vector<AgentPromptOption> options;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    Candidate& c = candidates[i];
    std::optional<std::string> description;
    if (!c.desc.empty()) description = joinLines(c.desc, " ");
    options.push_back({c.index, std::move(c.label), c.selected || static_cast<int>(i) == highlightedChoice,
                       std::move(description)});
  }
  // The bulleted reading starts again from the same lines, since numbered rows that form no menu
  // may stand above one without numbers.
  if (options.size() < 2 || selectedCount != 1) return detectBulleted(lines);
  if (hasComposerBelow(lines, lastOptionLine)) return std::nullopt;
  AgentPromptMenu menu;
  menu.question = questionBefore(lines, firstOptionLine);
  menu.options = std::move(options);
  menu.progress = parsePromptProgress(lines);
  return menu;
}

bool paneShowsBlockingDialog(std::string_view paneText) {
  std::vector<std::string> kept;
  for (std::string& line : splitLines(paneText)) {
    // Blank lines are dropped before the cut to 40, so that a dialog spread over a tall pane still
    // fits. The lines keep their escape sequences, which detectAgentPrompt needs to see
    // highlights.
    if (!isBlankLine(line)) kept.push_back(std::move(line));
  }
  if (kept.size() > 40) kept.erase(kept.begin(), kept.end() - 40);
  if (detectAgentPrompt(joinLines(kept, "\n"), 40)) return true;
  std::vector<std::string> cleaned;
  for (const std::string& line : kept) cleaned.push_back(stripBox(stripAnsi(line)));
  const auto any = [&](auto&& test) { return std::any_of(cleaned.begin(), cleaned.end(), test); };
  const auto startsWith = [](std::string_view prefix) {
    return [prefix](const std::string& line) { return line.starts_with(prefix); };
  };
  // Each of these dialogs needs two separate lines to match, so one phrase quoted in a
  // conversation is not enough.
  if (any(startsWith("Press t to trust")) && any([](const std::string& line) {
        return patterns().hooksNeedReview.test(line) || patterns().trustReviewRequired.test(line);
      })) {
    return true;
  }
  return any(startsWith("Press enter to confirm")) &&
         any([](const std::string& line) { return line == "Hooks need review"; });
}

// An id that maps to no menu was probed and shows none, while an absent id had no readable
// section. When an id occurs twice, the later section replaces the earlier one.
std::map<std::string, std::optional<AgentPromptMenu>> parsePromptProbeOutput(std::string_view output) {
  std::map<std::string, std::optional<AgentPromptMenu>> result;
  std::size_t at = output.find(kPromptProbeMarker);
  while (at != std::string_view::npos) {
    const std::size_t start = at + kPromptProbeMarker.size();
    const std::size_t next = output.find(kPromptProbeMarker, start);
    const std::string_view part = output.substr(start, next == std::string_view::npos ? std::string_view::npos
                                                                                        : next - start);
    // Moves on before the checks below, because their continue would otherwise read the same
    // section forever.
    at = next;
    const std::size_t newline = part.find('\n');
    if (newline == std::string_view::npos) continue;
    const std::string id(trimWhiteSpace(part.substr(0, newline)));
    if (id.empty()) continue;
    // The capture escaped the pane so that it cannot print a marker.
    result.insert_or_assign(id, detectAgentPrompt(capturedPane(part.substr(newline + 1)).text));
  }
  return result;
}

std::vector<std::string> keysToSelect(std::size_t current, std::size_t chosen) {
  // From option 0 to option 2 the keys are Down, Down, Enter; when the cursor is already on the
  // choice, Enter alone.
  std::vector<std::string> keys;
  if (current < chosen) keys.assign(chosen - current, "Down");
  if (current > chosen) keys.assign(current - chosen, "Up");
  keys.emplace_back("Enter");
  return keys;
}

std::string liveQuestionBlockId(const std::optional<std::string>& requestId) {
  // Questions without a request id share one block id, so they cannot be told apart by it.
  return requestId ? "live-question:" + *requestId : "live-question";
}

}  // namespace vessa
