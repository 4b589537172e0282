#include "state/markdown_editor/markdown_collab_binding.h"

#include <algorithm>
#include <utility>

#include "core/async/event_loop.h"
#include "core/text/utf16.h"
#include "domain/vessa_crdt/collab_text.h"
#include "state/markdown_editor/markdown_source_model.h"

namespace vessa {
namespace {

using Offset = long long;

Offset lengthOf(const std::u16string& text) { return static_cast<Offset>(text.size()); }

// As shiftOffset, except that text put in right at the offset goes before
// it: where the characters a deletion starts at went.
Offset shiftPastInsertions(Offset at, std::span<const RemoteTextEdit> edits) {
  for (const auto& edit : edits) {
    const Offset start = static_cast<Offset>(edit.start);
    const Offset deleted = static_cast<Offset>(edit.deleted);
    const Offset inserted = lengthOf(edit.inserted);
    if (start > at) continue;
    if (start == at && deleted == 0) {
      at += inserted;
    } else if (at < start + deleted) {
      at = start + inserted;
    } else {
      at += inserted - deleted;
    }
  }
  return std::max<Offset>(at, 0);
}

// `remote`, made on the same text as `local`, moved onto that text with
// `local` applied, in the order shiftLocalEdit gives the two.
RemoteTextEdit rebaseRemote(const RemoteTextEdit& remote, const RemoteTextEdit& local) {
  const Offset from = static_cast<Offset>(local.start);
  const Offset to = from + static_cast<Offset>(local.deleted);
  const Offset growth = lengthOf(local.inserted) - static_cast<Offset>(local.deleted);
  const Offset start = static_cast<Offset>(remote.start);
  const Offset end = start + static_cast<Offset>(remote.deleted);
  Offset newStart = 0;
  if (start < from || (start == from && local.deleted > 0)) {
    newStart = start;
  } else if (start >= to) {
    newStart = start + growth;
  } else {
    newStart = from + lengthOf(local.inserted);
  }
  Offset newEnd = 0;
  if (end <= from) {
    newEnd = end;
  } else if (end >= to) {
    newEnd = end + growth;
  } else {
    newEnd = from;
  }
  return RemoteTextEdit{.start = static_cast<std::size_t>(std::max<Offset>(newStart, 0)),
                        .deleted = static_cast<std::size_t>(std::max<Offset>(newEnd - newStart, 0)),
                        .inserted = remote.inserted};
}

std::u16string applied(std::u16string text, std::span<const RemoteTextEdit> edits) {
  for (const auto& edit : edits) {
    const std::size_t start = std::min(edit.start, text.size());
    text.replace(start, std::min(edit.deleted, text.size() - start), edit.inserted);
  }
  return text;
}

}  // namespace

std::size_t shiftOffset(std::size_t offset, std::span<const RemoteTextEdit> edits) {
  Offset at = static_cast<Offset>(offset);
  for (const auto& edit : edits) {
    const Offset start = static_cast<Offset>(edit.start);
    const Offset deleted = static_cast<Offset>(edit.deleted);
    if (start >= at) continue;
    if (at < start + deleted) {
      at = start + lengthOf(edit.inserted);
    } else {
      at += lengthOf(edit.inserted) - deleted;
    }
  }
  return static_cast<std::size_t>(std::max<Offset>(at, 0));
}

RemoteTextEdit shiftLocalEdit(RemoteTextEdit local, std::span<const RemoteTextEdit> remote) {
  const std::size_t end = shiftOffset(local.start + local.deleted, remote);
  // An insertion stays before text put in at its place; a deletion follows
  // its characters past it.
  const std::size_t start = local.deleted == 0
                                ? end
                                : static_cast<std::size_t>(shiftPastInsertions(static_cast<Offset>(local.start), remote));
  local.start = start;
  local.deleted = end > start ? end - start : 0;
  return local;
}

std::size_t reconciledOffset(std::size_t current, std::optional<ResolvedAnchor> anchor,
                             std::span<const RemoteTextEdit> edits, std::size_t length) {
  Offset next = 0;
  if (anchor) {
    next = static_cast<Offset>(current) + static_cast<Offset>(anchor->now) - static_cast<Offset>(anchor->takenAt);
  } else {
    next = static_cast<Offset>(shiftOffset(current, edits));
  }
  return static_cast<std::size_t>(std::clamp<Offset>(next, 0, static_cast<Offset>(length)));
}

MarkdownCollabBinding::MarkdownCollabBinding(MarkdownSourceEditorState& editor) : editor_(editor) {}

MarkdownCollabBinding::~MarkdownCollabBinding() {
  weak_.invalidate();
  remoteEditsSub_.cancel();
  stateSub_.cancel();
  historySub_.cancel();
  peersSub_.cancel();
}

void MarkdownCollabBinding::setField(MarkdownCollabField* field) {
  if (field == field_) return;
  if (collab_) detachCollab();
  field_ = field;
}

void MarkdownCollabBinding::syncCollab(std::shared_ptr<MarkdownCollabSession> collab) {
  if (collab == collab_) return;
  if (!collab) {
    detachCollab();
    return;
  }
  // While the file loads nothing happens; the end of loading asks again.
  if (field_ == nullptr || !editor_.loaded()) return;
  // The host never swaps sessions directly; should it, the old one goes first.
  if (collab_) detachCollab();
  attachCollab(std::move(collab));
}

void MarkdownCollabBinding::attachCollab(std::shared_ptr<MarkdownCollabSession> session) {
  collab_ = std::move(session);
  editor_.attachCollab(collab_, collab_->connectionState());
  shadowText_ = collab_->textUtf16();
  pendingRemote_.clear();
  anchors_.reset();
  const std::u16string fieldText = field_->text();
  const std::u16string savedText = toUtf16(editor_.savedText());
  if (fieldText != savedText) {
    // Typed before the session came: the typing lands among the characters
    // it was made between, whatever the peers changed meanwhile.
    if (const auto typed = computeMinimalEdit(savedText, fieldText)) {
      std::vector<RemoteTextEdit> sinceLoad;
      if (auto remote = computeMinimalEdit(savedText, shadowText_)) sinceLoad.push_back(std::move(*remote));
      const RemoteTextEdit edit = shiftLocalEdit(*typed, sinceLoad);
      collab_->applyLocalEdit(edit.start, edit.deleted, edit.inserted);
      shadowText_ = collab_->textUtf16();
    }
  }
  const auto weak = weak_.weakRef();
  remoteEditsSub_ = collab_->remoteEdits().listen([weak](const std::vector<RemoteTextEdit>& edits) {
    if (auto* self = weak.get()) self->onRemoteEdits(edits);
  });
  stateSub_ = collab_->connectionStates().listen([weak](const MarkdownCollabConnectionState& state) {
    if (auto* self = weak.get()) self->onCollabState(state);
  });
  peersSub_ = collab_->peers().listen([weak](const std::vector<RemotePeer>& peers) {
    auto* self = weak.get();
    if (self == nullptr || self->field_ == nullptr) return;
    self->peers_ = peers;
    self->redraw();
  });
  historySub_ = collab_->historyChanges().listen([weak](const std::monostate&) {
    if (auto* self = weak.get()) self->redraw();
  });
  // The field takes the document's text; its selection moves past what the
  // document holds beyond it.
  std::vector<RemoteTextEdit> toDocument;
  if (auto edit = computeMinimalEdit(field_->text(), shadowText_)) toDocument.push_back(std::move(*edit));
  reconcileFromSession(std::move(toDocument));
  // Undo and redo follow the document's history from now on.
  redraw();
  if (editor_.collabState() == MarkdownCollabConnectionState::degraded) announceDegraded();
}

void MarkdownCollabBinding::detachCollab() {
  remoteEditsSub_.cancel();
  stateSub_.cancel();
  historySub_.cancel();
  peersSub_.cancel();
  const bool wasAttached = collab_ != nullptr;
  collab_.reset();
  peers_.clear();
  pendingRemote_.clear();
  anchors_.reset();
  if (!wasAttached) return;
  editor_.detachCollab();
  redraw();
}

void MarkdownCollabBinding::pushLocal() {
  if (!collab_ || field_ == nullptr || applyingRemote_) return;
  std::u16string text = field_->text();
  if (text == shadowText_) return;
  const auto edit = computeMinimalEdit(shadowText_, text);
  if (!edit) return;
  if (pendingRemote_.empty()) {
    collab_->applyLocalEdit(edit->start, edit->deleted, edit->inserted);
  } else {
    // The document already holds the edits the field waits for: the edit
    // moves through them, and they move past it, so that with them applied
    // the new shadow text is again the document's text.
    RemoteTextEdit local = *edit;
    std::vector<RemoteTextEdit> rebased;
    rebased.reserve(pendingRemote_.size());
    for (const auto& remote : pendingRemote_) {
      rebased.push_back(rebaseRemote(remote, local));
      local = shiftLocalEdit(local, std::span(&remote, 1));
    }
    collab_->applyLocalEdit(local.start, local.deleted, local.inserted);
    const std::u16string& document = collab_->textUtf16();
    // Edits that overlap leave no exact pair; one edit to the document's
    // text keeps the two in step then.
    if (applied(text, rebased) != document) {
      rebased.clear();
      if (auto whole = computeMinimalEdit(text, document)) rebased.push_back(std::move(*whole));
    }
    pendingRemote_ = std::move(rebased);
    // Anchors taken before the typing would count it twice.
    anchors_.reset();
  }
  shadowText_ = std::move(text);
  captureAnchors();
}

void MarkdownCollabBinding::onRemoteEdits(const std::vector<RemoteTextEdit>& edits) {
  if (!collab_ || edits.empty()) return;
  pendingRemote_.insert(pendingRemote_.end(), edits.begin(), edits.end());
  drainRemote();
}

void MarkdownCollabBinding::drainRemote() {
  drainScheduled_ = false;
  if (field_ == nullptr || !collab_ || pendingRemote_.empty()) return;
  // Writing the field now would break the input method's composition.
  if (field_->composing()) return;
  std::vector<RemoteTextEdit> edits = std::move(pendingRemote_);
  pendingRemote_.clear();
  reconcileFromSession(std::move(edits));
}

void MarkdownCollabBinding::onControllerChanged() {
  if (!collab_ || field_ == nullptr || applyingRemote_) return;
  captureAnchors();
  reportCursor();
  if (!pendingRemote_.empty() && !drainScheduled_ && !field_->composing()) {
    drainScheduled_ = true;
    EventLoop::current().postMicrotask([weak = weak_.weakRef()] {
      if (auto* self = weak.get()) self->drainRemote();
    });
  }
}

std::size_t MarkdownCollabBinding::documentOffsetOf(long fieldOffset) const {
  return shiftOffset(static_cast<std::size_t>(std::max(fieldOffset, 0L)), pendingRemote_);
}

void MarkdownCollabBinding::captureAnchors() {
  if (!collab_ || field_ == nullptr) {
    anchors_.reset();
    return;
  }
  const MarkdownFieldSelection selection = field_->selection();
  const bool agrees = selection.valid() && field_->text() == shadowText_;
  if (!pendingRemote_.empty()) {
    // Anchors from before the queued edits still describe the characters
    // the selection is on, as long as it has not moved since.
    if (anchors_ && anchors_->baseOffset == selection.base && anchors_->extentOffset == selection.extent) return;
    if (!agrees) return;
    anchors_ = Anchors{.base = collab_->stickyAt(documentOffsetOf(selection.base)),
                       .baseOffset = selection.base,
                       .extent = collab_->stickyAt(documentOffsetOf(selection.extent)),
                       .extentOffset = selection.extent};
    return;
  }
  if (!agrees) {
    anchors_.reset();
    return;
  }
  anchors_ = Anchors{.base = collab_->stickyAt(static_cast<std::size_t>(selection.base)),
                     .baseOffset = selection.base,
                     .extent = collab_->stickyAt(static_cast<std::size_t>(selection.extent)),
                     .extentOffset = selection.extent};
}

void MarkdownCollabBinding::reconcileFromSession(std::vector<RemoteTextEdit> edits) {
  if (!collab_ || field_ == nullptr) return;
  // The field takes the whole document: nothing is left waiting.
  pendingRemote_.clear();
  const std::u16string text = collab_->textUtf16();
  const std::u16string fieldText = field_->text();
  if (text == fieldText) {
    shadowText_ = text;
    captureAnchors();
    return;
  }
  MarkdownFieldSelection selection = field_->selection();
  if (selection.valid()) {
    const auto moved = [&](long current, const Bytes* sticky, long takenAt) {
      std::optional<ResolvedAnchor> anchor;
      if (sticky != nullptr) {
        if (const auto now = collab_->resolveSticky(*sticky))
          anchor = ResolvedAnchor{.takenAt = static_cast<std::size_t>(takenAt), .now = *now};
      }
      return static_cast<long>(reconciledOffset(static_cast<std::size_t>(current), anchor, edits, text.size()));
    };
    const Anchors* anchors = anchors_ ? &*anchors_ : nullptr;
    selection = MarkdownFieldSelection{
        moved(selection.base, anchors ? &anchors->base : nullptr, anchors ? anchors->baseOffset : 0),
        moved(selection.extent, anchors ? &anchors->extent : nullptr, anchors ? anchors->extentOffset : 0)};
  }
  applyingRemote_ = true;
  field_->setValue(text, selection);
  applyingRemote_ = false;
  shadowText_ = text;
  captureAnchors();
  redraw();
}

void MarkdownCollabBinding::reportCursor() {
  if (!collab_ || field_ == nullptr) return;
  const MarkdownFieldSelection selection = field_->selection();
  if (!selection.valid()) return;
  collab_->setLocalCursor(documentOffsetOf(selection.base), documentOffsetOf(selection.extent));
}

void MarkdownCollabBinding::collabUndo() { collabHistory(true); }
void MarkdownCollabBinding::collabRedo() { collabHistory(false); }

void MarkdownCollabBinding::collabHistory(bool undo) {
  if (!collab_ || field_ == nullptr) return;
  const std::vector<RemoteTextEdit> result = undo ? collab_->undo() : collab_->redo();
  if (!result.empty()) {
    // The change is made on the document, past the edits the field waits
    // for; the field takes them all at once.
    std::vector<RemoteTextEdit> edits = std::move(pendingRemote_);
    edits.insert(edits.end(), result.begin(), result.end());
    reconcileFromSession(std::move(edits));
  }
  if (field_ != nullptr && !field_->hasFocus()) field_->requestFocus();
}

bool MarkdownCollabBinding::canUndo() const { return collab_ && collab_->canUndo(); }
bool MarkdownCollabBinding::canRedo() const { return collab_ && collab_->canRedo(); }

void MarkdownCollabBinding::onCollabState(MarkdownCollabConnectionState state) {
  if (!collab_ || field_ == nullptr) return;
  editor_.setCollabState(state);
  redraw();
  if (state == MarkdownCollabConnectionState::degraded) announceDegraded();
}

void MarkdownCollabBinding::announceDegraded() {
  if (degradedAnnounced_) return;
  degradedAnnounced_ = true;
  editor_.collabConflict();
}

void MarkdownCollabBinding::redraw() {
  if (field_ != nullptr) field_->redraw();
}

}  // namespace vessa
