/*
 * Connects the Markdown preview's editing logic to its dialogs, notices and view callbacks.
 * bindMarkdownPreviewEditViews gives the host its notices and delete question, and
 * applyMarkdownPreviewEdits sets the callbacks of a rendered body. openMarkdownBlockPicker scans
 * the current source and leads through the picker to the block editor. Callbacks stored in views
 * hold MarkdownPreviewEdits weakly and answer false, none or nothing once it has gone, while the
 * link and picker coroutines share ownership until they finish. Dialogs open in the overlay above
 * views.inside, and without one they are skipped.
 */
#include "ui/markdown_preview_edits/markdown_preview_edit_views.h"

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <utility>

#include "core/base/log.h"
#include "core/text/utf16.h"
#include "domain/markdown/markdown_node.h"
#include "l10n/gen/app_localizations.h"
#include "state/kit/overlays/overlay_actions.h"
#include "state/kit/overlays/snack_bars.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/frame_context.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/markdown_editor/markdown_block_edit_field.h"
#include "ui/markdown_editor/markdown_block_picker.h"

namespace vessa::ui {
namespace {

// Takes the future by value so that it lives in the coroutine's frame while waiting. Any answer
// other than overlayConfirmed, including an empty one from a dismissal, counts as no.
Task<bool> confirmedOf(Future<std::optional<std::string>> shown) {
  const auto value = co_await shown;
  co_return value == overlayConfirmed;
}

Future<bool> confirmDelete(Gtk::Widget& inside, const L10nContext& l10n, const std::function<AppTheme()>& theme,
                           MarkdownDeleteKind kind, std::string description) {
  auto* overlay = overlayAbove(inside);
  // Where the question cannot be asked the answer is no, so nothing is deleted unconfirmed.
  if (overlay == nullptr) return Future<bool>::fromValue(false);
  const auto texts = l10n.l10n();
  OverlayOptions options;
  options.asDialog = true;
  std::string confirm;
  // Each kind sets both the title and the button text; a new kind needs both here.
  switch (kind) {
    case MarkdownDeleteKind::row:
      options.title = std::string(texts->markdownTableDeleteRowConfirm());
      confirm = std::string(texts->markdownTableDeleteRow());
      break;
    case MarkdownDeleteKind::column:
      options.title = std::string(texts->markdownTableDeleteColumnConfirm());
      confirm = std::string(texts->markdownTableDeleteColumn());
      break;
    case MarkdownDeleteKind::block:
      options.title = std::string(texts->markdownBlockDeleteConfirm());
      confirm = std::string(texts->markdownBlockDelete());
      break;
  }
  // What goes, as the user sees it.
  options.description = std::move(description);
  options.actions = UnifiedOverlay::confirmActions(*texts, theme, std::move(confirm), std::nullopt, true);
  options.actionsAlignment = ActionsAlignment::end;
  // The task does its waiting after this function returns, so the caller gets a future and not the
  // answer.
  return confirmedOf(overlay->show(std::move(options))).start();
}

Gtk::Entry* linkField(Gtk::Box& column, const std::string& label, const std::string& value, const char* key) {
  auto* caption = Gtk::make_managed<Gtk::Label>(label);
  caption->set_halign(Gtk::ALIGN_START);
  auto* entry = Gtk::make_managed<Gtk::Entry>();
  entry->set_text(value);
  // Enter in the entry triggers the dialog's default button.
  entry->set_activates_default(true);
  entry->set_name(key);
  setAccessibleId(*entry, key);
  // The caption is a separate widget, so the entry needs its label as an accessible name of its
  // own.
  entry->get_accessible()->set_name(label);
  column.pack_start(*caption, Gtk::PACK_SHRINK);
  column.pack_start(*entry, Gtk::PACK_SHRINK);
  return entry;
}

// Parameters are taken by value because the coroutine goes on after its caller has returned, when
// references to the caller's locals would dangle. The shared pointer keeps edits alive while the
// dialog is open.
Task<void> editLinkInDialog(MarkdownPreviewEditViews views, std::shared_ptr<MarkdownPreviewEdits> edits,
                            MarkdownLinkSpan span, std::string label, std::string destination) {
  auto* overlay = overlayAbove(views.inside);
  if (overlay == nullptr) co_return;
  const auto texts = views.l10n.l10n();
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  auto* labelField = linkField(*column, std::string(texts->markdownLinkLabel()), label, "markdown-link-label");
  auto* spacer = Gtk::make_managed<Gtk::Box>();
  spacer->set_size_request(-1, 6);
  column->pack_start(*spacer, Gtk::PACK_SHRINK);
  auto* destinationField = linkField(*column, std::string(texts->markdownLinkDestination()), destination,
                                     "markdown-link-destination");
  // The entries go with the route; their texts are read as it closes.
  auto newLabel = std::make_shared<std::string>(label);
  // Both strings start with the present values, so a field the user leaves alone is saved
  // unchanged.
  auto newDestination = std::make_shared<std::string>(destination);
  // Copies the text at each change, so the value read after the dialog closes does not depend on
  // the entry still existing.
  labelField->signal_changed().connect([labelField, newLabel] { *newLabel = labelField->get_text(); });
  destinationField->signal_changed().connect(
      [destinationField, newDestination] { *newDestination = destinationField->get_text(); });
  OverlayOptions options;
  options.asDialog = true;
  options.title = std::string(texts->markdownLinkEdit());
  options.content = column;
  options.actions = UnifiedOverlay::confirmActions(*texts, views.theme, std::string(texts->markdownEditDone()));
  options.actionsAlignment = ActionsAlignment::end;
  const auto closed = co_await overlay->show(std::move(options));
  // Cancelling or dismissing leaves the link as it was.
  if (closed != overlayConfirmed) co_return;
  co_await edits->editLink(span, *newLabel, *newDestination);
}

// The block in an editor over the overlay; a refused save keeps it open
// with the user's text for another try.
void editBlockInOverlay(const MarkdownPreviewEditViews& views, const std::shared_ptr<MarkdownPreviewEdits>& edits,
                        MarkdownBlockSpan block) {
  auto* overlay = overlayAbove(views.inside);
  if (overlay == nullptr) return;
  const auto texts = views.l10n.l10n();
  // A shared slot for the field's address, since the callbacks below are made before the field is.
  // It is null until then and again once the field has gone, so each callback checks it.
  auto field = std::make_shared<MarkdownBlockEditField*>(nullptr);
  // Blocks a second submit while a save is under way.
  auto busy = std::make_shared<bool>(false);
  const std::string raw = fromUtf16(block.raw);
  MarkdownBlockEditField::Options options;
  options.text = raw;
  options.caret = raw.size();
  options.onCancel = [field] {
    if (*field != nullptr) UnifiedOverlay::closeRouteOf(**field, std::nullopt);
  };
  // An open editor does not keep edits alive; once they have gone, submitting does nothing.
  const std::weak_ptr<MarkdownPreviewEdits> weakEdits = edits;
  options.onSubmit = [field, busy, weakEdits, index = block.index, raw] {
    const auto edits = weakEdits.lock();
    if (*busy || *field == nullptr || !edits) return;
    *busy = true;
    (*field)->setSaving(true);
    // index and raw describe the block as it was when the editor opened, and travel with the new
    // text.
    auto written = edits->editBlock(MarkdownBlockEdit{index, raw, (*field)->text()});
    written.onCompleteWith([field, busy](const Future<bool>& done) {
      *busy = false;
      // The save may finish after the dialog was closed, and then there is no field left to
      // update.
      if (*field == nullptr) return;
      if (!done.hasError() && done.value()) {
        UnifiedOverlay::closeRouteOf(**field, std::string("saved"));
      } else {
        (*field)->setSaving(false);
      }
    });
  };
  auto* shown = Gtk::make_managed<MarkdownBlockEditField>(*texts, std::move(options));
  *field = shown;
  // Clears the slot as soon as the field leaves the screen, before a late save could reach it.
  shown->signal_unrealize().connect([field] { *field = nullptr; });
  OverlayOptions route;
  route.asDialog = true;
  route.title = std::string(texts->markdownEditBlock());
  route.content = shown;
  route.expandContent = true;
  // Clears it also when the route ends.
  overlay->show(std::move(route)).onCompleteWith([field](const auto&) { *field = nullptr; });
}

// Everything arrives by value, as the coroutine outlives openMarkdownBlockPicker.
Task<void> runBlockPicker(MarkdownPreviewEditViews views, std::shared_ptr<MarkdownPreviewEdits> edits,
                          std::u16string source, std::vector<MarkdownBlockSpan> blocks) {
  auto* overlay = overlayAbove(views.inside);
  if (overlay == nullptr) co_return;
  FrameContext context{views.container, views.l10n, views.theme, *overlay, [] { return true; }};
  const std::weak_ptr<MarkdownPreviewEdits> weak = edits;
  MarkdownBlockPickerActions actions;
  // Each action keeps its own copy of blocks, so the indexes it gets refer to the list scanned
  // when the picker opened.
  actions.onDelete = [weak, blocks](int index) {
    const auto edits = weak.lock();
    return edits ? edits->deleteBlock(blocks, index) : Future<bool>::fromValue(false);
  };
  actions.onMove = [weak, blocks](int index, int step) {
    const auto edits = weak.lock();
    return edits ? edits->moveBlock(blocks, index, step) : Future<bool>::fromValue(false);
  };
  // The picker reads its own context only before it waits.
  auto picking = showMarkdownBlockPicker(context, std::move(source), std::move(actions)).start();
  // The picker task is already started above, so its part that reads context has run before this
  // wait.
  const auto picked = co_await picking;
  // The preview may have been detached while the picker was open, so this is checked again after
  // the wait.
  if (!picked || !edits->attached()) co_return;
  for (const auto& block : blocks) {
    // The picked number is matched with block.index and is not used as a position in the list.
    // Without a match nothing opens.
    if (block.index == *picked) {
      editBlockInOverlay(views, edits, block);
      break;
    }
  }
}

}  // namespace

void bindMarkdownPreviewEditViews(MarkdownPreviewEditHost& host, const MarkdownPreviewEditViews& views,
                                  SnackBarSlot& snackBars) {
  // Only the address of snackBars is kept, so the slot must outlive the host's notice callback.
  // Texts are looked up when a notice comes.
  host.notice = [l10n = views.l10n, slot = &snackBars](MarkdownEditNotice notice) {
    const auto texts = l10n.l10n();
    switch (notice) {
      case MarkdownEditNotice::editFailed:
        AppSnackBars::showWarning(*slot, std::string(texts->markdownEditFailed()));
        break;
      case MarkdownEditNotice::fileChanged:
        AppSnackBars::showWarning(*slot, std::string(texts->commonFileChangedHost()));
        break;
      case MarkdownEditNotice::saveFailed:
        AppSnackBars::showError(*slot, std::string(texts->editorSaveFailed()));
        break;
    }
  };
  // Keeps the widget's address but copies of l10n and theme, so views itself may go while the
  // widget must stay.
  host.confirmDelete = [inside = &views.inside, l10n = views.l10n, theme = views.theme](MarkdownDeleteKind kind,
                                                                                        std::string description) {
    return confirmDelete(*inside, l10n, theme, kind, std::move(description));
  };
}

// Sets callbacks in three steps: task toggles for any preview value, cell and block edits only for
// a page, and table structure, links and image ratios only when the structure is editable too.
// Callbacks of a step not reached are left as they were in inputs.
void applyMarkdownPreviewEdits(ChatMarkdownInputs& inputs, const std::shared_ptr<MarkdownPreviewEdits>& edits,
                               const ProgressivePreview* value, bool page, MarkdownPreviewEditViews views) {
  if (!edits || value == nullptr) return;
  // inputs may be kept by the rendered body, so its callbacks must not extend the life of edits.
  const std::weak_ptr<MarkdownPreviewEdits> weak = edits;
  auto facts = markdownSourceFactsOf(*value);
  inputs.onToggleTask = [weak](int task, bool checked) {
    const auto edits = weak.lock();
    return edits ? edits->toggleTask(task, checked) : Future<bool>::fromValue(false);
  };
  inputs.sourceTaskCount = facts.taskCount;
  if (!page) return;
  inputs.onEditCell = [weak](MarkdownCellEdit edit) {
    const auto edits = weak.lock();
    return edits ? edits->editTableCell(std::move(edit)) : Future<bool>::fromValue(false);
  };
  // Moved out of facts, as the block list is below; each part is used just once.
  inputs.sourceTableDims = std::move(facts.tableDims);
  inputs.onEditBlock = [weak](MarkdownBlockEdit edit) {
    const auto edits = weak.lock();
    return edits ? edits->editBlock(std::move(edit)) : Future<bool>::fromValue(false);
  };
  inputs.sourceBlocks = std::move(facts.blocks);
  // The remaining callbacks are set only past this check.
  if (!markdownStructureEditable(*value)) return;
  inputs.tableStructureFor = [weak](int table) -> std::shared_ptr<const TableStructureCallbacks> {
    const auto edits = weak.lock();
    return edits ? edits->tableStructureFor(table) : nullptr;
  };
  inputs.resolveLinkSpan = [weak](const MarkdownNode& link) {
    const auto edits = weak.lock();
    // The span is found at once; the future is already complete and only fits the callback's type.
    return Future<std::optional<MarkdownLinkSpan>>::fromValue(edits ? edits->resolveLinkSpan(link) : std::nullopt);
  };
  inputs.onLinkAction = [weak, views](MarkdownLinkAction action, const MarkdownNode& link,
                                      const std::optional<MarkdownLinkSpan>& span) {
    const auto edits = weak.lock();
    // Without a resolved span there is no place in the source to change.
    if (!edits || !span) return;
    if (action == MarkdownLinkAction::remove) {
      edits->removeLink(*span);
    } else if (action == MarkdownLinkAction::edit) {
      const std::string* href = link.attribute("href");
      std::string label = link.textContent();
      // A link can render without any text; its label is then read from the source, or left empty
      // if that gives none.
      if (label.empty()) label = edits->linkLabel(*span).value_or(std::string());
      // Starts the dialog without waiting. The coroutine has its own copies, so link and span may
      // go afterwards.
      editLinkInDialog(views, edits, *span, std::move(label), href ? *href : std::string()).start();
    }
  };
  inputs.onImageRatio = [weak](int image, double ratio) {
    if (const auto edits = weak.lock()) edits->setImageRatio(image, ratio);
  };
}

void openMarkdownBlockPicker(const MarkdownPreviewEditViews& views, const std::shared_ptr<MarkdownPreviewEdits>& edits) {
  if (!edits) return;
  const auto value = edits->current();
  const auto source = value ? patchableMarkdownSourceOf(*value) : std::nullopt;
  // Blocks can be picked only from a source that can be patched.
  if (!source) return;
  std::vector<MarkdownBlockSpan> blocks;
  try {
    blocks = scanMarkdownBlocks(source->text);
  } catch (...) {
    // A failed scan is logged and opens no picker; the exception does not reach the caller.
    logFailure("markdown", "block scan", std::current_exception());
    return;
  }
  if (blocks.empty() || !edits->attached()) return;
  // The text and the blocks come from the same scan, so the picker's indexes match the source it
  // shows.
  runBlockPicker(views, edits, source->text, std::move(blocks)).start();
}

}  // namespace vessa::ui
