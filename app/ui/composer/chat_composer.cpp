/*
 * Lays out an open session's prompt entry and wires it to ChatComposerController. Edits and caret
 * moves in the text buffer go to the controller, and its `changed` hook comes back through
 * refresh(), which updates the input box and the completion list. The box, the draft conflict hint
 * and the attachment strip are built together by buildInput(), at construction and again when the
 * session id changes. They take their keys and paths from the controller, so it must exist and
 * hold the new inputs before they are built.
 */
#include "ui/composer/chat_composer.h"

#include "state/agent_control/bridge_takeover.h"
#include "state/frame/razu_pointer_exclusion.h"
#include "ui/composer/agent_composer.h"
#include "ui/composer/attachments/composer_attachment_strip.h"
#include "ui/composer/completion/composer_completion_overlay.h"
#include "ui/composer/composer_draft_conflict_hint.h"
#include "ui/composer/pinned_paths_row.h"
#include "ui/kit/frame_end.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/kit/pointer_id.h"

namespace vessa::ui {

namespace {

// Holds the dialog's context and catalogue itself, so a composer closed
// while it asks leaves nothing dangling.
Task<std::optional<bool>> askTakeover(std::shared_ptr<UnifiedOverlayContext> dialogs,
                                      std::shared_ptr<const AppLocalizations> texts, std::vector<long long> pids) {
  co_return co_await confirmBridgeDialog(*dialogs, *texts, std::move(pids));
}

}  // namespace

// Two members are built from earlier ones, texts_ from l10n_ and field_ from buffer_, so the order
// in which the class declares them matters. The body creates the controller before it connects the
// buffer's signals and before buildInput(), as both use it.
ChatComposer::ChatComposer(ProviderContainer& container, UnifiedOverlay& overlay, std::function<AppTheme()> theme,
                           L10nContext l10n, ChatComposerInputs inputs, ChatComposerViewOptions options)
    : container_(container),
      overlay_(overlay),
      theme_(std::move(theme)),
      l10n_(std::move(l10n)),
      texts_(l10n_.l10n()),
      options_(std::move(options)),
      buffer_(Gtk::TextBuffer::create()),
      field_(buffer_),
      sessionId_(inputs.session.id) {
  set_visible_window(false);
  column_.set_margin_top(8);
  column_.pack_start(completionSlot_, Gtk::PACK_SHRINK);
  column_.pack_start(hintSlot_, Gtk::PACK_SHRINK);
  column_.pack_start(inputSlot_, Gtk::PACK_SHRINK);
  add(column_);

  auto dialogs = std::make_shared<UnifiedOverlayContext>(overlay);
  dialogs_ = dialogs;
  ChatComposerHooks hooks;
  hooks.afterFrame = afterFramesOf(weak_.weakRef());
  // May fire before the box is built or while it is being replaced; refresh() then returns at once
  // because input_ is null.
  hooks.changed = [this] { refresh(); };
  hooks.focusRequested = [this] { focusRequests_.bump(); };
  hooks.confirmBridge = [dialogs, texts = texts_](std::vector<long long> pids) {
    return askTakeover(dialogs, texts, std::move(pids));
  };
  controller_ = std::make_unique<ChatComposerController>(container_, texts_, std::move(inputs), field_, std::move(hooks));

  // Connected once the controller exists, since both buffer handlers dereference it. The
  // destructor disconnects them before it resets the controller.
  textChanged_ = buffer_->signal_changed().connect([this] { controller_->textChanged(); });
  // A caret moved onto or off a word changes what completes.
  caretMoved_ = buffer_->signal_mark_set().connect(
      [this](const Gtk::TextIter&, const Glib::RefPtr<Gtk::TextMark>& mark) {
        // GTK emits this signal for other marks too, the selection's far end among them. The
        // insert mark is the caret, so the rest are ignored.
        if (mark == buffer_->get_insert()) controller_->textChanged();
      });

  // Every press on the composer is its own: the frame's pane gestures leave it.
  auto claim = Gtk::GestureMultiPress::create(*this);
  claim->set_propagation_phase(Gtk::PHASE_CAPTURE);
  // The handler holds a plain pointer to the gesture: a RefPtr stored in the gesture's own signal
  // would be a reference cycle and keep it alive for good. The GTK event sequence itself is not
  // claimed, so the press still reaches the field and the buttons.
  claim->signal_pressed().connect([this, gesture = claim.operator->()](int, double, double) {
    if (const auto* event = gesture->get_last_event(gesture->get_current_sequence())) {
      container_.read(razuPointerExclusionProvider)->claim(pointerIdOf(event));
    }
  });
  // A GTK 3 widget does not own the gestures attached to it; without this reference the gesture
  // would end with the constructor.
  pressClaim_ = claim;

  buildInput();
  show_all();
  refresh();
}

// Callbacks are cut off before the objects they reach are destroyed: weak references first, then
// the buffer's signals, which could still fire if someone else holds the buffer. The dialog
// context may be shared with a takeover question that is still waiting, so it is unmounted
// explicitly instead of relying on its last reference going away.
ChatComposer::~ChatComposer() {
  weak_.invalidate();
  textChanged_.disconnect();
  caretMoved_.disconnect();
  dialogs_->unmount();
  // The views go before the state they read.
  completion_.reset();
  input_.reset();
  controller_.reset();
}

void ChatComposer::setInputs(ChatComposerInputs inputs) {
  // Compared before sessionId_ is overwritten, and the id is read before `inputs` is moved from.
  const bool otherSession = inputs.session.id != sessionId_;
  sessionId_ = inputs.session.id;
  // The controller comes first because buildInput() reads the draft key, host and project path
  // back from it. Going from session "a" to "b" in the other order would build the new box over
  // the keys of "a".
  controller_->setInputs(std::move(inputs));
  // A fresh box per session, so nothing of the old one's state carries over.
  if (otherSession) buildInput();
  refresh();
}

// Serves the first build and later replacements alike. The old widgets leave their slots before
// they are destroyed. The text buffer is not replaced: the new box gets the same buffer_, so
// field_ and the signal connections stay valid.
void ChatComposer::buildInput() {
  if (input_) inputSlot_.remove(*input_);
  input_.reset();
  if (conflictHint_) hintSlot_.remove(*conflictHint_);
  conflictHint_ = std::make_unique<ComposerDraftConflictHint>(container_, controller_->keys().draftKey, l10n_, theme_);
  hintSlot_.pack_start(*conflictHint_, Gtk::PACK_SHRINK);

  const auto& inputs = controller_->inputs();
  AgentComposerOptions options;
  options.hostId = inputs.hostId;
  options.projectPath = inputs.projectPath;
  options.controller = buffer_;
  options.attachments = &controller_->attachments();
  options.hintText = controller_->hint();
  options.busy = controller_->busy();
  options.onSend = [this] { controller_->send(); };
  options.fieldKey = "chat-composer-field";
  options.sendButtonKey = "chat-composer-send";
  options.onEscape = [this] { controller_->sendKeys({"Escape"}); };
  options.contextBuilder = options_.contextBuilder;
  options.focusRequests = &focusRequests_;
  options.dismissRequests = &dismissRequests_;
  options.onEditingLease = [this](ComposerEditingLease lease) {
    controller_->updateEditingLease(lease.composing, lease.hasFocus);
  };
  options.allowEmptySend = false;
  options.previewOwner = controller_->keys().previewOwner;
  if (options_.pinnedPathsRow) options.pinnedPathsRow = options_.pinnedPathsRow();
  // The callback may be set and still answer null, so the folders button depends on the row
  // itself.
  if (options.pinnedPathsRow) {
    options.foldersButton = Gtk::make_managed<ComposerFoldersButton>(container_, theme_, l10n_);
  }
  // The strip is created while input_ is still null and goes into the box as an option. That is
  // why it reaches the box through a callback that looks input_ up on each use.
  options.attachmentSlots = composerAttachmentSlots(buildStrip());
  input_ = std::make_unique<AgentComposer>(container_, overlay_, texts_, theme_, std::move(options));
  inputSlot_.pack_start(*input_, Gtk::PACK_SHRINK);
  // The conflict hint opts out of show_all, so this does not reveal a hint that has no conflict to
  // show.
  hintSlot_.show_all();
  input_->show_all();
}

ComposerAttachmentStrip* ChatComposer::buildStrip() {
  const auto& inputs = controller_->inputs();
  return buildComposerAttachmentStrip(
      container_, controller_->attachments(), texts_, theme_,
      {.hostId = inputs.hostId,
       .projectPath = inputs.projectPath,
       .previewOwner = controller_->keys().previewOwner,
       .rebuild = [this] { queue_resize(); },
       .afterFrame = afterFramesOf(weak_.weakRef())},
      [this] { return input_.get(); }, field_, focusRequests_);
}

// `input` may answer null until the box exists, so the callbacks that use it check first: the box
// then counts as not engaged, and picker notices and insertions are dropped.
ComposerAttachmentStrip* buildComposerAttachmentStrip(ProviderContainer& container, ComposerAttachments& attachments,
                                                      std::shared_ptr<const AppLocalizations> texts,
                                                      std::function<AppTheme()> theme, ComposerAttachmentHost host,
                                                      std::function<AgentComposer*()> input, TextBufferField& field,
                                                      ChangeCounter& focusRequests) {
  ComposerAttachmentStripInputs strip;
  strip.host = std::move(host);
  strip.host.engaged = [input] { return input() && input()->engaged(); };
  strip.host.setPickerOpen = [input](bool open) {
    auto* box = input();
    if (!box) return;
    if (open) {
      box->filePickerOpened();
    } else {
      box->filePickerClosed();
    }
  };
  strip.host.refocusAfterPicker = [&focusRequests] { focusRequests.bump(); };
  strip.text.text = [&field] { return field.text(); };
  strip.text.insertAtCursor = [input](const std::string& inserted) {
    if (auto* box = input()) box->insertAtCursor(inserted);
  };
  strip.text.selectionBase = [&field]() -> std::optional<std::size_t> {
    const auto start = field.selectionStart();
    // A negative start means there is no position to report. It must be caught before the cast,
    // which would turn -1 into the largest std::size_t.
    if (start < 0) return std::nullopt;
    return static_cast<std::size_t>(start);
  };
  strip.text.setText = [&field](const std::string& text, std::size_t caret) { field.setText(text, caret); };
  return Gtk::make_managed<ComposerAttachmentStrip>(container, attachments, std::move(texts), std::move(theme),
                                                    std::move(strip));
}

// The slots keep the plain pointer and dereference it without a check, so `strip` must be non-null
// and live as long as they are used.
AgentComposerAttachmentSlots composerAttachmentSlots(ComposerAttachmentStrip* strip) {
  AgentComposerAttachmentSlots slots;
  slots.strip = strip;
  slots.holdsUnattachedPaths = [strip] { return strip->holdsUnattachedPaths(); };
  slots.attachFile = [strip] { strip->attachFile(); };
  slots.pasteClipboard = [strip] { strip->pasteClipboard(); };
  slots.pasteImageFromClipboard = [strip] { strip->pasteImageFromClipboard(); };
  slots.syncAttachments = [strip] { strip->syncAttachments(); };
  return slots;
}

void ChatComposer::refresh() {
  if (!input_) return;
  input_->setBusy(controller_->busy());
  input_->setHintText(controller_->hint());
  showCompletion();
}

void ChatComposer::showCompletion() {
  const auto& token = controller_->activeToken();
  // A current menu takes precedence: even with a word that completes, the list is taken down while
  // there is one.
  const bool shown = token.kind != CompletionKind::none && !controller_->currentMenu();
  if (!shown) {
    if (completion_) completionSlot_.remove(*completion_);
    completion_.reset();
    return;
  }
  // Reusing the overlay lets it keep its subscription to the project's files from one keystroke to
  // the next.
  if (completion_) {
    completion_->setToken(token);
    return;
  }
  const auto& inputs = controller_->inputs();
  completion_ = std::make_unique<ComposerCompletionOverlay>(
      container_, token, inputs.session.agent, inputs.hostId, inputs.projectPath,
      [this](const std::string& insert) { controller_->applyCompletion(insert); }, theme_, l10n_);
  completionSlot_.pack_start(*completion_, Gtk::PACK_SHRINK);
  completion_->show_all();
}

}  // namespace vessa::ui
