/*
 * Connects one chat session's text field and attachments to the draft store, the send outbox and
 * the agent's menu prompt. User edits flow through textChanged into a scheduled draft; stored or
 * remote drafts flow back through applySplit. send either answers an open menu or queues the
 * composed text in the outbox, then clears the composer. applying_ marks changes made by the
 * controller itself so that they are not saved as edits, and userEdits_ lets a slow restore notice
 * that it is out of date. Work that waits holds a weak reference and checks it before touching the
 * controller again.
 */
#include "state/composer/chat_composer_controller.h"

#include <utility>

#include "core/async/clock.h"
#include "core/base/log.h"
#include "core/text/utf16.h"
#include "domain/composer/composer_text.h"
#include "domain/composer/menu_answer.h"
#include "domain/timeline/quote_block.h"
#include "l10n/gen/app_localizations.h"
#include "state/agent_chat/composer_requests.h"
#include "state/agent_cli/agent_brand_label.h"
#include "state/agent_control/agent_text_injection.h"
#include "state/agent_control/pending_model_overrides.h"
#include "state/agent_control/send_outbox.h"
#include "state/agent_sessions/agent_sessions_stream.h"
#include "state/composer/composer_draft_store.h"
#include "state/composer/menu_answer.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/observation/agent_prompt_queue.h"
#include "state/session_cards/catalog_session_card_data.h"

namespace vessa {
namespace {

// A negative offset means there is no valid caret, and a range has no single caret position to
// complete at.
bool collapsedValid(std::ptrdiff_t start, std::ptrdiff_t end) { return start == end && start >= 0; }

// Knows ASCII white space only; an empty string is blank too, while a no-break space counts as
// text.
bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

}  // namespace

ChatComposerController::ChatComposerController(ProviderContainer& container,
                                               std::shared_ptr<const AppLocalizations> texts, ChatComposerInputs inputs,
                                               ComposerTextField& field, ChatComposerHooks hooks)
    : container_(container),
      texts_(std::move(texts)),
      inputs_(std::move(inputs)),
      keys_(chatComposerKeys(inputs_.hostId, inputs_.session)),
      field_(field),
      hooks_(std::move(hooks)),
      drafts_(container.read(composerDraftStoreProvider)),
      lastText_(field.text()) {
  attachmentsSub_ = attachments_.addListener([this] {
    // The controller's own resets also change the list; saving those would write a cleared or just
    // restored state back as a draft.
    if (!applying_) scheduleDraft();
  });
  remoteSub_ = drafts_->remoteChanges().listen([this](const std::string& key) { onRemoteDraftChanged(key); });
  bridgedSub_ = container_.listen(sendOutboxBridgedProvider, [this](const auto&, const auto& bridged) {
    if (!bridged->contains(keys_.sessionKey)) return;
    // Both the notification and a successful consumeBridged are needed before the owner is told
    // and the message shown.
    if (!container_.read(sendOutboxProvider.notifier())->consumeBridged(keys_.sessionKey)) return;
    if (inputs_.onBridged) inputs_.onBridged();
    AppSnackBars::showSuccess(*container_.read(snackBarSlotProvider),
                              std::string(texts_->chatSessionResumed()));
  });
  outboxSub_ = container_.listen(sendOutboxProvider, [this](const auto&, const auto&) { onAttempts(); });
  focusSub_ = container_.listen(composerFocusRequestProvider, [this](const auto&, const auto& requests) {
    const auto found = requests->find(keys_.sessionKey);
    const std::int64_t count = found == requests->end() ? 0 : found->second;
    // The map holds requests for all sessions, so this also runs when another session's entry
    // changes; an equal count means nothing new for this one.
    if (count == lastFocusRequest_) return;
    lastFocusRequest_ = count;
    if (hooks_.focusRequested) hooks_.focusRequested();
  });
  quoteSub_ = container_.listen(composerQuoteRequestProvider, [this](const auto&, const auto& requests) {
    const auto found = requests->find(keys_.sessionKey);
    if (found == requests->end() || found->second.tick == lastQuoteTick_) return;
    // The tick is recorded even for an empty block, so the same request is not looked at again on
    // the next change of the map.
    lastQuoteTick_ = found->second.tick;
    if (!found->second.block.empty()) applyQuote(found->second.block);
  });
  // Requests made before this composer existed are not its to act on.
  if (const auto requests = container_.read(composerFocusRequestProvider); requests->contains(keys_.sessionKey)) {
    lastFocusRequest_ = requests->at(keys_.sessionKey);
  }
  if (const auto requests = container_.read(composerQuoteRequestProvider); requests->contains(keys_.sessionKey)) {
    lastQuoteTick_ = requests->at(keys_.sessionKey).tick;
  }
  listenToSession();
  restoreDraft();
  afterFrame([this] { bindSendContext(); });
}

ChatComposerController::~ChatComposerController() {
  // Callbacks set off by the flush below find the controller gone.
  weak_.invalidate();
  spawn(drafts_->flush(), "flush a composer draft");
  // Reports neither composing nor focus for this draft. onRemoteDraftChanged skips leased keys, so
  // a lease left behind could hold back remote text.
  drafts_->updateEditingLease(keys_.draftKey, false, false);
}

std::function<bool()> ChatComposerController::mountedTest() const {
  // The test captures the weak reference and not the controller, so it can be called after the
  // controller is gone.
  return [weak = weak_.weakRef()] { return bool(weak); };
}

void ChatComposerController::afterFrame(std::function<void()> step) {
  // The weak reference drops the step if the controller is destroyed before the frame ends, which
  // is why steps may capture this.
  scheduleWhileAlive(hooks_.afterFrame, weak_.weakRef(), std::move(step));
}

void ChatComposerController::setInputs(ChatComposerInputs inputs) {
  const bool otherSession = inputs.session.id != inputs_.session.id;
  if (otherSession) {
    // The lease and the flush must come before keys_ is replaced below, as they concern the draft
    // of the session being left.
    drafts_->updateEditingLease(keys_.draftKey, false, false);
    spawn(drafts_->flush(), "flush a composer draft");
    // Without the flag, emptying the field and the list would schedule an empty draft under the
    // old session's key.
    applying_ = true;
    field_.setText("", 0);
    attachments_.clear();
    lastText_.clear();
    applying_ = false;
  }
  inputs_ = std::move(inputs);
  keys_ = chatComposerKeys(inputs_.hostId, inputs_.session);
  if (otherSession) {
    // The old token's offsets refer to text that has just been removed.
    token_ = ActiveToken{};
    listenToSession();
    restoreDraft();
    if (hooks_.changed) hooks_.changed();
  }
  // Runs for an unchanged session too, so that a new status or project path reaches the outbox.
  bindSendContext();
}

void ChatComposerController::listenToSession() {
  // The providers are keyed by session, so the subscriptions of the previous one are dropped
  // before new ones are made.
  sessionSubscriptions_.clear();
  auto changed = [this](const auto&, const auto&) {
    if (hooks_.changed) hooks_.changed();
  };
  sessionSubscriptions_.push_back(container_.listen(agentPromptProvider(keys_.probeKey), changed));
  sessionSubscriptions_.push_back(container_.listen(pendingModelOverridesProvider, changed));
  sessionSubscriptions_.push_back(container_.listen(catalogSessionCardDataProvider(keys_.sessionKey), changed));
}

std::optional<AgentPromptMenu> ChatComposerController::currentMenu() const {
  const auto value = container_.read(agentPromptProvider(keys_.probeKey));
  const auto* menu = value->valueOrNull();
  // None in two cases: the provider has no value yet, or its value says that no menu is open.
  return menu ? *menu : std::nullopt;
}

std::string ChatComposerController::hint() const {
  const auto& texts = texts_;
  std::optional<std::string> cardModel;
  if (const auto card = container_.read(catalogSessionCardDataProvider(keys_.sessionKey)); card && *card) {
    cardModel = (*card)->ref.model;
  }
  const auto overrideModel = container_.read(pendingModelOverridesProvider.notifier())->modelFor(keys_.sessionKey);
  // Hands over up to three candidates: the pending override, the model on the session card and the
  // one in the inputs.
  const auto model = chatComposerHintModel(overrideModel, cardModel, inputs_.session.model);
  const auto label = agentBrandLabel(inputs_.session.agent, model, inputs_.session.piFlavor, texts.get());
  return chatComposerHint(*texts, currentMenu(), inputs_.status, label);
}

std::string ChatComposerController::composedText() const {
  // Attachments still uploading or failed have no uploaded path and add nothing here. applySplit
  // goes the other way, from one stored text back to paths and field text.
  return composeOutgoingText(field_.text(), attachments_.uploadedPaths());
}

void ChatComposerController::bindSendContext() {
  ChatSendContextInputs context{inputs_.hostId, inputs_.projectPath, inputs_.session, inputs_.sessionInTmux,
                                inputs_.status};
  // The false stands where send passes bridgeConfirmed: binding a context does not confirm a
  // takeover.
  container_.read(sendOutboxProvider.notifier())->bindContext(keys_.sessionKey, chatSendContext(context, false));
}

void ChatComposerController::restoreDraft() {
  const std::string key = keys_.draftKey;
  // Taken before any wait; applyRestoredText compares it with the count at the time of applying.
  const std::uint64_t edits = userEdits_;
  if (auto text = drafts_->peek(key)) {
    applyRestoredText(key, *text, edits);
    return;
  }
  spawn(
      [](std::shared_ptr<ComposerDraftStore> drafts, WeakRef<ChatComposerController> self, std::string key,
         std::uint64_t edits) -> Task<void> {
        auto text = co_await drafts->load(key);
        if (text && self) self->applyRestoredText(key, *text, edits);
      }(drafts_, weak_.weakRef(), key, edits),
      "restore a composer draft");
}

// The checks run inside the deferred step, since things can change up to that moment. If the
// restore began at edit count 3 and the user typed a letter, the count is 4 and the stored text is
// dropped. A session switch is caught by the key.
void ChatComposerController::applyRestoredText(const std::string& key, const std::string& text, std::uint64_t edits) {
  afterFrame([this, key, text, edits] {
    // A late restore never overwrites what the user typed or sent meanwhile.
    if (keys_.draftKey != key || userEdits_ != edits || !field_.text().empty() || attachments_.isNotEmpty()) return;
    applySplit(text);
  });
}

void ChatComposerController::applySplit(const std::string& text) {
  const auto split = splitComposerText(text);
  applying_ = true;
  attachments_.resetToPaths(split.paths);
  // The caret is counted in UTF-16 units, not bytes: an emoji that takes four bytes in UTF-8 moves
  // it by two.
  field_.setText(split.text, utf16Length(split.text));
  // Keeps a later textChanged, such as one for a caret move, from taking the restored text for a
  // user edit.
  lastText_ = split.text;
  applying_ = false;
}

void ChatComposerController::onRemoteDraftChanged(const std::string& key) {
  auto applies = [this, key] {
    // Unsaved local changes and a draft under a lease take precedence over the remote text.
    if (key != keys_.draftKey || drafts_->isDirty(key) || drafts_->isLeased(key)) return false;
    // A missing draft compares as empty, so a remote deletion clears the composer. Equal text is
    // left alone, which also keeps the caret where it is.
    return drafts_->peek(key).value_or("") != composedText();
  };
  if (!applies()) return;
  afterFrame([this, key, applies] {
    // Tested again because the user may have typed, or the session may have changed, between the
    // notification and the end of the frame. The text is also read afresh.
    if (applies()) applySplit(drafts_->peek(key).value_or(""));
  });
}

void ChatComposerController::textChanged() {
  if (applying_) return;
  const auto text = field_.text();
  const auto start = field_.selectionStart(), end = field_.selectionEnd();
  // With a range selected or no caret the token is the default one, so any earlier completion
  // token is dropped.
  const auto token = collapsedValid(start, end) ? vessa::activeToken(text, end) : ActiveToken{};
  if (token.kind != token_.kind || token.query != token_.query || token.start != token_.start) {
    token_ = token;
    if (hooks_.changed) hooks_.changed();
  } else {
    // Stored even when the three compared fields match, as the token's other contents may differ.
    token_ = token;
  }
  // A caret move alone reaches this point with the same text and neither counts as an edit nor
  // schedules a draft.
  if (text != lastText_) {
    ++userEdits_;
    lastText_ = text;
    scheduleDraft();
  }
}

void ChatComposerController::scheduleDraft() {
  drafts_->schedule(keys_.draftKey, composedText(), inputs_.hostId, inputs_.projectId.value_or(""));
}

// Leaves the stored draft alone; callers that want it gone clear it in the store themselves.
void ChatComposerController::clearComposed() {
  applying_ = true;
  field_.setText("", 0);
  attachments_.clear();
  lastText_.clear();
  applying_ = false;
}

void ChatComposerController::send(bool bridgeConfirmed) {
  // composedText leaves out unfinished uploads, so sending now would lose those attachments.
  if (attachments_.hasPending()) return;
  const auto text = composedText();
  if (blank(text)) return;
  // An open menu takes the text as its answer, and nothing goes to the outbox.
  if (auto menu = currentMenu()) {
    spawn(answerMenu(text, std::move(*menu)), "answer the agent's menu");
    return;
  }
  // Stays none without a project path or while the session list has no value, which differs from a
  // loaded list that is empty.
  std::optional<std::vector<AgentSessionRef>> projectSessions;
  if (inputs_.projectPath) {
    const auto value = container_.read(agentSessionsProvider(ProjectKey{inputs_.hostId, *inputs_.projectPath}));
    if (const auto* result = value.valueOrNull()) projectSessions = *result->sessions;
  }
  ChatSendContextInputs context{inputs_.hostId, inputs_.projectPath, inputs_.session, inputs_.sessionInTmux,
                                inputs_.status};
  container_.read(sendOutboxProvider.notifier())
      ->enqueue(chatSendContext(context, bridgeConfirmed, std::move(projectSessions)), keys_.sessionKey, text);
  clearComposed();
  // clearComposed does not count as an edit, so the count is raised by hand. Otherwise a draft
  // load still under way could put the text just sent back into the empty field.
  ++userEdits_;
  spawn(drafts_->clear(keys_.draftKey), "clear a sent draft");
  token_ = ActiveToken{};
  if (hooks_.changed) hooks_.changed();
}

Task<void> ChatComposerController::answerMenu(std::string text, AgentPromptMenu menu) {
  const WeakRef<ChatComposerController> weak = weak_.weakRef();
  // A menu without answer keys cannot be answered from here; the user gets a hint and the text
  // stays in the field.
  if (!menuAnswerKeys(menu)) {
    notice(SnackBarKind::info, std::string(texts_->chatPickOptionAboveAnswer()));
    co_return;
  }
  busy_ = true;
  if (hooks_.changed) hooks_.changed();
  auto& container = container_;
  // Copied before the wait, because setInputs may replace keys_ meanwhile and the draft to clear
  // is the one that was answered.
  const auto draftKey = keys_.draftKey;
  MenuAnswerRequest request{inputs_.hostId, inputs_.projectPath, inputs_.session, std::move(text), std::move(menu)};
  const auto result = co_await sendMenuAnswer(container, std::move(request), mountedTest());
  // busy_ is not reset on this path because it is a member of the controller that is gone.
  if (!weak) co_return;
  if (result == MenuAnswerResult::delivered) {
    clearComposed();
    spawn(drafts_->clear(draftKey), "clear an answered draft");
  } else if (auto shown = menuAnswerNotice(*texts_, result)) {
    notice(shown->warning ? SnackBarKind::warning : SnackBarKind::info, shown->text);
  }
  busy_ = false;
  if (hooks_.changed) hooks_.changed();
}

void ChatComposerController::onAttempts() {
  const auto attempts = container_.read(sendOutboxProvider.notifier())->attemptsFor(keys_.sessionKey);
  for (const auto& attempt : *attempts) {
    if (attempt.failure == SendFailureKind::needsBridgeConfirm) {
      spawn(askBridge(attempt.id), "ask before a takeover");
      // At most one question is started per outbox change; askBridge filters out an attempt whose
      // question is already open.
      return;
    }
  }
}

Task<void> ChatComposerController::askBridge(std::string attemptId) {
  // Without a confirm hook the attempt is left as it is. The set stops repeated outbox changes
  // from opening a second question for the same attempt.
  if (!hooks_.confirmBridge || bridgeQuestions_.contains(attemptId)) co_return;
  bridgeQuestions_.insert(attemptId);
  const WeakRef<ChatComposerController> weak = weak_.weakRef();
  auto& container = container_;
  const auto sessionKey = keys_.sessionKey;
  auto outbox = container.read(sendOutboxProvider.notifier());
  std::optional<bool> answer;
  try {
    answer = co_await hooks_.confirmBridge(outbox->bridgePidsFor(attemptId));
  } catch (...) {
    // Forgets the attempt even on failure, so that a later outbox change can ask again.
    if (weak) bridgeQuestions_.erase(attemptId);
    throw;
  }
  if (!weak) co_return;
  // Erased before the outbox is told, since that may set off onAttempts again, and an attempt that
  // needs a new confirmation must be able to ask.
  bridgeQuestions_.erase(attemptId);
  // A question closed without an answer counts as a refusal.
  if (answer.value_or(false)) {
    outbox->retry(sessionKey, attemptId, true);
  } else {
    outbox->markBridgeDeclined(sessionKey, attemptId);
  }
}

void ChatComposerController::sendKeys(std::vector<std::string> keys) { spawn(injectKeys(std::move(keys)), "send keys"); }

Task<void> ChatComposerController::injectKeys(std::vector<std::string> keys) {
  const WeakRef<ChatComposerController> weak = weak_.weakRef();
  auto& container = container_;
  const bool sent = co_await injectAgentKeys(container, inputs_.hostId, std::move(keys), inputs_.session);
  // A failed send is reported only if the controller still exists, as notice reads its members.
  if (!sent && weak) {
    notice(SnackBarKind::warning, std::string(texts_->sessionHostNotConnected()));
  }
}

void ChatComposerController::applyCompletion(const std::string& insert) {
  const auto edit = vessa::applyCompletion(field_.text(), token_, insert);
  if (!edit) return;
  // applying_ stays false, so the textChanged that follows treats the completion as a user edit
  // and saves it in the draft.
  field_.setText(edit->text, edit->caret);
}

void ChatComposerController::applyQuote(const std::string& block) {
  const auto current = field_.text();
  const auto next = appendQuoteToComposer(current, block);
  if (next != current) field_.setText(next, utf16Length(next));
  // Focus is requested even when the quote left the text unchanged, so the user can go on typing
  // either way.
  if (hooks_.focusRequested) hooks_.focusRequested();
}

void ChatComposerController::updateEditingLease(bool composing, bool hasFocus) {
  drafts_->updateEditingLease(keys_.draftKey, composing, hasFocus);
}

void ChatComposerController::notice(SnackBarKind kind, std::string text) {
  auto& slot = *container_.read(snackBarSlotProvider);
  switch (kind) {
    case SnackBarKind::info:
      AppSnackBars::showInfo(slot, std::move(text));
      break;
    case SnackBarKind::success:
      AppSnackBars::showSuccess(slot, std::move(text));
      break;
    case SnackBarKind::warning:
      AppSnackBars::showWarning(slot, std::move(text));
      break;
    case SnackBarKind::error:
      AppSnackBars::showError(slot, std::move(text));
      break;
  }
}

}  // namespace vessa
