// The launcher pane's prompt: its cross-device draft, quotes from the chat,
// and the ideas it is saved as or filled from.

#include <utility>

#include "core/base/log.h"
#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "database/projects/idea_queries.h"
#include "domain/composer/composer_draft_payload.h"
#include "domain/composer/composer_text.h"
#include "domain/projects/idea_content.h"
#include "l10n/gen/app_localizations.h"
#include "state/agent_sessions/session_hints.h"
#include "state/composer/composer_draft_store.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/launcher_pane/launcher_pane_model.h"
#include "state/navigation/active_navigation_writer.h"
#include "state/projects/ideas_store.h"

namespace vessa {
namespace {

constexpr const char* kPromptLogArea = "launcher";
// Compared with IdeaRow::localSyncError by exact text. It marks an idea kept on this device, which
// changes both where its marker goes and which message saving it shows.
constexpr const char* kSyncLimitError = "sync_limit";

}  // namespace

// Every text change ends here, including those the model makes itself. Comparing the composed
// prompt with lastPromptText_ tells an edit from a report that changed nothing, and applyingText_
// holds back the writes to the idea and the draft while the model fills the prompt. The input
// flag, the launch preview and the redraw follow in either case.
void NewSessionLauncherPaneModel::onPromptChanged() {
  const std::string composed = composedPrompt();
  const bool changed = composed != lastPromptText_;
  publishComposerHasInput(!isBlank(composed) || attachments_.isNotEmpty());
  if (!applyingText_ && changed) {
    if (const auto ideaId = pendingPromotionIdeaId()) {
      const std::string trimmed(trimWhiteSpace(composed));
      if (!trimmed.empty()) {
        // The idea gets the trimmed text, while the draft below keeps the prompt as typed, outer
        // spaces included.
        ideas_->scheduleBodyEdit(trimmed, *ideaId);
      } else {
        // Emptying the prompt ends the editing; the idea keeps its last body.
        spawn(ideas_->flushEdits(), "flush idea edits");
        // Forgotten together with the marker: with no idea in use, the next useIdea must record
        // the prompt of that moment instead.
        promptBeforeIdea_.reset();
        clearPendingPromotionIdea();
      }
    }
    lastPromptText_ = composed;
    scheduleDraft(composed);
  }
  refreshLaunchPreview();
  // A keystroke changes nothing the pane shows but what follows the prompt.
  redrawPrompt();
}

// Replaces attachments and text together and puts the caret at the end. It schedules no draft, so
// a caller whose text did not come from the draft store must call scheduleDraft itself, as useIdea
// and deselectIdea do.
void NewSessionLauncherPaneModel::applyComposedPrompt(const std::string& text) {
  const auto split = splitComposerText(text);
  // Attachments and text change in two steps, so the composed prompt is briefly a mix of old and
  // new. The flag keeps that mix out of the draft and the idea.
  applyingText_ = true;
  attachments_.resetToPaths(split.paths);
  prompt_.setText(split.text, utf16Length(split.text));
  // Read back from the fields instead of taken from `text`, so that later comparisons use the form
  // composedPrompt gives, even if splitting and joining alters the text.
  lastPromptText_ = composedPrompt();
  applyingText_ = false;
}

// Leaves the stored draft as it is, so a caller that wants it gone clears it separately, as
// runSaveIdea does.
void NewSessionLauncherPaneModel::clearPromptSilently() {
  applyingText_ = true;
  prompt_.setText("", 0);
  attachments_.clear();
  lastPromptText_.clear();
  applyingText_ = false;
}

void NewSessionLauncherPaneModel::scheduleDraft(const std::string& text) {
  drafts_->schedule(draftKey_, text, entry_.project.hostId, entry_.project.id);
}

void NewSessionLauncherPaneModel::updateEditingLease(bool composing, bool hasFocus) {
  drafts_->updateEditingLease(draftKey_, composing, hasFocus);
}

void NewSessionLauncherPaneModel::restorePromptDraft() {
  const std::string key = draftKey_;
  if (auto text = drafts_->peek(key)) {
    applyRestoredPrompt(key, *text);
    return;
  }
  // The lambda captures nothing and takes its state as parameters: those are copied into the
  // coroutine, whereas captures would die with the closure when this function returns.
  auto load = [](std::shared_ptr<ComposerDraftStore> drafts, WeakRef<NewSessionLauncherPaneModel> self,
                 std::string key) -> Task<void> {
    auto text = co_await drafts->load(key);
    if (text && self) self->applyRestoredPrompt(key, *text);
  };
  spawn(load(drafts_, weak_.weakRef(), key), "restore the launcher draft");
}

// The conditions are tested when the step runs, not when it is queued, because a switch to another
// project or a new attachment in between must also stop the restore.
void NewSessionLauncherPaneModel::applyRestoredPrompt(const std::string& key, const std::string& text) {
  afterFrame([this, key, text] {
    // Text the user typed in the meantime is never overwritten.
    if (draftKey_ != key || !prompt_.text().empty() || attachments_.isNotEmpty()) return;
    applyComposedPrompt(text);
    redraw();
  });
}

// Takes over a draft changed elsewhere unless local edits are unsaved or this draft's lease is
// held. The test runs again after the frame, since typing may have begun by then. A draft equal to
// the prompt is skipped, which keeps the caret where it is.
void NewSessionLauncherPaneModel::onRemoteDraftChanged(const std::string& storageKey) {
  auto applies = [this, storageKey] {
    if (storageKey != composerDraftStorageKey(draftKey_)) return false;
    if (drafts_->isDirty(storageKey) || drafts_->isLeased(draftKey_)) return false;
    return drafts_->peek(draftKey_).value_or("") != composedPrompt();
  };
  if (!applies()) return;
  afterFrame([this, applies] {
    if (!applies()) return;
    // A missing draft counts as empty text, so removing the draft elsewhere empties this prompt
    // too.
    applyComposedPrompt(drafts_->peek(draftKey_).value_or(""));
    redraw();
  });
}

void NewSessionLauncherPaneModel::handleQuoteFocus() {
  if (*container_.read(newSessionQuoteFocusProvider) != draftKey_ || launching_ || reachingEntry()) return;
  afterFrame([this] {
    if (*container_.read(newSessionQuoteFocusProvider) != draftKey_) return;
    // The request has to be consumed before the prompt is touched, so of several queued steps only
    // the one that obtains it applies the draft.
    if (!container_.read(newSessionQuoteFocusProvider.notifier())->consume(draftKey_)) return;
    applyComposedPrompt(drafts_->peek(draftKey_).value_or(""));
    redraw();
    focusRequests_.setValue(focusRequests_.value() + 1);
  });
}

void NewSessionLauncherPaneModel::setPendingPromotionIdea(const std::optional<IdeaRow>& idea) {
  auto writer = container_.read(activeNavigationWriterProvider);
  if (!idea) {
    spawn(writer->setCreatingSessionIdea(std::nullopt, entry_.project.id, true), "clear the creating-session idea");
    return;
  }
  // An idea held back by the sync limit lives on this device only, and so does its marker.
  const bool maySync = idea->localSyncError != kSyncLimitError;
  spawn(writer->setCreatingSessionIdea(idea->id, entry_.project.id, maySync), "set the creating-session idea");
}

void NewSessionLauncherPaneModel::clearPendingPromotionIdea() { setPendingPromotionIdea(std::nullopt); }

void NewSessionLauncherPaneModel::useIdea(const IdeaRow& idea) {
  if (!idea.body) return;
  const auto current = pendingPromotionIdeaId();
  if (current == idea.id) {
    deselectIdea();
    return;
  }
  // Only the first idea records the prompt. Going from typed text to idea A, then to idea B, and
  // then deselecting B brings back the typed text, not A's body.
  if (!current) promptBeforeIdea_ = composedPrompt();
  applyComposedPrompt(*idea.body);
  setPendingPromotionIdea(idea);
  scheduleDraft(*idea.body);
  refreshLaunchPreview();
  redraw();
}

void NewSessionLauncherPaneModel::deselectIdea() {
  // Started while the marker still stands, so edits waiting in the store are written out before
  // the prompt stops being tied to the idea.
  spawn(ideas_->flushEdits(), "flush idea edits");
  clearPendingPromotionIdea();
  const std::string earlier = promptBeforeIdea_.value_or("");
  promptBeforeIdea_.reset();
  applyComposedPrompt(earlier);
  scheduleDraft(earlier);
  refreshLaunchPreview();
  redraw();
}

Future<void> NewSessionLauncherPaneModel::saveIdea() {
  return runSaveIdea(weak_.weakRef(), container_, texts_).start();
}

Task<void> NewSessionLauncherPaneModel::runSaveIdea(WeakRef<NewSessionLauncherPaneModel> self,
                                                    ProviderContainer& container,
                                                    std::shared_ptr<const AppLocalizations> texts) {
  if (!self) co_return;
  const std::string text(trimWhiteSpace(self->composedPrompt()));
  if (text.empty()) co_return;
  auto slot = container.read(snackBarSlotProvider);
  // The limit counts UTF-16 units, not bytes: "é" as one code point is two bytes in UTF-8 but
  // counts as one.
  const std::size_t length = utf16Length(text);
  if (length > kIdeaTextLimit) {
    AppSnackBars::showWarning(*slot, texts->sessionIdeaTooLongCharacters(static_cast<std::int64_t>(length),
                                                                        std::to_string(kIdeaTextLimit)));
    co_return;
  }
  const auto ideaId = self->pendingPromotionIdeaId();
  const auto ideas = self->ideas_;
  const auto drafts = self->drafts_;
  const std::string draftKey = self->draftKey_;
  const auto project = self->entry_.project;
  std::optional<IdeaRow> saved;
  std::exception_ptr failure;
  try {
    // With an idea in use its body is updated and `saved` stays empty, which later selects the
    // "updated" message over the "saved" one.
    if (ideaId) {
      co_await ideas->updateBody(text, *ideaId);
    } else {
      saved = co_await ideas->save(text, project.hostId, project.id);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // A failure returns before anything is cleared, so prompt, draft and marker remain for another
  // try.
  if (failure) {
    logFailure(kPromptLogArea, "saving an idea", failure);
    if (self) AppSnackBars::showError(*slot, std::string(texts->sessionCouldNotSaveIdea()));
    co_return;
  }
  if (!self) co_return;
  self->promptBeforeIdea_.reset();
  self->clearPendingPromotionIdea();
  self->clearPromptSilently();
  spawn(drafts->clear(draftKey), "clear the draft saved as an idea");
  if (saved && saved->localSyncError == kSyncLimitError) {
    AppSnackBars::showWarning(*slot, texts->sessionSavedDeviceOnlyProject(IdeaQueries::kSyncableIdeaLimit));
  } else {
    AppSnackBars::showSuccess(*slot, std::string(saved ? texts->sessionIdeaSaved() : texts->sessionIdeaUpdated()));
  }
  self->redraw();
}

}  // namespace vessa
