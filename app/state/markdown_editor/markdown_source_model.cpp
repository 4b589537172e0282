#include "state/markdown_editor/markdown_source_model.h"

#include <utility>

#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "core/text/utf8.h"
#include "domain/files/file_transfer_errors.h"
#include "l10n/gen/app_localizations.h"
#include "services/files/file_transfer_service.h"
#include "state/markdown_editor/markdown_collab.h"

namespace vessa {

bool isUtf8RoundTrip(std::string_view bytes) {
  // The lenient decoder changes exactly the ill-formed sequences.
  return bytes.find('\0') == std::string_view::npos && decodeUtf8Lenient(bytes) == bytes;
}

Task<MarkdownSaveResult> markdownSaveResultOf(Task<void> write, std::string path) {
  std::exception_ptr failure;
  try {
    co_await std::move(write);
    co_return MarkdownSaveResult::saved;
  } catch (...) {
    failure = std::current_exception();
  }
  const auto* transfer = errorAs<FileTransferException>(failure);
  if (transfer != nullptr && transfer->transferKind() == FileTransferErrorKind::conflict) {
    co_return MarkdownSaveResult::conflict;
  }
  logFailure("markdown editor", "saving " + path, failure);
  co_return MarkdownSaveResult::failed;
}

MarkdownSourceEditorState::MarkdownSourceEditorState(MarkdownSourceActions actions, Duration autosaveDelay)
    : actions_(std::move(actions)), autosaveDelay_(autosaveDelay) {}

MarkdownSourceEditorState::~MarkdownSourceEditorState() {
  weak_.invalidate();
  autosave_.cancel();
}

void MarkdownSourceEditorState::redraw() const {
  if (onChange_) onChange_();
}

void MarkdownSourceEditorState::notify(MarkdownEditorNotice notice) const {
  if (actions_.notify) actions_.notify(notice);
}

void MarkdownSourceEditorState::start() {
  loading_ = true;
  error_ = nullptr;
  spawn(loadSource(weak_.weakRef(), actions_.load), "markdown source load");
}

void MarkdownSourceEditorState::retry() {
  start();
  redraw();
}

Task<void> MarkdownSourceEditorState::loadSource(WeakRef<MarkdownSourceEditorState> weak,
                                                 std::function<Task<Bytes>()> load) {
  std::exception_ptr failure;
  try {
    Bytes bytes = co_await callKeepingAlive(std::move(load));
    if (!weak) co_return;
    std::string raw(bytes.begin(), bytes.end());
    if (!isUtf8RoundTrip(raw)) {
      // Never reaches the text: saving it would change bytes the user never saw.
      weak->notify(MarkdownEditorNotice::notPlainText);
      if (weak && weak->actions_.onExit) weak->actions_.onExit();
      co_return;
    }
    std::string digest = co_await FileTransferService::computeSha256(std::move(bytes));
    auto* self = weak.get();
    if (self == nullptr) co_return;
    self->text_ = raw;
    self->savedText_ = std::move(raw);
    self->baselineSha_ = std::move(digest);
    self->loading_ = false;
    self->redraw();
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  auto* self = weak.get();
  if (self == nullptr) co_return;
  logFailure("markdown editor", "loading the file", failure);
  self->error_ = failure;
  self->loading_ = false;
  self->redraw();
}

void MarkdownSourceEditorState::changed(std::string text) {
  if (loading_) return;
  text_ = std::move(text);
  autosave_.cancel();
  if (!conflict_ && !collabOwnsPersistence()) {
    autosave_ = Timer::oneShot(autosaveDelay_, [weak = weak_.weakRef()] {
      if (auto* self = weak.get()) (void)self->save();
    });
  }
  redraw();
}

void MarkdownSourceEditorState::textReplaced(std::string text) {
  if (loading_) return;
  text_ = std::move(text);
}

void MarkdownSourceEditorState::attachCollab(std::shared_ptr<MarkdownCollabSession> session,
                                             MarkdownCollabConnectionState state) {
  autosave_.cancel();
  collab_ = std::move(session);
  collabState_ = state;
  redraw();
}

void MarkdownSourceEditorState::detachCollab() {
  if (!collab_) return;
  collab_.reset();
  collabState_.reset();
  redraw();
}

void MarkdownSourceEditorState::setCollabState(MarkdownCollabConnectionState state) {
  if (!collab_ || collabState_ == state) return;
  collabState_ = state;
  redraw();
}

void MarkdownSourceEditorState::collabConflict() {
  conflict_ = true;
  autosave_.cancel();
  redraw();
  // Told from the loop, not from inside the session's own event.
  EventLoop::current().postMicrotask([weak = weak_.weakRef()] {
    if (auto* self = weak.get()) self->notify(MarkdownEditorNotice::fileChangedOnHost);
  });
}

Future<bool> MarkdownSourceEditorState::save() { return runSave(weak_.weakRef()).start(); }

Task<bool> MarkdownSourceEditorState::runSave(WeakRef<MarkdownSourceEditorState> weak) {
  auto* self = weak.get();
  if (self == nullptr) co_return false;
  if (self->collabOwnsPersistence()) co_return true;
  if (self->loading_ || self->error_ || !self->baselineSha_) co_return false;
  const std::string text = self->text_;
  if (text == self->savedText_) co_return true;
  if (self->saving_) co_return false;
  self->saving_ = true;
  self->redraw();
  std::string expected = *self->baselineSha_;
  auto write = self->actions_.save;
  MarkdownSaveResult result = MarkdownSaveResult::failed;
  try {
    result = co_await callKeepingAlive(write, Bytes(text.begin(), text.end()), std::move(expected));
  } catch (...) {
    logFailure("markdown editor", "saving the text", std::current_exception());
  }
  self = weak.get();
  if (self == nullptr) co_return result == MarkdownSaveResult::saved;
  switch (result) {
    case MarkdownSaveResult::failed:
      // The baseline stays, so the next save tries again.
      self->notify(MarkdownEditorNotice::saveFailed);
      break;
    case MarkdownSaveResult::conflict:
      // Saving over the other change would lose it.
      self->conflict_ = true;
      self->autosave_.cancel();
      self->notify(MarkdownEditorNotice::fileChangedOnHost);
      break;
    case MarkdownSaveResult::saved: {
      std::string digest = co_await FileTransferService::computeSha256(Bytes(text.begin(), text.end()));
      self = weak.get();
      if (self == nullptr) co_return true;
      self->baselineSha_ = std::move(digest);
      // What was typed during the save stays unsaved.
      self->savedText_ = text;
      self->savedOnce_ = true;
      break;
    }
  }
  if (weak) {
    weak->saving_ = false;
    weak->redraw();
  }
  co_return result == MarkdownSaveResult::saved;
}

Future<void> MarkdownSourceEditorState::flushBeforeLeave() { return runFlush(weak_.weakRef()).start(); }

Task<void> MarkdownSourceEditorState::runFlush(WeakRef<MarkdownSourceEditorState> weak) {
  auto* self = weak.get();
  if (self == nullptr) co_return;
  self->autosave_.cancel();
  if (auto session = self->collab_) {
    co_await session->flush();
    co_return;
  }
  if (self->dirty()) {
    const bool saved = co_await runSave(weak);
    (void)saved;
  }
}

Future<void> MarkdownSourceEditorState::handleBack() { return runBack(weak_.weakRef()).start(); }

Task<void> MarkdownSourceEditorState::runBack(WeakRef<MarkdownSourceEditorState> weak) {
  auto* self = weak.get();
  if (self == nullptr) co_return;
  self->autosave_.cancel();
  if (auto session = self->collab_) {
    try {
      co_await session->flush();
    } catch (...) {
      // What the session could not save it reports itself; leaving goes on.
      logFailure("markdown editor", "settling the live document before leaving", std::current_exception());
    }
  } else if (self->dirty()) {
    const bool saved = co_await runSave(weak);
    if (!weak) co_return;
    if (!saved) {
      auto ask = weak->actions_.confirmLeave;
      bool leave = false;
      if (ask) {
        Future<bool> answer = ask();
        leave = co_await std::move(answer);
      }
      if (!leave || !weak) co_return;
    }
  }
  if (weak && weak->actions_.onExit) weak->actions_.onExit();
}

std::string MarkdownSourceEditorState::statusLabel(const AppLocalizations& texts) const {
  if (loading_ || error_) return {};
  if (collabState_) {
    switch (*collabState_) {
      case MarkdownCollabConnectionState::online:
        return std::string(texts.markdownEditorCollabLive());
      case MarkdownCollabConnectionState::connecting:
      case MarkdownCollabConnectionState::offlineRetrying:
        return std::string(texts.markdownEditorCollabReconnecting());
      case MarkdownCollabConnectionState::degraded:
        return std::string(texts.markdownEditorCollabConflict());
    }
  }
  if (saving_) return std::string(texts.markdownEditorSaving());
  if (!dirty() && savedOnce_) return std::string(texts.markdownEditorSaved());
  return {};
}

}  // namespace vessa
