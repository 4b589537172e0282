/*
 * Plans how a Markdown text is drawn: as one body, as segments cut around its tables, or as
 * smaller chunks that follow its blocks. A new text given to update() drops what was derived from
 * the old one, and layout() builds the plan afresh from caches filled on demand. Block edits and
 * task toggles are written through callbacks in the inputs, and their results are laid over the
 * text until a new one arrives. Select-all and anchor jumps first switch to a fuller layout and
 * then wait for frames. The waiting steps hold weak references and compare text_ by pointer to
 * notice a change.
 */
#include "state/markdown/chat_markdown_model.h"

#include <exception>
#include <utility>

#include "core/base/log.h"
#include "core/async/task.h"
#include "core/text/utf16.h"
#include "domain/markdown/search_hits.h"
#include "domain/markdown/task_checkbox_scan.h"
#include "domain/markdown_editor/markdown_table_dims.h"

namespace vessa {
namespace {

constexpr double kSegmentGap = 10;
constexpr double kDocumentBlockGap = 10;
constexpr double kChatBlockGap = 6;
constexpr int kSelectAllFrames = 3;

// Has static lifetime because blockList returns a reference, also when there are no blocks to
// give.
const std::optional<std::vector<MarkdownBlockSpan>> kNoBlocks;

// Segment 2, chunk 0 and query "foo" give "markdown-body-s2-c0-q:foo"; with none of them the key
// is "markdown-body-s-q". Since the query is part of the key, a body's identity changes with the
// search.
std::string identityKeyOf(const std::optional<int>& segmentIndex, const std::optional<int>& chunkIndex,
                          const std::optional<std::string>& query) {
  std::string key = "markdown-body";
  key += segmentIndex ? "-s" + std::to_string(*segmentIndex) : std::string("-s");
  if (chunkIndex) key += "-c" + std::to_string(*chunkIndex);
  key += query ? "-q:" + *query : std::string("-q");
  return key;
}

}  // namespace

// The result points at the view but owns the whole Held, so the bytes live as long as any copy.
// The view is taken only after the text has reached its final place, because a short string may
// store its bytes inside the object itself.
SharedText sharedText(std::string text) {
  struct Held {
    std::string text;
    std::string_view view;
  };
  auto held = std::make_shared<Held>();
  held->text = std::move(text);
  held->view = held->text;
  return SharedText(held, &held->view);
}

// Counts "![...]" directly followed by "(". In "![a](x) ![b]" the first bracket closes at 3 with
// "(" at 4, so the count is 1; the second closes at the end of the text and adds nothing.
int countMarkdownImageOpenings(std::string_view text) {
  int count = 0;
  std::size_t at = 0;
  while ((at = text.find("![", at)) != std::string_view::npos) {
    const std::size_t close = text.find(']', at + 2);
    // Without a closing bracket after this point no later opening can be complete either, so the
    // search ends.
    if (close == std::string_view::npos) break;
    if (close + 1 < text.size() && text[close + 1] == '(') {
      ++count;
      at = close + 2;
    } else {
      at += 1;
    }
  }
  return count;
}

ChatMarkdownModel::ChatMarkdownModel(ChatMarkdownInputs inputs, ChatMarkdownServices services)
    : text_(sharedText(std::move(inputs.text))), services_(std::move(services)) {
  inputs_ = std::move(inputs);
  // The text was moved into text_, which leaves this string in an unspecified state. Clearing it
  // makes text_ the one place to read the source from.
  inputs_.text.clear();
}

ChatMarkdownModel::~ChatMarkdownModel() = default;

void ChatMarkdownModel::dispose() {
  disposed_ = true;
  // Steps still waiting on a frame or a write find their reference empty when they resume, and
  // stop without touching the model.
  weak_.invalidate();
}

void ChatMarkdownModel::update(ChatMarkdownInputs inputs) {
  // Equal contents keep the old text_ pointer. The asynchronous steps rely on this: for them the
  // same pointer means the same source, even if update() ran in between with other inputs.
  const bool textChanged = inputs.text != *text_;
  if (textChanged) text_ = sharedText(std::move(inputs.text));
  inputs_ = std::move(inputs);
  inputs_.text.clear();
  if (textChanged) {
    // Both modes were entered for the old text, by select-all and by an anchor jump, so the new
    // text starts again with the usual layout.
    fullRender_ = false;
    singleBody_ = false;
    split_.reset();
    segments_.reset();
    blocksScanned_ = false;
    scannedBlocks_.reset();
    taskScans_.clear();
    taskOverrides_.setValue({});
    pendingToggles_.clear();
    editedBlocks_.clear();
    // A save in flight keeps its block open until it answers.
    if (!savingEdit_) closeEditor();
  }
  notifyListeners();
}

void ChatMarkdownModel::setSearchQuery(std::optional<std::string> query) {
  // A query that cannot be highlighted counts as no query, so moving between two such queries
  // notifies nobody.
  if (query && !canHighlightInMarkdown(*query)) query.reset();
  if (query == searchQuery_) return;
  searchQuery_ = std::move(query);
  notifyListeners();
}

std::shared_ptr<const ChatMarkdownExtensionSet> ChatMarkdownModel::markdownExtensions() {
  if (extensionsDocumentMode_ != inputs_.documentMode) {
    extensions_ = services_.buildExtensions ? services_.buildExtensions(inputs_.documentMode) : nullptr;
    extensionsDocumentMode_ = inputs_.documentMode;
  }
  return extensions_;
}

// Gives null when table cards are off. The views point into the bytes of text_, which is why the
// split holds the text as well. The returned pointer is good until update() brings a new text.
const ChatMarkdownModel::Split* ChatMarkdownModel::split() {
  if (!inputs_.tableCards) return nullptr;
  if (!split_) {
    auto split = std::make_shared<Split>();
    split->text = text_;
    split->spans = splitMarkdownTableSpans(*text_);
    split->views.reserve(split->spans.size());
    for (const auto& span : split->spans) {
      split->views.push_back(text_->substr(span.start, span.end - span.start));
    }
    split_ = std::move(split);
  }
  return split_.get();
}

// Shares ownership of the whole split, so a body already handed out keeps its bytes after split_
// is reset. split() must have run first.
SharedText ChatMarkdownModel::viewOf(std::size_t span) const { return SharedText(split_, &split_->views[span]); }

const std::vector<ChatMarkdownSegment>& ChatMarkdownModel::segments() {
  if (!segments_) segments_ = splitMarkdownTableSegments(*text_);
  return *segments_;
}

// Blocks from the caller win over a scan of the text. blocksScanned_ is kept apart from the result
// because a scan may itself yield no list, and that answer must be remembered too.
const std::optional<std::vector<MarkdownBlockSpan>>& ChatMarkdownModel::blockList() {
  if (inputs_.sourceBlocks) return inputs_.sourceBlocks;
  if (!inputs_.scrollable) return kNoBlocks;
  if (!blocksScanned_) {
    scannedBlocks_ = scanMarkdownBlocks(toUtf16(*text_));
    blocksScanned_ = true;
  }
  return scannedBlocks_;
}

// Scans are cached by content, so identical bodies share one and an edited block gets its own.
// Without a toggle callback the scan is empty, and task bases and totals stay at zero.
ChatMarkdownTaskScan ChatMarkdownModel::tasksOf(std::string_view text) {
  if (!inputs_.onToggleTask || !services_.scanTasks) return {};
  auto found = taskScans_.find(text);
  if (found == taskScans_.end()) {
    std::string key(text);
    auto scan = services_.scanTasks(key);
    found = taskScans_.emplace(std::move(key), std::move(scan)).first;
  }
  return found->second;
}

int ChatMarkdownModel::imagesIn(std::string_view text) const {
  return inputs_.onImageRatio ? countMarkdownImageOpenings(text) : 0;
}

// Cell edits are offered only while the caller's tables and the ones found here agree in
// dimensions, as a table is addressed by its index alone.
bool ChatMarkdownModel::cellEditingOffered(const Split& split) const {
  if (!inputs_.onEditCell) return false;
  std::vector<MarkdownTableDims> dims;
  for (const auto& span : split.spans) {
    if (span.table) dims.push_back(*span.table);
  }
  return markdownTableDimsMatch(inputs_.sourceTableDims, dims);
}

ChatMarkdownBodyPlan ChatMarkdownModel::body(SharedText text, ChatMarkdownTaskScan tasks, int taskBase,
                                             int taskTotal, int imageCount, int imageBase,
                                             std::optional<int> segmentIndex,
                                             std::optional<int> chunkIndex) const {
  // Segmented and chunked layouts call this twice for each body. The first pass has a total of 0
  // and so leaves checkboxes inactive; the second, with the real total, settles whether they
  // respond.
  ChatMarkdownBodyPlan plan;
  plan.text = std::move(text);
  plan.identityKey = identityKeyOf(segmentIndex, chunkIndex, searchQuery_);
  plan.segmentIndex = segmentIndex;
  plan.chunkIndex = chunkIndex;
  // Indexes stay aligned with the caller's source only while both count
  // the same tasks.
  plan.interactiveCheckboxes = inputs_.onToggleTask && tasks.count > 0 && taskTotal >= 1 &&
                               inputs_.sourceTaskCount == taskTotal;
  plan.tasks = std::move(tasks);
  plan.taskBase = taskBase;
  plan.taskTotal = taskTotal;
  plan.imageCount = imageCount;
  plan.imageBase = imageBase;
  plan.searchQuery = searchQuery_;
  return plan;
}

// Needs split_ to be set and `span` to be a table. tableIndex counts tables alone: with the spans
// text, table, text, table it is 0 and 1, while `span` is 1 and 3.
ChatMarkdownItem ChatMarkdownModel::tableItem(std::size_t span, int tableIndex, bool cellEditing) const {
  ChatMarkdownItem item;
  item.kind = ChatMarkdownItem::Kind::table;
  ChatMarkdownTablePlan table;
  table.source = viewOf(span);
  table.dims = *split_->spans[span].table;
  table.tableIndex = tableIndex;
  table.cellEditing = cellEditing;
  if (inputs_.tableStructureFor) table.structure = inputs_.tableStructureFor(tableIndex);
  item.table = std::move(table);
  return item;
}

// Tries the finest division first: block chunks, then segments, then one body. If no chunk plan
// can be made, it falls through to the segments, and singleBody_ skips both.
ChatMarkdownLayout ChatMarkdownModel::layout() {
  const Split* cut = split();
  if ((inputs_.onEditBlock || inputs_.scrollable) && cut && !singleBody_) {
    // The blocks count UTF-16 units; the segments and bodies stay UTF-8.
    if (auto chunks = planMarkdownBlockChunks(blockList(), segments(), toUtf16(*text_))) {
      return chunkedLayout(*cut, *chunks);
    }
  }
  // A lone text span gains nothing from segments and becomes the single body; a lone table still
  // needs its card.
  if (!singleBody_ && cut && (cut->spans.size() > 1 || cut->spans.front().table)) return segmentedLayout(*cut);

  ChatMarkdownLayout layout;
  ChatMarkdownTaskScan tasks = tasksOf(*text_);
  // Read before the call below, where `tasks` is moved from and the order in which arguments are
  // evaluated is not fixed.
  const int total = tasks.count;
  ChatMarkdownItem item;
  item.body = body(text_, std::move(tasks), 0, total, imagesIn(*text_), 0, std::nullopt, std::nullopt);
  layout.items.push_back(std::move(item));
  scrollFallback(layout);
  return layout;
}

ChatMarkdownLayout ChatMarkdownModel::segmentedLayout(const Split& split) {
  ChatMarkdownLayout layout;
  layout.kind = ChatMarkdownLayoutKind::segmented;
  layout.gap = kSegmentGap;
  const bool cellEditing = cellEditingOffered(split);
  // Running counts that number tasks and images across the bodies. Bodies with 2, 0 and 3 tasks
  // get the bases 0, 2 and 2, and afterwards all of them the total 5.
  int tasks = 0;
  int images = 0;
  int tables = 0;
  std::vector<std::size_t> bodies;
  for (std::size_t index = 0; index < split.spans.size(); ++index) {
    if (split.spans[index].table) {
      layout.items.push_back(tableItem(index, tables++, cellEditing));
      continue;
    }
    const std::string_view markdown = split.views[index];
    ChatMarkdownTaskScan scan = tasksOf(markdown);
    const int taskBase = tasks;
    tasks += scan.count;
    const int imageCount = imagesIn(markdown);
    ChatMarkdownItem item;
    item.body = body(viewOf(index), std::move(scan), taskBase, 0, imageCount, images, static_cast<int>(index),
                     std::nullopt);
    images += imageCount;
    // Positions rather than pointers, because adding further items may move the ones already
    // stored.
    bodies.push_back(layout.items.size());
    layout.items.push_back(std::move(item));
  }
  // The total is known only after the walk.
  for (std::size_t at : bodies) {
    ChatMarkdownBodyPlan& plan = layout.items[at].body;
    plan = body(std::move(plan.text), std::move(plan.tasks), plan.taskBase, tasks, plan.imageCount, plan.imageBase,
                plan.segmentIndex, plan.chunkIndex);
  }
  scrollFallback(layout);
  return layout;
}

// `chunks` runs parallel to the spans, so chunks[index] holds the pieces of the span at the same
// index.
ChatMarkdownLayout ChatMarkdownModel::chunkedLayout(const Split& split,
                                                    const std::vector<std::vector<MarkdownBlockChunk>>& chunks) {
  ChatMarkdownLayout layout;
  layout.kind = ChatMarkdownLayoutKind::chunked;
  layout.gap = inputs_.density == MarkdownDensity::document ? kDocumentBlockGap : kChatBlockGap;
  const bool cellEditing = cellEditingOffered(split);
  // Editing needs blocks supplied by the caller, whose indexes the callback is given. Blocks
  // scanned here serve the layout only.
  const bool editing = inputs_.onEditBlock && inputs_.sourceBlocks;
  int tasks = 0;
  int images = 0;
  int tables = 0;
  std::vector<std::size_t> bodies;
  for (std::size_t index = 0; index < split.spans.size(); ++index) {
    if (split.spans[index].table) {
      layout.items.push_back(tableItem(index, tables++, cellEditing));
      continue;
    }
    for (std::size_t chunkIndex = 0; chunkIndex < chunks[index].size(); ++chunkIndex) {
      const MarkdownBlockChunk& chunk = chunks[index][chunkIndex];
      std::string shown = fromUtf16(chunk.text);
      if (chunk.blockIndex) {
        // The edited text replaces the chunk before tasks and images are counted, so the indexes
        // match what is drawn.
        if (auto edited = editedBlocks_.find(*chunk.blockIndex); edited != editedBlocks_.end()) shown = edited->second;
      }
      ChatMarkdownTaskScan scan = tasksOf(shown);
      const int taskBase = tasks;
      tasks += scan.count;
      const int imageCount = imagesIn(shown);
      ChatMarkdownItem item;
      item.blockIndex = chunk.blockIndex;
      if (chunk.blockIndex && editing) {
        item.kind = editingBlock_ == chunk.blockIndex ? ChatMarkdownItem::Kind::blockEditor
                                                      : ChatMarkdownItem::Kind::editableBody;
      }
      item.body = body(sharedText(std::move(shown)), std::move(scan), taskBase, 0, imageCount, images, static_cast<int>(index),
                       static_cast<int>(chunkIndex));
      images += imageCount;
      bodies.push_back(layout.items.size());
      layout.items.push_back(std::move(item));
    }
  }
  for (std::size_t at : bodies) {
    ChatMarkdownBodyPlan& plan = layout.items[at].body;
    plan = body(std::move(plan.text), std::move(plan.tasks), plan.taskBase, tasks, plan.imageCount, plan.imageBase,
                plan.segmentIndex, plan.chunkIndex);
  }
  // Lazy building is given up once select-all has asked for a full render, since the selection
  // needs every item built.
  if (inputs_.scrollable && !fullRender_) {
    layout.scrolls = true;
    layout.lazy = true;
    layout.padding = inputs_.padding;
  } else {
    scrollFallback(layout);
  }
  return layout;
}

void ChatMarkdownModel::scrollFallback(ChatMarkdownLayout& layout) const {
  if (!inputs_.scrollable) return;
  layout.scrolls = true;
  layout.padding = inputs_.padding;
}

void ChatMarkdownModel::beginBlockEdit(int blockIndex, std::string text) {
  if (savingEdit_) return;
  editShownText_ = text;
  // The caret goes to the end, as a byte offset, and is read before the next line moves the text
  // away.
  editCaret_ = text.size();
  editText_ = std::move(text);
  editingBlock_ = blockIndex;
  notifyListeners();
}

// Does not notify: a keystroke only records what submitBlockEdit will send, and the layout stays
// as it is.
void ChatMarkdownModel::setEditText(std::string text, std::size_t caret) {
  editCaret_ = std::min(caret, text.size());
  editText_ = std::move(text);
}

// Leaves the notifying to its callers. The text and caret of the edit remain but are overwritten
// by the next beginBlockEdit.
void ChatMarkdownModel::closeEditor() {
  editingBlock_.reset();
  editShownText_.clear();
}

void ChatMarkdownModel::cancelBlockEdit() {
  if (savingEdit_ || !editingBlock_) return;
  closeEditor();
  notifyListeners();
}

Future<void> ChatMarkdownModel::submitBlockEdit() {
  if (!editingBlock_ || !inputs_.onEditBlock || savingEdit_) return Future<void>::fromValue();
  // Unchanged text is not written; the editor just closes.
  if (editText_ == editShownText_) {
    cancelBlockEdit();
    return Future<void>::fromValue();
  }
  // Set before the callback runs, so that until the answer arrives no other block can be opened,
  // the edit cannot be cancelled and a second submit does nothing.
  savingEdit_ = true;
  notifyListeners();
  MarkdownBlockEdit edit;
  edit.blockIndex = *editingBlock_;
  edit.shownText = editShownText_;
  edit.newText = editText_;
  return writeBlock(mountedRef(), inputs_.onEditBlock, std::move(edit)).start();
}

// Takes its own copy of the callback, because update() may replace the inputs during the wait.
// After the wait `weak` is tested before any member is read.
Task<void> ChatMarkdownModel::writeBlock(WeakRef<ChatMarkdownModel> weak,
                                         std::function<Future<bool>(MarkdownBlockEdit)> onEditBlock,
                                         MarkdownBlockEdit edit) {
  const SharedText textAtStart = text_;
  const int blockIndex = edit.blockIndex;
  const std::string newText = edit.newText;
  bool written = false;
  try {
    Future<bool> answer = onEditBlock(std::move(edit));
    written = co_await answer;
  } catch (...) {
    logFailure("markdown", "block write", std::current_exception());
    written = false;
  }
  if (!weak) co_return;
  savingEdit_ = false;
  closeEditor();
  // Once the source has moved on, block indexes may name other blocks.
  if (written && text_ == textAtStart) editedBlocks_[blockIndex] = newText;
  notifyListeners();
}

// Maps the position of a drawn checkbox to its task index in the whole text, wrapping when drawing
// counts past the end. With base 3, order {1, 0} and renderIndex 2, 2 % 2 is 0, order[0] is 1, and
// the result is 4.
std::optional<int> markdownTaskIndex(int taskBase, const TaskCheckboxScan& scan, int renderIndex) {
  if (scan.renderOrder.empty() || renderIndex < 0) return std::nullopt;
  return taskBase + scan.renderOrder[static_cast<std::size_t>(renderIndex) % scan.renderOrder.size()];
}

bool ChatMarkdownModel::shownTaskState(int taskIndex, bool markdownChecked) const {
  const auto& overrides = taskOverrides_.value();
  const auto found = overrides.find(taskIndex);
  return found == overrides.end() ? markdownChecked : found->second;
}

// Shows the new state at once and writes it afterwards. A further tap on the same task is ignored
// until the write answers; other tasks can be toggled meanwhile.
Future<void> ChatMarkdownModel::toggleTask(int taskIndex, bool shown) {
  if (!inputs_.onToggleTask || pendingToggles_.contains(taskIndex)) return Future<void>::fromValue();
  pendingToggles_.insert(taskIndex);
  auto overrides = taskOverrides_.value();
  overrides[taskIndex] = !shown;
  taskOverrides_.setValue(std::move(overrides));
  return writeTask(mountedRef(), inputs_.onToggleTask, taskIndex, !shown).start();
}

Task<void> ChatMarkdownModel::writeTask(WeakRef<ChatMarkdownModel> weak,
                                        std::function<Future<bool>(int, bool)> onToggleTask, int taskIndex,
                                        bool checked) {
  bool written = false;
  try {
    Future<bool> answer = onToggleTask(taskIndex, checked);
    written = co_await answer;
  } catch (...) {
    logFailure("markdown", "task write", std::current_exception());
    written = false;
  }
  if (!weak) co_return;
  pendingToggles_.erase(taskIndex);
  // After a successful write the override stays, as text_ still holds the old mark until update()
  // delivers the new text.
  if (written) co_return;
  auto overrides = taskOverrides_.value();
  overrides.erase(taskIndex);
  taskOverrides_.setValue(std::move(overrides));
}

// True means every item is built and can be selected; false means the wait was broken off.
// fullRender_ then stays on until the text changes.
Future<bool> ChatMarkdownModel::prepareSelectAll() {
  if (!inputs_.scrollable || fullRender_) return Future<bool>::fromValue(true);
  fullRender_ = true;
  notifyListeners();
  return waitFramesForSelectAll(mountedRef(), text_).start();
}

Task<bool> ChatMarkdownModel::waitFramesForSelectAll(WeakRef<ChatMarkdownModel> weak, SharedText text) {
  for (int frame = 0; frame < kSelectAllFrames; ++frame) {
    if (!services_.nextFrame) co_return false;
    Future<void> next = services_.nextFrame();
    co_await next;
    if (!weak || text_ != text) co_return false;
  }
  co_return true;
}

// In a scrolling layout the target may lie in a chunk not built yet, so everything is first merged
// into one body and the jump waits a frame for it. Otherwise the jump happens immediately.
Future<void> ChatMarkdownModel::openAnchor(std::string anchorId) {
  if (!inputs_.scrollable || singleBody_) {
    if (services_.scrollToAnchor) services_.scrollToAnchor(anchorId);
    return Future<void>::fromValue();
  }
  singleBody_ = true;
  notifyListeners();
  return jumpAfterFrame(mountedRef(), text_, std::move(anchorId)).start();
}

Task<void> ChatMarkdownModel::jumpAfterFrame(WeakRef<ChatMarkdownModel> weak, SharedText text, std::string anchorId) {
  if (!services_.nextFrame) co_return;
  Future<void> next = services_.nextFrame();
  co_await next;
  // The anchor belongs to the text it was requested for, so a new text cancels the jump.
  if (!weak || text_ != text) co_return;
  if (services_.scrollToAnchor) services_.scrollToAnchor(anchorId);
}

}  // namespace vessa
