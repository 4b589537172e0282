#include "domain/markdown_editor/markdown_task_list.h"

#include "core/text/ecma_regex.h"
#include "domain/markdown_editor/markdown_pipe_tables.h"
#include "domain/markdown_editor/markdown_source_lines.h"

namespace vessa {
namespace {

// Groups: indentation, the number of an ordered item, the one blank after
// the marker, the rest of the line.
const EcmaRegex& taskListLinePattern() {
  static const EcmaRegex compiled("^([ \\t]*)(?:(\\d{1,9})[.)]|[-*+])([ \\t])(.*)$");
  return compiled;
}

const EcmaRegex& taskMarkerPattern() {
  static const EcmaRegex compiled("^ {0,3}\\[([ xX])\\][ \\t]");
  return compiled;
}

// `columns` of indentation taken off column by column; a tab that reaches
// past them leaves the rest of its width as spaces.
std::u16string dedented(std::u16string_view content, int columns) {
  int column = 0;
  std::size_t at = 0;
  while (at < content.size() && column < columns) {
    if (content[at] == u' ') {
      ++column;
    } else if (content[at] == u'\t') {
      const int width = 4 - column % 4;
      if (column + width > columns) {
        std::u16string rest(static_cast<std::size_t>(column + width - columns), u' ');
        rest.append(content.substr(at + 1));
        return rest;
      }
      column += width;
    } else {
      break;
    }
    ++at;
  }
  return std::u16string(content.substr(at));
}

class TaskListScanner {
 public:
  explicit TaskListScanner(std::u16string_view source) : source_(source) {}

  std::vector<TaskListEntry> scan() {
    for (const SourceLine& line : sourceLines(source_)) takeLine(line);
    return std::move(entries_);
  }

 private:
  void takeLine(const SourceLine& line) {
    const BlockquotePrefix prefix = blockquotePrefixOf(line.text);
    const std::u16string_view content = line.text.substr(prefix.contentOffset);
    if (prefix.depth != depth_) {
      // Another quote depth starts afresh: no list or fence carries over.
      items_.clear();
      afterBlank_ = false;
      fence_.reset();
      depth_ = prefix.depth;
    }
    const int indent = lineIndentation(content);
    if (!fence_ && isBlankLine(content)) {
      if (!items_.empty()) afterBlank_ = true;
      return;
    }
    if (!fence_ && afterBlank_) {
      while (!items_.empty() && items_.back() > indent) items_.pop_back();
      afterBlank_ = false;
    }
    // Dedenting takes only blanks, so a line whose first other unit is no
    // fence mark can neither open nor close a fence.
    const std::size_t firstMark = content.find_first_not_of(u" \t");
    const char16_t mark = firstMark == std::u16string_view::npos ? u'\0' : content[firstMark];
    const bool fenceMark = mark == u'`' || mark == u'~';
    if (fence_) {
      if (fenceMark && detail::closesFence(*fence_, dedented(content, enclosingColumn(indent)))) fence_.reset();
      return;
    }
    if (fenceMark) {
      fence_ = detail::fenceOpenedBy(dedented(content, enclosingColumn(indent)));
      if (fence_) return;
    }
    const bool listMark = mark == u'-' || mark == u'*' || mark == u'+' || (mark >= u'0' && mark <= u'9');
    if (!listMark) return;
    const auto item = taskListLinePattern().search(content);
    if (item) takeItem(line.start + prefix.contentOffset, indent, *item);
  }

  // The content column of the innermost open item the indentation reaches.
  int enclosingColumn(int indent) const {
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
      if (*it <= indent) return *it;
    }
    return 0;
  }

  void takeItem(std::size_t contentStart, int indent, const EcmaMatch& item) {
    std::size_t keep = 0;
    bool nested = false;
    for (std::size_t i = items_.size(); i-- > 0;) {
      if (indent - items_[i] >= 0 && indent - items_[i] <= 3) {
        keep = i + 1;
        nested = true;
        break;
      }
    }
    // Four columns past every open item and past the margin is code.
    if (!nested && indent > 3) return;
    items_.resize(keep);
    const std::u16string_view rest = *item.group(4);
    int marker = 1;
    if (const auto number = item.group(2)) marker = static_cast<int>(number->size()) + 1;
    std::size_t blanks = 0;
    while (blanks < rest.size() && (rest[blanks] == u' ' || rest[blanks] == u'\t')) ++blanks;
    items_.push_back(indent + marker + 1 + (blanks <= 3 ? static_cast<int>(blanks) : 0));
    const auto box = taskMarkerPattern().search(rest);
    if (!box) return;
    const std::size_t inside = contentStart + item.span(4)->first + box->span(1)->first;
    entries_.push_back({inside, source_[inside] != u' '});
  }

  std::u16string_view source_;
  std::vector<int> items_;
  bool afterBlank_ = false;
  std::optional<detail::CodeFence> fence_;
  int depth_ = 0;
  std::vector<TaskListEntry> entries_;
};

}  // namespace

std::vector<TaskListEntry> findTaskListItems(std::u16string_view source) { return TaskListScanner(source).scan(); }

std::optional<std::u16string> toggleTaskListItem(std::u16string_view source, const TaskListEntry& entry, bool value) {
  const std::size_t at = entry.offset;
  if (at == 0 || at + 1 >= source.size()) return std::nullopt;
  const char16_t box = source[at];
  if ((box != u' ' && box != u'x' && box != u'X') || source[at - 1] != u'[' || source[at + 1] != u']') {
    return std::nullopt;
  }
  const bool checked = box != u' ';
  if (checked != entry.isChecked || value == checked) return std::nullopt;
  std::u16string text(source);
  text[at] = value ? u'x' : u' ';
  return text;
}

}  // namespace vessa
