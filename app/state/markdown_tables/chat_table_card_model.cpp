/*
 * Holds the state of one table card: a collapsed or full row list, a single cell editor and the
 * texts of finished edits. Taps open the editor through beginEdit, and submitEdit hands the text
 * to the owner's callback, with saving_ locking the editor until writeCell resumes. A written text
 * stays in pendingEdits_, laid over the table's own, until update brings different content. The
 * free functions build the strings update compares, cell ids and labels, and sort a link's href
 * into a target.
 */
#include "state/markdown_tables/chat_table_card_model.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>

#include "core/base/log.h"
#include "core/text/text_trim.h"
#include "domain/chat_links/file_path_link.h"
#include "state/markdown/markdown_link_style.h"

namespace vessa {

namespace {

constexpr std::string_view pathPrefix = "vessapath:";
constexpr std::string_view taskPrefix = "vessatask:";

bool isDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "path:12" and "path:12:4" (the column ignored): the first colon after
// which only the line and the column follow.
std::optional<ChatTableLinkTarget::Path> pathWithLine(std::string_view target) {
  for (std::size_t colon = target.find(':'); colon != std::string_view::npos; colon = target.find(':', colon + 1)) {
    std::string_view rest = target.substr(colon + 1);
    const std::size_t second = rest.find(':');
    const std::string_view line = rest.substr(0, second);
    if (!isDigits(line)) continue;
    if (second != std::string_view::npos && !isDigits(rest.substr(second + 1))) continue;
    int number = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), number);
    // Digits too large for an int end the search, and the caller then takes the whole href as a
    // path without a line.
    if (error != std::errc() || end != line.data() + line.size()) return std::nullopt;
    return ChatTableLinkTarget::Path{std::string(target.substr(0, colon)), number};
  }
  return std::nullopt;
}

// What a URI parser refuses: control characters and a "%" that starts no
// escape. Spaces and other unsafe characters it would escape.
bool parsesAsUri(std::string_view target) {
  for (std::size_t i = 0; i < target.size(); ++i) {
    const auto byte = static_cast<unsigned char>(target[i]);
    if (byte < 0x20 || byte == 0x7F) return false;
    // The bounds test comes first: a "%" with fewer than two characters after it is refused before
    // either is read.
    if (byte == '%' && (i + 2 >= target.size() || !std::isxdigit(static_cast<unsigned char>(target[i + 1])) ||
                        !std::isxdigit(static_cast<unsigned char>(target[i + 2])))) {
      return false;
    }
  }
  return true;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Cell texts are left out on purpose: a changed cell keeps the expanded rows and the "show all"
// state, while a new row count or header resets them.
std::string chatTableSignature(const ChatTableData& table) {
  std::string signature;
  for (std::size_t i = 0; i < table.headers.size(); ++i) {
    if (i > 0) signature += '\x1F';
    signature += table.headers[i];
  }
  signature += '\x1E';
  signature += std::to_string(table.rows.size());
  return signature;
}

std::string chatTableContent(const ChatTableData& table) {
  std::string content;
  // The end mark keeps cell borders in the comparison: "ab", "c" and "a", "bc" give different
  // strings.
  auto add = [&content](const std::string& text) {
    content += text;
    content += '\0';
  };
  for (const auto& header : table.headers) add(header);
  for (const auto& row : table.rows) {
    for (const auto& cell : row) add(cell);
  }
  return content;
}

// "Size (KB)" becomes "size-kb-" in the loop, the space and the bracket sharing one "-", and the
// final cut gives "size-kb". A header with no ASCII letter or digit falls back to "column".
std::string chatTableHeaderSlug(std::string_view header) {
  std::string slug;
  for (char c : trimWhiteSpace(header)) {
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool kept = (lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9');
    if (kept) {
      slug += lower;
    } else if (slug.empty() || slug.back() != '-') {
      slug += '-';
    }
  }
  const std::size_t first = slug.find_first_not_of('-');
  if (first == std::string::npos) return "column";
  return slug.substr(first, slug.find_last_not_of('-') - first + 1);
}

std::string chatTableCellId(int bodyRow, int column, std::string_view header) {
  return std::to_string(bodyRow) + "-" + std::to_string(column) + "-" + chatTableHeaderSlug(header);
}

std::optional<std::string> chatTableToggleLabel(int bodyRows, bool showAll, std::string_view showLess) {
  // At exactly 20 rows nothing is hidden, so there is no label; 25 rows give "Show 5 more".
  if (bodyRows <= chatTableCollapsedRows) return std::nullopt;
  if (showAll) return std::string(showLess);
  return "Show " + std::to_string(bodyRows - chatTableCollapsedRows) + " more";
}

// The order of the tests decides the result. The two private prefixes come first, as they look
// like URI schemes themselves and the scheme test below drops whatever is not http or https.
ChatTableLinkTarget::Kind chatTableLinkTarget(std::string_view href) {
  if (href.empty()) return std::monostate{};
  if (href.starts_with(pathPrefix)) {
    const std::string_view rest = href.substr(pathPrefix.size());
    if (auto match = matchWholeFilePath(rest)) {
      std::optional<int> line;
      if (match->line) line = static_cast<int>(*match->line);
      return ChatTableLinkTarget::Path{match->path, line};
    }
    return ChatTableLinkTarget::Path{std::string(rest), std::nullopt};
  }
  if (href.starts_with(taskPrefix)) return ChatTableLinkTarget::Task{std::string(href.substr(taskPrefix.size()))};
  // Prefixed targets have returned by now, so a path such as "100%.txt" passes behind the path
  // prefix but leads nowhere when written bare.
  if (!parsesAsUri(href)) return std::monostate{};
  if (auto scheme = uriSchemeOf(href)) {
    if (equalsIgnoringCase(*scheme, "http") || equalsIgnoringCase(*scheme, "https")) {
      return ChatTableLinkTarget::Web{std::string(href)};
    }
    return std::monostate{};
  }
  if (href.starts_with('#')) return ChatTableLinkTarget::Anchor{std::string(href.substr(1))};
  if (auto path = pathWithLine(href)) return *path;
  return ChatTableLinkTarget::Path{std::string(href), std::nullopt};
}

// Both signatures read inputs_, not the parameter, which has been moved from by then; this relies
// on inputs_ being declared before them.
ChatTableCardModel::ChatTableCardModel(Inputs inputs)
    : inputs_(std::move(inputs)),
      tableSignature_(chatTableSignature(inputs_.table)),
      contentSignature_(chatTableContent(inputs_.table)) {}

ChatTableCardModel::~ChatTableCardModel() { dispose(); }

// Compares text, not identity, so the same table handed in again keeps the editor and the pending
// edits. The selection is left as it is and clamped when read.
void ChatTableCardModel::update(Inputs inputs) {
  inputs_ = std::move(inputs);
  auto signature = chatTableSignature(inputs_.table);
  if (signature != tableSignature_) {
    tableSignature_ = std::move(signature);
    expandedRows_.clear();
    showAll_ = false;
  }
  auto content = chatTableContent(inputs_.table);
  if (content != contentSignature_) {
    contentSignature_ = std::move(content);
    pendingEdits_.clear();
    // During a save the editor stays open, and writeCell closes it when the answer comes.
    if (!saving_) clearEditor();
  }
  notifyListeners();
}

void ChatTableCardModel::toggleShowAll() {
  showAll_ = !showAll_;
  notifyListeners();
}

int ChatTableCardModel::drawnRowCount() const {
  return manyRows() && !showAll_ ? chatTableCollapsedRows : bodyRowCount();
}

std::optional<std::string> ChatTableCardModel::toggleLabel(std::string_view showLess) const {
  return chatTableToggleLabel(bodyRowCount(), showAll_, showLess);
}

std::string ChatTableCardModel::displayedHeader(int column) const {
  if (auto edit = pendingEdits_.find({column, 0}); edit != pendingEdits_.end()) return edit->second;
  return inputs_.table.headers.at(static_cast<std::size_t>(column));
}

std::string ChatTableCardModel::displayedCell(int bodyRow, int column) const {
  // Keys count the header as row 0, so body row 0 is looked up as row 1.
  if (auto edit = pendingEdits_.find({column, bodyRow + 1}); edit != pendingEdits_.end()) return edit->second;
  return inputs_.table.rows.at(static_cast<std::size_t>(bodyRow)).at(static_cast<std::size_t>(column));
}

int ChatTableCardModel::cellLineLimit(int bodyRow) const {
  return rowExpanded(bodyRow) ? chatTableExpandedCellLines : chatTableCellLines;
}

void ChatTableCardModel::tapHeader(int column) {
  if (!editable() || editTarget_ == ChatTableCellKey{column, 0}) return;
  selectedColumn_ = column;
  beginEdit(0, column, displayedHeader(column));
}

void ChatTableCardModel::tapBodyCell(int bodyRow, int column) {
  // A second tap on the cell being edited must not restart the editor, which would throw away what
  // was typed.
  if (editTarget_ == ChatTableCellKey{column, bodyRow + 1}) return;
  selectedRow_ = bodyRow;
  selectedColumn_ = column;
  if (editable()) {
    beginEdit(bodyRow + 1, column, displayedCell(bodyRow, column));
    return;
  }
  // erase returns how many entries it removed: 0 means the row was not expanded, so it is added.
  if (!expandedRows_.erase(bodyRow)) expandedRows_.insert(bodyRow);
  notifyListeners();
}

// The row here counts the header as 0. Opening another cell replaces an unsaved text without
// writing it; during a save the call does nothing.
void ChatTableCardModel::beginEdit(int row, int column, std::string text) {
  if (saving_) return;
  startingText_ = text;
  editorText_ = std::move(text);
  editTarget_ = ChatTableCellKey{column, row};
  notifyListeners();
}

void ChatTableCardModel::cancelEdit() {
  if (saving_ || !editTarget_) return;
  clearEditor();
  notifyListeners();
}

void ChatTableCardModel::clearEditor() {
  editTarget_.reset();
  startingText_.clear();
}

Future<void> ChatTableCardModel::submitEdit() {
  if (!editTarget_ || !inputs_.onEditCell || saving_) return Future<void>::fromValue();
  // Unchanged text closes the editor without a write. This must come before saving_ is set,
  // because cancelEdit refuses to act during a save.
  if (editorText_ == startingText_) {
    cancelEdit();
    return Future<void>::fromValue();
  }
  // Set before the listeners run: if one calls update, cancelEdit or beginEdit, the editor stays
  // as it is, and the fields read below still belong to this edit.
  saving_ = true;
  notifyListeners();
  MarkdownCellEdit edit;
  edit.tableIndex = inputs_.tableIndex;
  edit.row = editTarget_->row;
  edit.col = editTarget_->col;
  edit.shownText = startingText_;
  edit.newText = editorText_;
  // None once disposed, so an answer to a write begun after that touches nothing either.
  const auto weak = disposed_ ? WeakRef<ChatTableCardModel>() : weak_.weakRef();
  return writeCell(weak, inputs_.onEditCell, std::move(edit)).start();
}

// The callback and the edit are parameters, so they live in the coroutine and outlast a change of
// inputs_ or the end of the model. After the wait no member may be touched until weak has been
// tested.
Task<void> ChatTableCardModel::writeCell(WeakRef<ChatTableCardModel> weak,
                                         std::function<Future<bool>(MarkdownCellEdit)> onEditCell,
                                         MarkdownCellEdit edit) {
  // Taken before edit is moved into the callback, as both are needed after the wait.
  const ChatTableCellKey cell{edit.col, edit.row};
  const std::string newText = edit.newText;
  bool written = false;
  try {
    Future<bool> answer = onEditCell(std::move(edit));
    written = co_await answer;
  } catch (...) {
    // The callback reports its own failures; here it only leaves the cell as it was.
    logFailure("markdown", "table cell write", std::current_exception());
    written = false;
  }
  if (!weak) co_return;
  // Failure closes the editor as success does, but leaves no pending text, so the cell shows its
  // earlier content again.
  saving_ = false;
  clearEditor();
  if (written) pendingEdits_[cell] = newText;
  notifyListeners();
}

// With row 4 selected and the table cut to 2 rows this gives 1. The inner max keeps the upper
// bound from falling to -1 in a table without body rows, where the result is 0.
int ChatTableCardModel::structureRow() const { return std::clamp(selectedRow_, 0, std::max(0, bodyRowCount() - 1)); }

int ChatTableCardModel::structureColumn() const {
  return std::clamp(selectedColumn_, 0, std::max(0, static_cast<int>(inputs_.table.headers.size()) - 1));
}

}  // namespace vessa
