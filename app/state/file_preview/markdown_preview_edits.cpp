/*
 * Turns actions on a rendered markdown file into rewrites of its source. An edit reads the
 * preview's current value, finds its target in that text again, computes a new text and hands it
 * to saveText, which writes it against the hash of the bytes it started from. Task, cell and block
 * edits go through saveOrRefuse and refuse quietly; the others run as patches through patchTask,
 * which reports an edit that changes nothing. Deletions put a confirmation in front, and the
 * source is read again after it. Scanner failures are caught and count as a refused edit or a
 * missing fact.
 */
#include "state/file_preview/markdown_preview_edits.h"

#include <utility>

#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "domain/markdown/markdown_node.h"
#include "domain/markdown_editor/markdown_block_chunks.h"
#include "domain/markdown_editor/markdown_image_edits.h"
#include "domain/markdown_editor/markdown_link_edits.h"
#include "domain/markdown_editor/markdown_pipe_tables.h"
#include "domain/markdown_editor/markdown_table_edits.h"
#include "domain/markdown_editor/markdown_task_list.h"
#include "services/files/file_transfer_service.h"
#include "state/markdown_tables/chat_table_card_model.h"

namespace vessa {
namespace {

// The index counts from 0 over the tables found in this text. None covers both an index out of
// range and a scan that throws, so callers have one case for a table that is gone.
std::optional<TableScan> tableAt(std::u16string_view source, int index) {
  try {
    auto tables = findPipeTables(source);
    if (index < 0 || index >= static_cast<int>(tables.size())) return std::nullopt;
    return std::move(tables[static_cast<std::size_t>(index)]);
  } catch (...) {
    return std::nullopt;
  }
}

// Matches the block's own index field, not its place in the vector. The pointer points into
// `blocks` and is valid only while that vector stays alive and unchanged.
const MarkdownBlockSpan* blockWithIndex(const std::vector<MarkdownBlockSpan>& blocks, int index) {
  for (const auto& block : blocks) {
    if (block.index == index) return &block;
  }
  return nullptr;
}

// Inline images as "![alt](target)": the alt text holds no "]" and the
// target no ")", so the first of each closes it.
std::vector<std::u16string_view> inlineImages(std::u16string_view text) {
  // The results are views into `text` and must not outlive it.
  std::vector<std::u16string_view> found;
  std::size_t at = 0;
  while ((at = text.find(u"![", at)) != std::u16string_view::npos) {
    const auto altEnd = text.find(u']', at + 2);
    if (altEnd == std::u16string_view::npos) break;
    if (altEnd + 1 >= text.size() || text[altEnd + 1] != u'(') {
      // Steps past this "!" only, so a later image is still found: in "![a] ![b](c)" the first "]"
      // is followed by a space, and the search goes on to "![b](c)".
      ++at;
      continue;
    }
    const auto targetEnd = text.find(u')', altEnd + 2);
    if (targetEnd == std::u16string_view::npos) break;
    found.push_back(text.substr(at, targetEnd + 1 - at));
    at = targetEnd + 1;
  }
  return found;
}

// The texts a deletion would remove, as the confirmation shows them.
std::string cellTexts(const TableScan& table, bool row, int which, std::string_view separator) {
  std::string joined;
  // Tracks whether a cell was already joined, which an empty `joined` can't tell: cells "" and "b"
  // with " | " must give " | b", not "b".
  bool any = false;
  for (const auto& cell : table.cells) {
    if ((row ? cell.row : cell.column) != which) continue;
    if (any) joined += separator;
    joined += fromUtf16(unescapeTableCellPipes(cell.text));
    any = true;
  }
  return joined;
}

// Drops the written flag, since the table callbacks answer with a plain Future<void>.
Task<void> finished(Future<bool> written) { co_await written; }

// Also true when no cell lies in that row or column; the confirmation is then skipped and the
// patch decides whether the edit applies.
bool allBlank(const TableScan& table, bool row, int which) {
  for (const auto& cell : table.cells) {
    if ((row ? cell.row : cell.column) != which) continue;
    if (!trimWhiteSpace(fromUtf16(cell.text)).empty()) return false;
  }
  return true;
}

}  // namespace

std::optional<PatchableMarkdownSource> patchableMarkdownSourceOf(const ProgressivePreview& value) {
  if (!value.complete || !value.preview.text) return std::nullopt;
  // The decoded text equals the bytes only when they were valid UTF-8 and
  // nothing was replaced.
  const std::string_view bytes = value.bytes();
  if (*value.preview.text != bytes) return std::nullopt;
  return PatchableMarkdownSource{std::string(bytes), toUtf16(bytes)};
}

// Stricter than patchableMarkdownSourceOf, which does not look at `truncated` and accepts an empty
// text.
bool markdownStructureEditable(const ProgressivePreview& value) {
  return !value.preview.truncated && value.complete && value.preview.text && !value.preview.text->empty() &&
         *value.preview.text == value.bytes();
}

MarkdownSourceFacts markdownSourceFactsOf(const ProgressivePreview& value) {
  MarkdownSourceFacts facts;
  if (!markdownStructureEditable(value)) return facts;
  const std::string& text = *value.preview.text;
  const std::u16string source = toUtf16(text);
  // The three scans have a try block each, so one that throws leaves its own fact unset and the
  // others still count.
  try {
    // A cheap search of the text first: without a task marker in it the scan is skipped, and so is
    // the table scan below without a "|".
    if (text.find("[ ]") != std::string::npos || text.find("[x]") != std::string::npos ||
        text.find("[X]") != std::string::npos) {
      const auto items = findTaskListItems(source);
      if (!items.empty()) facts.taskCount = static_cast<int>(items.size());
    }
  } catch (...) {
  }
  try {
    if (text.find('|') != std::string::npos) {
      const auto tables = findPipeTables(source);
      if (!tables.empty()) {
        std::vector<MarkdownTableDims> dims;
        for (const auto& table : tables) dims.push_back({table.rowCount, table.columnCount});
        facts.tableDims = std::move(dims);
      }
    }
  } catch (...) {
  }
  try {
    auto blocks = scanMarkdownBlocks(source);
    if (!blocks.empty()) facts.blocks = std::move(blocks);
  } catch (...) {
  }
  return facts;
}

bool markdownRendersAsOneBody(const ProgressivePreview& value) {
  if (!markdownStructureEditable(value)) return false;
  try {
    // A planner that throws counts as not one body.
    return planMarkdownChunkMode(toUtf16(*value.preview.text)) == MarkdownChunkPlanMode::singleBody;
  } catch (...) {
    return false;
  }
}

MarkdownPreviewEdits::MarkdownPreviewEdits(MarkdownPreviewEditHost host) : host_(std::move(host)) {}

// Reads the host's value anew on each call, so an edit starts from what the preview holds at that
// moment.
std::optional<PatchableMarkdownSource> MarkdownPreviewEdits::source() const {
  const auto value = current();
  if (value == nullptr) return std::nullopt;
  return patchableMarkdownSourceOf(*value);
}

void MarkdownPreviewEdits::report(MarkdownEditNotice notice) const {
  if (attached_ && host_.notice) host_.notice(notice);
}

// Static with a shared pointer to the object, so the coroutine keeps it alive across the hash and
// the write even when the view lets go of it meanwhile.
Task<bool> MarkdownPreviewEdits::saveText(std::shared_ptr<MarkdownPreviewEdits> self, std::string baseBytes,
                                          std::u16string text) {
  const std::string encoded = fromUtf16(text);
  // The hash is of the bytes the edit started from, not of the new text. If the host copy has
  // changed since, the hashes differ and the save answers conflict instead of overwriting.
  std::string expected = co_await FileTransferService::computeSha256(Bytes(baseBytes.begin(), baseBytes.end()));
  const auto result = co_await self->host_.save(Bytes(encoded.begin(), encoded.end()), std::move(expected));
  switch (result) {
    case MarkdownSaveResult::saved:
      // Runs only while attached, but the write still counts as done: after detach() the answer is
      // true without a reload.
      if (self->attached_ && self->host_.reload) self->host_.reload();
      co_return true;
    case MarkdownSaveResult::conflict:
      self->report(MarkdownEditNotice::fileChanged);
      co_return false;
    default:
      self->report(MarkdownEditNotice::saveFailed);
      co_return false;
  }
}

// A missing base or text answers false without a notice, unlike patchTask. That covers an ordinal
// out of range, a target that changed and an edit that threw.
Future<bool> MarkdownPreviewEdits::saveOrRefuse(std::optional<PatchableMarkdownSource> base,
                                                std::optional<std::u16string> text) {
  if (!base || !text) return Future<bool>::fromValue(false);
  return saveText(shared_from_this(), std::move(base->bytes), std::move(*text)).start();
}

Future<bool> MarkdownPreviewEdits::toggleTask(int ordinal, bool checked) {
  auto base = source();
  if (!base) return Future<bool>::fromValue(false);
  std::optional<std::u16string> text;
  try {
    const auto items = findTaskListItems(base->text);
    // Ordinals count from 0 in the order of the scan: ordinal 2 needs at least three items.
    if (ordinal >= 0 && ordinal < static_cast<int>(items.size())) {
      text = toggleTaskListItem(base->text, items[static_cast<std::size_t>(ordinal)], checked);
    }
  } catch (...) {
    text.reset();
  }
  return saveOrRefuse(std::move(base), std::move(text));
}

Future<bool> MarkdownPreviewEdits::editTableCell(MarkdownCellEdit edit) {
  auto base = source();
  if (!base) return Future<bool>::fromValue(false);
  std::optional<std::u16string> text;
  try {
    if (const auto table = tableAt(base->text, edit.tableIndex)) {
      for (const auto& cell : table->cells) {
        if (cell.row != edit.row || cell.column != edit.col) continue;
        // A cell changed on the host since it was rendered is not the
        // one the user edited.
        if (fromUtf16(unescapeTableCellPipes(cell.text)) == edit.shownText) {
          text = replaceTableCell(base->text, cell, toUtf16(edit.newText));
        }
        // The position is matched once; when its text differs, `text` stays empty and the edit is
        // refused.
        break;
      }
    }
  } catch (...) {
    text.reset();
  }
  return saveOrRefuse(std::move(base), std::move(text));
}

Future<bool> MarkdownPreviewEdits::editBlock(MarkdownBlockEdit edit) {
  auto base = source();
  if (!base) return Future<bool>::fromValue(false);
  std::optional<std::u16string> text;
  try {
    const auto blocks = scanMarkdownBlocks(base->text);
    // The raw source of the block must equal what the user was shown. A block that merely took
    // over the same index after a change on the host is left alone.
    if (const auto* block = blockWithIndex(blocks, edit.blockIndex); block && fromUtf16(block->raw) == edit.shownText) {
      text = replaceMarkdownBlock(base->text, *block, toUtf16(edit.newText));
    }
  } catch (...) {
    text.reset();
  }
  return saveOrRefuse(std::move(base), std::move(text));
}

// Shared path of the patch edits. With no patchable source, or a patch that throws, it ends with
// false and no notice.
Task<bool> MarkdownPreviewEdits::patchTask(std::shared_ptr<MarkdownPreviewEdits> self, MarkdownPatch patch) {
  auto base = self->source();
  if (!base) co_return false;
  std::optional<std::u16string> text;
  try {
    text = patch(base->text);
  } catch (...) {
    co_return false;
  }
  // An unchanged text counts as a failed edit, which spares a write and a reload that would alter
  // nothing.
  if (!text || *text == base->text) {
    self->report(MarkdownEditNotice::editFailed);
    co_return false;
  }
  co_return co_await saveText(self, std::move(base->bytes), std::move(*text));
}

Future<bool> MarkdownPreviewEdits::patch(MarkdownPatch patch) {
  return patchTask(shared_from_this(), std::move(patch)).start();
}

// Takes the question as a future already under way. patchTask reads the source only after the
// answer, so the patch works on the text held then, not on the one from when the dialog opened.
Task<bool> MarkdownPreviewEdits::deleteAsked(std::shared_ptr<MarkdownPreviewEdits> self, Future<bool> asked,
                                             MarkdownPatch patch) {
  const bool confirmed = co_await asked;
  if (!confirmed) co_return false;
  const bool saved = co_await patchTask(std::move(self), std::move(patch));
  co_return saved;
}

std::shared_ptr<const TableStructureCallbacks> MarkdownPreviewEdits::tableStructureFor(int tableIndex) {
  auto callbacks = std::make_shared<TableStructureCallbacks>();
  // The callbacks hold the object weakly, so a rendered table that keeps them does not keep it
  // alive. Once it is gone they answer with a finished future and do nothing.
  const std::weak_ptr<MarkdownPreviewEdits> weak = weak_from_this();
  // The table is found again in the text each patch starts from, so one
  // gone meanwhile is an edit that cannot apply.
  const auto onTable = [tableIndex](auto edit) {
    return [tableIndex, edit](std::u16string_view source) -> std::optional<std::u16string> {
      const auto table = tableAt(source, tableIndex);
      if (!table) return std::nullopt;
      return edit(source, *table);
    };
  };
  const auto done = [](Future<bool> written) { return finished(std::move(written)).start(); };
  callbacks->insertRowBelow = [weak, onTable, done](int row) {
    const auto self = weak.lock();
    if (!self) return Future<void>::fromValue();
    return done(self->patch(onTable([row](std::u16string_view source, const TableScan& table) {
      // Rendered rows start at 0 below the header, while the table counts the header as row 0, so
      // rendered row 0 is table row 1.
      return insertTableRow(source, table, row + 1);
    })));
  };
  callbacks->deleteRow = [weak, onTable, done, tableIndex](int row) {
    const auto self = weak.lock();
    if (!self) return Future<void>::fromValue();
    // Question and patch must name the same row: rendered row 2 is table row 3 in both. With
    // different offsets the user would confirm one row and lose another.
    return done(deleteAsked(self, self->confirmTableRowDelete(tableIndex, row + 1),
                            onTable([row](std::u16string_view source, const TableScan& table) {
                              return deleteTableRow(source, table, row + 1);
                            }))
                    .start());
  };
  callbacks->insertColumnRight = [weak, onTable, done](int column) {
    const auto self = weak.lock();
    if (!self) return Future<void>::fromValue();
    return done(self->patch(onTable([column](std::u16string_view source, const TableScan& table) {
      // Columns have no header offset, so the index passes unchanged here and in the column
      // callbacks below.
      return insertTableColumn(source, table, column);
    })));
  };
  callbacks->deleteColumn = [weak, onTable, done, tableIndex](int column) {
    const auto self = weak.lock();
    if (!self) return Future<void>::fromValue();
    return done(deleteAsked(self, self->confirmTableColumnDelete(tableIndex, column),
                            onTable([column](std::u16string_view source, const TableScan& table) {
                              return deleteTableColumn(source, table, column);
                            }))
                    .start());
  };
  callbacks->setColumnAlign = [weak, onTable, done](int column, std::optional<ChatTableAlign> align) {
    const auto self = weak.lock();
    if (!self) return Future<void>::fromValue();
    return done(self->patch(onTable([column, align](std::u16string_view source, const TableScan& table) {
      return setTableColumnAlign(source, table, column, align);
    })));
  };
  return callbacks;
}

Future<bool> MarkdownPreviewEdits::confirmTableRowDelete(int tableIndex, int row) {
  const auto base = source();
  const auto table = base ? tableAt(base->text, tableIndex) : std::nullopt;
  if (!table) return Future<bool>::fromValue(false);
  // Answered before the host is looked at, so a blank row can be deleted without any dialog. A row
  // with text needs an attached view and a confirmDelete callback, else the answer is no.
  if (allBlank(*table, true, row)) return Future<bool>::fromValue(true);
  if (!attached_ || !host_.confirmDelete) return Future<bool>::fromValue(false);
  return host_.confirmDelete(MarkdownDeleteKind::row, cellTexts(*table, true, row, " | "));
}

Future<bool> MarkdownPreviewEdits::confirmTableColumnDelete(int tableIndex, int column) {
  const auto base = source();
  const auto table = base ? tableAt(base->text, tableIndex) : std::nullopt;
  if (!table) return Future<bool>::fromValue(false);
  if (allBlank(*table, false, column)) return Future<bool>::fromValue(true);
  if (!attached_ || !host_.confirmDelete) return Future<bool>::fromValue(false);
  // Cells of a column are listed one per line, those of a row above are joined with " | ".
  return host_.confirmDelete(MarkdownDeleteKind::column, cellTexts(*table, false, column, "\n"));
}

Future<bool> MarkdownPreviewEdits::deleteBlock(std::vector<MarkdownBlockSpan> blocks, int blockIndex) {
  const auto* block = blockWithIndex(blocks, blockIndex);
  if (!attached_ || block == nullptr || !host_.confirmDelete) return Future<bool>::fromValue(false);
  // Must come before `blocks` is moved into the patch below, because `block` points into that
  // vector.
  auto asked = host_.confirmDelete(MarkdownDeleteKind::block, std::string(trimWhiteSpace(fromUtf16(block->raw))));
  return deleteAsked(shared_from_this(), std::move(asked),
                     [blocks = std::move(blocks), blockIndex](std::u16string_view source) {
                       return deleteMarkdownBlock(source, blocks, blockIndex);
                     })
      .start();
}

// Nothing is lost by a move, so it runs without a question. If the move leaves the text as it was,
// patchTask reports the edit as failed.
Future<bool> MarkdownPreviewEdits::moveBlock(std::vector<MarkdownBlockSpan> blocks, int blockIndex, int step) {
  return patch([blocks = std::move(blocks), blockIndex, step](std::u16string_view source) {
    return moveMarkdownBlock(source, blocks, blockIndex, step);
  });
}

Future<bool> MarkdownPreviewEdits::setImageRatio(int ordinal, double ratio) {
  return patch([ordinal, ratio](std::u16string_view source) -> std::optional<std::u16string> {
    const auto images = inlineImages(source);
    // Ordinals count from 0 over the matches of inlineImages, so images written in another form
    // are not counted.
    if (ordinal < 0 || ordinal >= static_cast<int>(images.size())) return std::nullopt;
    // The namespace is spelled out because this method has the same name and would hide the free
    // function.
    return vessa::setImageRatio(source, images[static_cast<std::size_t>(ordinal)], ratio).text;
  });
}

Future<bool> MarkdownPreviewEdits::editLink(MarkdownLinkSpan span, std::string label, std::string destination) {
  return patch([span, label = toUtf16(label), destination = toUtf16(destination)](std::u16string_view source) {
    // The domain function takes the destination before the label, the reverse of this method's
    // parameters. Both are std::u16string, so swapping them would still compile.
    return std::optional<std::u16string>(editMarkdownLink(source, span, destination, label).text);
  });
}

Future<bool> MarkdownPreviewEdits::removeLink(MarkdownLinkSpan span) {
  return patch([span](std::u16string_view source) {
    return std::optional<std::u16string>(removeMarkdownLink(source, span).text);
  });
}

// Finds the span in three stages: make sure the document is one body, take the span at the link's
// ordinal, then compare its text and target with the rendered link. Doubt at any stage gives none,
// so a wrong link is never edited in its place.
std::optional<MarkdownLinkSpan> MarkdownPreviewEdits::resolveLinkSpan(const MarkdownNode& link) const {
  try {
    const auto base = source();
    if (!base || !link.linkOrdinal) return std::nullopt;
    // Link ordinals count over one parse: only a document rendered as one
    // body numbers its links as the source does.
    const auto segments = splitMarkdownTableSegments(base->bytes);
    // The segment's text comes without the ends' blank space.
    if (segments.size() != 1 || segments.front().table ||
        trimWhiteSpace(segments.front().markdown) != trimWhiteSpace(base->bytes)) {
      return std::nullopt;
    }
    // A plan here means the file is rendered in several chunks, where link numbers no longer run
    // over the whole source.
    if (planMarkdownBlockChunks(scanMarkdownBlocks(base->text), segments, base->text)) return std::nullopt;
    const auto spans = locateMarkdownLinks(base->text);
    const int ordinal = *link.linkOrdinal;
    if (ordinal < 0 || ordinal >= static_cast<int>(spans.size())) return std::nullopt;
    const auto& span = spans[static_cast<std::size_t>(ordinal)];
    const std::size_t size = base->text.size();
    // Checked before the substr calls below: a start past the end of the text would throw, and a
    // reversed span would turn into a huge length.
    if (span.textStart > span.textEnd || span.textEnd > size || span.targetStart > span.targetEnd ||
        span.targetEnd > size) {
      return std::nullopt;
    }
    // Offsets count UTF-16 units, so the cut is made in `text` and not in `bytes`: "é" is one unit
    // there but two bytes in UTF-8.
    const std::string label = fromUtf16(std::u16string_view(base->text).substr(span.textStart, span.textEnd - span.textStart));
    const std::string target =
        fromUtf16(std::u16string_view(base->text).substr(span.targetStart, span.targetEnd - span.targetStart));
    // The menu's link carries its target and ordinal; its text, when it
    // has one, must read as the source's.
    const std::string shown = link.textContent();
    const std::string* href = link.attribute("href");
    // An empty shown text skips the label check, but the target must match in any case, a missing
    // href counting as empty. A shown "docs" against a source label "**docs**" gives none.
    if ((!shown.empty() && shown != label) || target != (href ? *href : std::string())) return std::nullopt;
    return span;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::string> MarkdownPreviewEdits::linkLabel(const MarkdownLinkSpan& span) const {
  const auto base = source();
  // The source is read anew, so a span taken from an earlier, longer text may no longer fit. Only
  // the bounds are checked here, not that the span still covers a link.
  if (!base || span.textStart > span.textEnd || span.textEnd > base->text.size()) return std::nullopt;
  return fromUtf16(std::u16string_view(base->text).substr(span.textStart, span.textEnd - span.textStart));
}

}  // namespace vessa
