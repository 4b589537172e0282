#pragma once

// What the chat markdown view decides without painting: how a text is laid
// out (one body, segments around table cards, or editable block chunks),
// how tasks, images and tables are numbered across it, the block editor and
// the waits of select-all and anchor jumps. The view draws what `layout()`
// answers and re-reads it whenever the model tells its listeners.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/future.h"
#include "core/providers/listenable.h"
#include "core/memory/weak_ref.h"
#include "domain/markdown/table_segmentation.h"
#include "domain/markdown_editor/markdown_block_chunks.h"
#include "domain/markdown_editor/markdown_block_scan.h"
#include "domain/markdown_editor/markdown_link_action.h"
#include "state/markdown/chat_markdown_style.h"
#include "state/markdown/markdown_text_style.h"

namespace vessa {

struct MarkdownNode;
// Owned by the parser and the table card; the model only hands them on.
struct ChatMarkdownExtensionSet;
struct TableStructureCallbacks;
struct TaskCheckboxScan;

// The named arguments of a block write.
struct MarkdownBlockEdit {
  int blockIndex = 0;
  std::string shownText;
  std::string newText;
};

// The named arguments of a table cell write; row 0 is the header.
struct MarkdownCellEdit {
  int tableIndex = 0;
  int row = 0;
  int col = 0;
  std::string shownText;
  std::string newText;
};

// Every callback may be empty (absent). Write-backs answer true when the
// source was written.
struct ChatMarkdownInputs {
  std::string text;
  bool scrollable = false;
  // Only used when `scrollable`.
  MarkdownEdgeInsets padding;
  bool documentMode = false;
  std::function<Future<std::optional<MarkdownLinkSpan>>(const MarkdownNode& link)> resolveLinkSpan;
  std::function<void(MarkdownLinkAction, const MarkdownNode& link, const std::optional<MarkdownLinkSpan>&)>
      onLinkAction;
  std::function<void(int imageIndex, double ratio)> onImageRatio;
  std::function<std::shared_ptr<const TableStructureCallbacks>(int tableIndex)> tableStructureFor;
  std::function<Future<bool>(int taskIndex, bool checked)> onToggleTask;
  std::optional<int> sourceTaskCount;
  std::function<Future<bool>(MarkdownCellEdit)> onEditCell;
  std::optional<std::vector<MarkdownTableDims>> sourceTableDims;
  std::function<Future<bool>(MarkdownBlockEdit)> onEditBlock;
  std::optional<std::vector<MarkdownBlockSpan>> sourceBlocks;
  std::optional<MarkdownTextStyle> bodyStyle;
  bool tableCards = false;
  MarkdownDensity density = MarkdownDensity::chat;
};

// The task checkboxes of one rendered text: the scan the checkbox builder
// reads, and how many tasks it holds.
struct ChatMarkdownTaskScan {
  std::shared_ptr<const TaskCheckboxScan> scan;
  int count = 0;
};

// What the model uses of other parts of the renderer, given by the view.
struct ChatMarkdownServices {
  // Completes after the end of the next frame.
  std::function<Future<void>()> nextFrame;
  // The task scan of a rendered text; without it no text has tasks.
  std::function<ChatMarkdownTaskScan(const std::string& text)> scanTasks;
  // Builds the extension set for a parse mode, with the view's anchors.
  std::function<std::shared_ptr<const ChatMarkdownExtensionSet>(bool documentMode)> buildExtensions;
  // Scrolls to an anchor of the view; false when there is none.
  std::function<bool(const std::string& anchorId)> scrollToAnchor;
};

enum class ChatMarkdownLayoutKind { singleBody, segmented, chunked };

// A stretch of text that keeps what holds it alive: bodies and cards view
// the model's text where they can, so a long reply is not copied for them.
using SharedText = std::shared_ptr<const std::string_view>;
// A text of its own, viewed whole.
SharedText sharedText(std::string text);

// One markdown body to parse and paint.
struct ChatMarkdownBodyPlan {
  // A view of the model's text where the body shows a stretch of it.
  SharedText text;
  // A new key rebuilds the body from scratch.
  std::string identityKey;
  std::optional<int> segmentIndex;
  std::optional<int> chunkIndex;
  ChatMarkdownTaskScan tasks;
  // The index of the body's first task, and the tasks of the whole text.
  int taskBase = 0;
  int taskTotal = 0;
  bool interactiveCheckboxes = false;
  int imageCount = 0;
  int imageBase = 0;
  // Active only when the query can be highlighted in markdown.
  std::optional<std::string> searchQuery;
};

struct ChatMarkdownTablePlan {
  // The table's lines in the model's text: its rows are read only when its
  // card is made, which may be after the first frame.
  SharedText source;
  MarkdownTableDims dims;
  int tableIndex = 0;
  // The cell editor is handed to the card only when the sizes match.
  bool cellEditing = false;
  std::shared_ptr<const TableStructureCallbacks> structure;
};

struct ChatMarkdownItem {
  enum class Kind {
    body,
    // A body inside a tap target, labelled "Edit block", that opens it.
    editableBody,
    // The block editor in place of the body.
    blockEditor,
    table,
  };
  Kind kind = Kind::body;
  ChatMarkdownBodyPlan body;
  std::optional<int> blockIndex;
  std::optional<ChatMarkdownTablePlan> table;
};

struct ChatMarkdownLayout {
  ChatMarkdownLayoutKind kind = ChatMarkdownLayoutKind::singleBody;
  // Top to bottom; one body item for a single body.
  std::vector<ChatMarkdownItem> items;
  // Between two items.
  double gap = 0;
  // In the view's own vertical scrolling, with the padding around it.
  bool scrolls = false;
  MarkdownEdgeInsets padding;
  // Items are built only near the viewport.
  bool lazy = false;
};

class ChatMarkdownModel : public Listenable {
 public:
  explicit ChatMarkdownModel(ChatMarkdownInputs inputs, ChatMarkdownServices services = {});
  ~ChatMarkdownModel() override;
  ChatMarkdownModel(const ChatMarkdownModel&) = delete;
  ChatMarkdownModel& operator=(const ChatMarkdownModel&) = delete;

  // Every input but the text, which is kept apart, shared with the bodies.
  const ChatMarkdownInputs& inputs() const { return inputs_; }
  std::string_view text() const { return *text_; }
  // A parent rebuilt the view. An equal text resets nothing.
  void update(ChatMarkdownInputs inputs);
  // The query of the nearest search highlight scope.
  void setSearchQuery(std::optional<std::string> query);

  ChatMarkdownLayout layout();

  // The cached set for the current parse mode; rebuilt only when the mode
  // changes, so every body shares one object.
  std::shared_ptr<const ChatMarkdownExtensionSet> markdownExtensions();

  // Block editor: closed, open, saving.
  void beginBlockEdit(int blockIndex, std::string text);
  void cancelBlockEdit();
  // Writes the editor's text through `onEditBlock`; completes when the
  // editor has closed (at once when nothing was to be written).
  Future<void> submitBlockEdit();
  // What the editor holds; the view mirrors typing into it.
  const std::string& editText() const { return editText_; }
  std::size_t editCaret() const { return editCaret_; }
  void setEditText(std::string text, std::size_t caret);
  std::optional<int> editingBlock() const { return editingBlock_; }
  const std::string& editShownText() const { return editShownText_; }
  bool savingEdit() const { return savingEdit_; }
  const std::map<int, std::string>& editedBlocks() const { return editedBlocks_; }

  // Before select-all: builds every block of a lazy document and answers
  // true once three frames have passed with the text unchanged.
  Future<bool> prepareSelectAll();
  // A "#" link: at once in one body, else after the document has become
  // one body.
  Future<void> openAnchor(std::string anchorId);
  bool fullRender() const { return fullRender_; }
  bool singleBody() const { return singleBody_; }

  // Task states shown before the source catches up, and writes in flight.
  ValueNotifier<std::map<int, bool>>& taskOverrides() { return taskOverrides_; }
  std::set<int>& pendingToggles() { return pendingToggles_; }
  // What a checkbox shows: its override, else the markdown's state.
  bool shownTaskState(int taskIndex, bool markdownChecked) const;
  // A tap on the checkbox of a task showing `shown`: it flips at once and
  // the opposite state is written through `onToggleTask`; a write that
  // answers false or throws flips it back. A tap while the same task's
  // write is pending is ignored. Completes when the write has answered.
  Future<void> toggleTask(int taskIndex, bool shown);

  // The view is gone: nothing resumed after a wait touches state.
  void dispose();
  bool mounted() const { return !disposed_; }

 private:
  // None once disposed, so a wait begun after that touches nothing either.
  WeakRef<ChatMarkdownModel> mountedRef() const {
    return disposed_ ? WeakRef<ChatMarkdownModel>() : weak_.weakRef();
  }
  Task<void> writeBlock(WeakRef<ChatMarkdownModel> weak, std::function<Future<bool>(MarkdownBlockEdit)> onEditBlock,
                        MarkdownBlockEdit edit);
  Task<void> writeTask(WeakRef<ChatMarkdownModel> weak, std::function<Future<bool>(int, bool)> onToggleTask,
                       int taskIndex, bool checked);
  // The waits hold the text they began with: a new text is a new holder.
  Task<bool> waitFramesForSelectAll(WeakRef<ChatMarkdownModel> weak, SharedText text);
  Task<void> jumpAfterFrame(WeakRef<ChatMarkdownModel> weak, SharedText text, std::string anchorId);

  // The text around its tables, as views of the text.
  struct Split {
    SharedText text;
    std::vector<ChatMarkdownSegmentSpan> spans;
    // One per span.
    std::vector<std::string_view> views;
  };
  const Split* split();
  SharedText viewOf(std::size_t span) const;
  // The segments with their text and tables, for the block chunks.
  const std::vector<ChatMarkdownSegment>& segments();
  const std::optional<std::vector<MarkdownBlockSpan>>& blockList();
  ChatMarkdownTaskScan tasksOf(std::string_view text);
  int imagesIn(std::string_view text) const;
  bool cellEditingOffered(const Split& split) const;
  ChatMarkdownBodyPlan body(SharedText text, ChatMarkdownTaskScan tasks, int taskBase, int taskTotal,
                            int imageCount, int imageBase, std::optional<int> segmentIndex,
                            std::optional<int> chunkIndex) const;
  ChatMarkdownItem tableItem(std::size_t span, int tableIndex, bool cellEditing) const;
  ChatMarkdownLayout chunkedLayout(const Split& split, const std::vector<std::vector<MarkdownBlockChunk>>& chunks);
  ChatMarkdownLayout segmentedLayout(const Split& split);
  void scrollFallback(ChatMarkdownLayout& layout) const;
  void closeEditor();

  // Without its text, which `text_` holds.
  ChatMarkdownInputs inputs_;
  SharedText text_;
  ChatMarkdownServices services_;
  std::optional<std::string> searchQuery_;
  bool disposed_ = false;

  std::shared_ptr<const ChatMarkdownExtensionSet> extensions_;
  std::optional<bool> extensionsDocumentMode_;
  bool fullRender_ = false;
  bool singleBody_ = false;
  std::shared_ptr<const Split> split_;
  std::optional<std::vector<ChatMarkdownSegment>> segments_;
  bool blocksScanned_ = false;
  std::optional<std::vector<MarkdownBlockSpan>> scannedBlocks_;
  std::map<std::string, ChatMarkdownTaskScan, std::less<>> taskScans_;
  ValueNotifier<std::map<int, bool>> taskOverrides_{{}};
  std::set<int> pendingToggles_;

  std::optional<int> editingBlock_;
  std::string editShownText_;
  bool savingEdit_ = false;
  std::string editText_;
  std::size_t editCaret_ = 0;
  std::map<int, std::string> editedBlocks_;
  WeakRefFactory<ChatMarkdownModel> weak_{this};
};

// The task of the checkbox built at `renderIndex` in a body: the body's base
// plus that checkbox's ordinal in source order (the renderer builds a nested
// item's checkbox before its parent's). Past the scan's end the count starts
// again, as a rebuilt body does; none when the scan has no tasks.
std::optional<int> markdownTaskIndex(int taskBase, const TaskCheckboxScan& scan, int renderIndex);

// Matches of "!\[[^\]]*\]\(" in the text: the openings of inline images.
int countMarkdownImageOpenings(std::string_view text);

}  // namespace vessa
