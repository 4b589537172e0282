#pragma once

// Keeps the source editor's text field and a live-editing session's shared
// document in step. Each local change becomes one replacement on the
// document; each remote change is written into the field with the user's
// selection kept on its characters, and never while an input method is
// composing. The toolbar's undo and redo go through the document's history.
// The view hands in its field, so this runs without GTK. Offsets count
// UTF-16 units. Main loop only.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/stream.h"
#include "core/memory/weak_ref.h"
#include "state/markdown_editor/markdown_collab.h"

namespace vessa {

class MarkdownSourceEditorState;

// The field's selection: where it started (base) and where it ends now
// (extent), in either order; -1 each for none.
struct MarkdownFieldSelection {
  long base = -1;
  long extent = -1;

  bool valid() const { return base >= 0 && extent >= 0; }
  bool operator==(const MarkdownFieldSelection&) const = default;
};

// What the binding reads and writes of the editor's text field.
class MarkdownCollabField {
 public:
  virtual ~MarkdownCollabField() = default;
  virtual std::u16string text() const = 0;
  virtual MarkdownFieldSelection selection() const = 0;
  // An input method composition is in progress, even one showing nothing yet.
  virtual bool composing() const = 0;
  // Takes `text` and `selection` (none: wherever the field leaves it) as no
  // change of the user's, ending any composition.
  virtual void setValue(std::u16string_view text, MarkdownFieldSelection selection) = 0;
  virtual bool hasFocus() const = 0;
  virtual void requestFocus() = 0;
  // What the editor shows of the session changed: peers, history, state.
  virtual void redraw() = 0;
};

// `offset` moved through `edits`, applied in order. An edit that starts at
// the offset leaves it before the new text; one whose deleted range holds
// it moves it to the end of what replaced that range.
std::size_t shiftOffset(std::size_t offset, std::span<const RemoteTextEdit> edits);

// `local`, made on a text, moved onto that text with `remote` applied: it
// keeps its place among the characters it touched, before any text the
// remote edits put at its start.
RemoteTextEdit shiftLocalEdit(RemoteTextEdit local, std::span<const RemoteTextEdit> remote);

// A sticky anchor of one selection end: the field's offset when it was
// taken, and where the document resolves it now.
struct ResolvedAnchor {
  std::size_t takenAt = 0;
  std::size_t now = 0;
};

// Where one end of the selection goes when the field takes the document's
// text of `length` units: as far as its anchor moved, when it has one that
// resolves; else shifted through `edits`. Never outside the new text.
std::size_t reconciledOffset(std::size_t current, std::optional<ResolvedAnchor> anchor,
                             std::span<const RemoteTextEdit> edits, std::size_t length);

class MarkdownCollabBinding {
 public:
  explicit MarkdownCollabBinding(MarkdownSourceEditorState& editor);
  ~MarkdownCollabBinding();
  MarkdownCollabBinding(const MarkdownCollabBinding&) = delete;
  MarkdownCollabBinding& operator=(const MarkdownCollabBinding&) = delete;

  // The loaded text field, or none while the text is not shown. Without a
  // field no session stays attached.
  void setField(MarkdownCollabField* field);
  // After loading and whenever the host passes another session (or none):
  // attaches it once the text is loaded, detaches for none.
  void syncCollab(std::shared_ptr<MarkdownCollabSession> collab);

  // The field's text changed by the user or a tool.
  void pushLocal();
  // Any change of the field's text, selection or composition.
  void onControllerChanged();
  // The toolbar's undo and redo while attached.
  void collabUndo();
  void collabRedo();

  bool attached() const { return collab_ != nullptr; }
  const std::shared_ptr<MarkdownCollabSession>& session() const { return collab_; }
  // True only while the binding itself writes the document's text into the
  // field; the field's change handling ignores changes made meanwhile.
  bool applyingRemote() const { return applyingRemote_; }
  const std::vector<RemotePeer>& peers() const { return peers_; }
  bool canUndo() const;
  bool canRedo() const;
  // Remote edits the document holds and the field does not yet.
  const std::vector<RemoteTextEdit>& pendingRemote() const { return pendingRemote_; }

 private:
  struct Anchors {
    Bytes base;
    long baseOffset = 0;
    Bytes extent;
    long extentOffset = 0;
  };

  void attachCollab(std::shared_ptr<MarkdownCollabSession> session);
  void detachCollab();
  void onRemoteEdits(const std::vector<RemoteTextEdit>& edits);
  void drainRemote();
  void captureAnchors();
  void reconcileFromSession(std::vector<RemoteTextEdit> edits);
  void reportCursor();
  void collabHistory(bool undo);
  void onCollabState(MarkdownCollabConnectionState state);
  void announceDegraded();
  // The field's offset on the document's text, through the edits it waits for.
  std::size_t documentOffsetOf(long fieldOffset) const;
  void redraw();

  MarkdownSourceEditorState& editor_;
  MarkdownCollabField* field_ = nullptr;
  std::shared_ptr<MarkdownCollabSession> collab_;
  StreamSubscription remoteEditsSub_;
  StreamSubscription stateSub_;
  StreamSubscription historySub_;
  StreamSubscription peersSub_;
  std::vector<RemotePeer> peers_;
  // The text the document is known to hold as far as this field pushed or
  // read it; with `pendingRemote_` applied it is the document's text.
  std::u16string shadowText_;
  std::vector<RemoteTextEdit> pendingRemote_;
  bool drainScheduled_ = false;
  bool applyingRemote_ = false;
  std::optional<Anchors> anchors_;
  bool degradedAnnounced_ = false;
  WeakRefFactory<MarkdownCollabBinding> weak_{this};
};

}  // namespace vessa
