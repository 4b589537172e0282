#pragma once

// What the chat table card decides without painting: which rows it draws,
// what each cell shows, when a new table resets it, the cell editor with its
// saving wait, and where a link in a cell leads.

#include <compare>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "core/async/future.h"
#include "core/providers/listenable.h"
#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "domain/markdown/table_segmentation.h"
#include "state/markdown/chat_markdown_model.h"

namespace vessa {

// Changes to a table's structure, carried out by the owner of its source;
// each answers when done. Rows are 0-based body rows, columns 0-based.
struct TableStructureCallbacks {
  std::function<Future<void>(int row)> insertRowBelow;
  std::function<Future<void>(int row)> deleteRow;
  std::function<Future<void>(int column)> insertColumnRight;
  std::function<Future<void>(int column)> deleteColumn;
  // None is the default alignment.
  std::function<Future<void>(int column, std::optional<ChatTableAlign> align)> setColumnAlign;
};

// A cell; row 0 is the header row, body rows start at 1.
struct ChatTableCellKey {
  int col = 0;
  int row = 0;
  auto operator<=>(const ChatTableCellKey&) const = default;
};

inline constexpr int chatTableCollapsedRows = 20;
inline constexpr int chatTableCellLines = 5;
inline constexpr int chatTableExpandedCellLines = 14;

// The headers joined by U+001F, U+001E, and the body row count: what a
// structural change alters.
std::string chatTableSignature(const ChatTableData& table);
// Every header, then every body cell row by row, each ended by U+0000.
std::string chatTableContent(const ChatTableData& table);
// The header trimmed, lower-cased, runs of anything but a-z and 0-9 as "-",
// no leading or trailing "-"; "column" when nothing is left.
std::string chatTableHeaderSlug(std::string_view header);
// "3-1-size": the 0-based body row, the column, the header's slug.
std::string chatTableCellId(int bodyRow, int column, std::string_view header);
// "Show 5 more" (English in every language) while collapsed, `showLess`
// while all rows show; none without the toggle.
std::optional<std::string> chatTableToggleLabel(int bodyRows, bool showAll, std::string_view showLess);

// Where a link in a cell leads.
struct ChatTableLinkTarget {
  struct Path {
    std::string path;
    std::optional<int> line;
    bool operator==(const Path&) const = default;
  };
  struct Task {
    std::string id;
    bool operator==(const Task&) const = default;
  };
  struct Web {
    std::string uri;
    bool operator==(const Web&) const = default;
  };
  struct Anchor {
    std::string id;
    bool operator==(const Anchor&) const = default;
  };
  using Kind = std::variant<std::monostate, Path, Task, Web, Anchor>;
};
// Empty, other schemes and targets that are no URI lead nowhere.
ChatTableLinkTarget::Kind chatTableLinkTarget(std::string_view href);

class ChatTableCardModel : public Listenable {
 public:
  struct Inputs {
    ChatTableData table;
    int tableIndex = 0;
    // Cells are editable exactly when it is set.
    std::function<Future<bool>(MarkdownCellEdit)> onEditCell;
    // The structure bar shows exactly when they are set.
    std::shared_ptr<const TableStructureCallbacks> structure;
  };

  explicit ChatTableCardModel(Inputs inputs);
  ~ChatTableCardModel() override;
  ChatTableCardModel(const ChatTableCardModel&) = delete;
  ChatTableCardModel& operator=(const ChatTableCardModel&) = delete;

  // New inputs: another header or row count collapses the table again;
  // other cell texts drop the pending edits and, unless saving, the editor.
  void update(Inputs inputs);
  const Inputs& inputs() const { return inputs_; }
  const ChatTableData& table() const { return inputs_.table; }
  bool editable() const { return static_cast<bool>(inputs_.onEditCell); }

  int bodyRowCount() const { return static_cast<int>(inputs_.table.rows.size()); }
  bool manyRows() const { return bodyRowCount() > chatTableCollapsedRows; }
  bool showAll() const { return showAll_; }
  void toggleShowAll();
  // The first 20 body rows while collapsed, else all.
  int drawnRowCount() const;
  std::optional<std::string> toggleLabel(std::string_view showLess) const;

  // The table's text, or what a successful edit wrote there.
  std::string displayedHeader(int column) const;
  std::string displayedCell(int bodyRow, int column) const;
  bool rowExpanded(int bodyRow) const { return expandedRows_.contains(bodyRow); }
  int cellLineLimit(int bodyRow) const;

  // A header tap edits it in an editable table; elsewhere it does nothing.
  void tapHeader(int column);
  // Edits the cell in an editable table, else toggles its row's lines.
  void tapBodyCell(int bodyRow, int column);

  void beginEdit(int row, int column, std::string text);
  void cancelEdit();
  // Completes once the editor has closed; at once when nothing is written.
  Future<void> submitEdit();
  void setEditorText(std::string text) { editorText_ = std::move(text); }
  const std::string& editorText() const { return editorText_; }
  std::optional<ChatTableCellKey> editTarget() const { return editTarget_; }
  bool saving() const { return saving_; }

  // Where the structure bar acts: the selection clamped to the table.
  int structureRow() const;
  int structureColumn() const;
  bool deleteRowEnabled() const { return bodyRowCount() > 0; }

  // The view is gone: an answer arriving later touches nothing.
  void dispose() {
    disposed_ = true;
    weak_.invalidate();
  }

 private:
  Task<void> writeCell(WeakRef<ChatTableCardModel> weak, std::function<Future<bool>(MarkdownCellEdit)> onEditCell,
                       MarkdownCellEdit edit);
  void clearEditor();

  Inputs inputs_;
  bool disposed_ = false;
  std::set<int> expandedRows_;
  bool showAll_ = false;
  std::string tableSignature_;
  std::string contentSignature_;
  std::optional<ChatTableCellKey> editTarget_;
  int selectedRow_ = 0;
  int selectedColumn_ = 0;
  std::string startingText_;
  bool saving_ = false;
  std::string editorText_;
  std::map<ChatTableCellKey, std::string> pendingEdits_;
  WeakRefFactory<ChatTableCardModel> weak_{this};
};

}  // namespace vessa
