#pragma once

// Edits made on a rendered markdown file: a task ticked, a table cell, row
// or column changed, a block replaced, moved or deleted, a link edited or
// removed, an image's ratio set. Each rewrites the source the preview holds
// with a pure edit and writes the whole file back only while the host copy
// still has the bytes the edit started from; then the preview reloads.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/task.h"
#include "domain/file_preview/progressive_preview.h"
#include "domain/markdown/table_segmentation.h"
#include "domain/markdown_editor/markdown_block_scan.h"
#include "domain/markdown_editor/markdown_link_action.h"
#include "state/markdown/chat_markdown_model.h"
#include "state/markdown_editor/markdown_source_model.h"

namespace vessa {

struct MarkdownNode;
struct TableStructureCallbacks;

// The file as the preview holds it, only when every byte is held and the
// text is exactly those bytes.
struct PatchableMarkdownSource {
  std::string bytes;
  std::u16string text;
};
std::optional<PatchableMarkdownSource> patchableMarkdownSourceOf(const ProgressivePreview& value);

// Whether the rendered file may be edited in place: all of it held, not cut,
// not empty, and its text round-trips.
bool markdownStructureEditable(const ProgressivePreview& value);

// What the renderer checks its own numbering against; each is none when
// editing is off or the source has none.
struct MarkdownSourceFacts {
  std::optional<int> taskCount;
  std::optional<std::vector<MarkdownTableDims>> tableDims;
  std::optional<std::vector<MarkdownBlockSpan>> blocks;
};
MarkdownSourceFacts markdownSourceFactsOf(const ProgressivePreview& value);

// Whether the file renders as one body (a footnote or a link reference
// holds it together), which is when the bar offers its block picker.
bool markdownRendersAsOneBody(const ProgressivePreview& value);

enum class MarkdownEditNotice {
  // "Couldn't apply that edit."
  editFailed,
  // "File changed on the host"
  fileChanged,
  // "Save failed"
  saveFailed,
};

// A deletion to confirm: its title names a row, a column or a block, and
// the description shows what goes.
enum class MarkdownDeleteKind { row, column, block };

struct MarkdownPreviewEditHost {
  // The preview's current value, read when an edit starts; none while
  // nothing is loaded.
  std::function<std::shared_ptr<const ProgressivePreview>()> current;
  // The gateway's compare-and-swap write of the whole file.
  std::function<Task<MarkdownSaveResult>(Bytes bytes, std::string expectedSha256)> save;
  // Reads the file again from the host.
  std::function<void()> reload;
  std::function<void(MarkdownEditNotice)> notice;
  // True only when the user confirmed.
  std::function<Future<bool>(MarkdownDeleteKind kind, std::string description)> confirmDelete;
};

// A patch maps the source to the new source; none when it cannot apply.
using MarkdownPatch = std::function<std::optional<std::u16string>(std::u16string_view source)>;

// Main loop only. The owner calls detach() when its view goes: edits then
// still finish their write, but neither reload nor report.
class MarkdownPreviewEdits : public std::enable_shared_from_this<MarkdownPreviewEdits> {
 public:
  explicit MarkdownPreviewEdits(MarkdownPreviewEditHost host);

  void detach() { attached_ = false; }
  bool attached() const { return attached_; }
  // The preview's value now, as the host reads it.
  std::shared_ptr<const ProgressivePreview> current() const { return host_.current ? host_.current() : nullptr; }

  // Each answers whether the file was written.
  Future<bool> toggleTask(int ordinal, bool checked);
  Future<bool> editTableCell(MarkdownCellEdit edit);
  Future<bool> editBlock(MarkdownBlockEdit edit);
  // Rendered rows count from 0 below the header.
  std::shared_ptr<const TableStructureCallbacks> tableStructureFor(int tableIndex);
  Future<bool> setImageRatio(int ordinal, double ratio);
  Future<bool> editLink(MarkdownLinkSpan span, std::string label, std::string destination);
  Future<bool> removeLink(MarkdownLinkSpan span);
  Future<bool> patch(MarkdownPatch patch);

  // Asks first unless the row (the table's own row, 1 being the first body
  // row) or column holds only blank cells.
  Future<bool> confirmTableRowDelete(int tableIndex, int row);
  Future<bool> confirmTableColumnDelete(int tableIndex, int column);
  // `blocks` is the scan the picker shows.
  Future<bool> deleteBlock(std::vector<MarkdownBlockSpan> blocks, int blockIndex);
  Future<bool> moveBlock(std::vector<MarkdownBlockSpan> blocks, int blockIndex, int step);

  // The source span of a rendered link, when the file renders as one body
  // and the link at its ordinal still reads as rendered.
  std::optional<MarkdownLinkSpan> resolveLinkSpan(const MarkdownNode& link) const;
  // The link's text as written in the source.
  std::optional<std::string> linkLabel(const MarkdownLinkSpan& span) const;

 private:
  std::optional<PatchableMarkdownSource> source() const;
  static Task<bool> saveText(std::shared_ptr<MarkdownPreviewEdits> self, std::string baseBytes, std::u16string text);
  static Task<bool> patchTask(std::shared_ptr<MarkdownPreviewEdits> self, MarkdownPatch patch);
  static Task<bool> deleteAsked(std::shared_ptr<MarkdownPreviewEdits> self, Future<bool> asked, MarkdownPatch patch);
  Future<bool> saveOrRefuse(std::optional<PatchableMarkdownSource> base, std::optional<std::u16string> text);
  void report(MarkdownEditNotice notice) const;

  MarkdownPreviewEditHost host_;
  bool attached_ = true;
};

}  // namespace vessa
