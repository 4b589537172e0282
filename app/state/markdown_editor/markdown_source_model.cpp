#include "state/markdown_editor/markdown_source_model.h"

#include <exception>
#include <utility>

#include "core/base/log.h"
#include "core/text/utf8.h"
#include "domain/files/file_transfer_errors.h"
#include "l10n/gen/app_localizations.h"
#include "services/files/file_transfer_service.h"

namespace vessa {

std::string markdownSaveStatusText(MarkdownSaveStatus status, const AppLocalizations& texts) {
  switch (status) {
    case MarkdownSaveStatus::idle:
      return {};
    case MarkdownSaveStatus::saving:
      return std::string(texts.markdownEditorSaving());
    case MarkdownSaveStatus::saved:
      return std::string(texts.markdownEditorSaved());
    case MarkdownSaveStatus::conflict:
      return std::string(texts.commonFileChangedHost());
    case MarkdownSaveStatus::failed:
      return std::string(texts.editorSaveFailed());
  }
  return {};
}

bool isPlainUtf8Text(std::string_view bytes) {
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

MarkdownSourceSession::MarkdownSourceSession(MarkdownSourceActions actions, Duration autoSaveDelay)
    : actions_(std::move(actions)), autoSaveDelay_(autoSaveDelay) {}

MarkdownSourceSession::~MarkdownSourceSession() {
  weak_.invalidate();
  autoSave_.cancel();
  // Whoever waits hears that the text went without being saved.
  for (const auto& waiter : std::exchange(waiting_, {})) waiter.tryComplete(MarkdownSaveResult::failed);
}

void MarkdownSourceSession::changed() const {
  if (onChange_) onChange_();
}

void MarkdownSourceSession::start() {
  load_ = MarkdownSourceLoad::loading;
  spawn(loadFile(weak_.weakRef(), actions_.load), "markdown source load");
}

Task<void> MarkdownSourceSession::loadFile(WeakRef<MarkdownSourceSession> weak, std::function<Task<Bytes>()> load) {
  std::exception_ptr failure;
  Bytes bytes;
  try {
    bytes = co_await callKeepingAlive(std::move(load));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!weak) co_return;
  if (failure) {
    logFailure("markdown editor", "loading the file", failure);
    weak->load_ = MarkdownSourceLoad::loadFailed;
    weak->changed();
    co_return;
  }
  std::string text(bytes.begin(), bytes.end());
  if (!isPlainUtf8Text(text)) {
    weak->load_ = MarkdownSourceLoad::notPlainText;
    weak->changed();
    co_return;
  }
  std::string sha256 = co_await FileTransferService::computeSha256(std::move(bytes));
  auto* self = weak.get();
  if (self == nullptr) co_return;
  self->baseline_ = text;
  self->text_ = std::move(text);
  self->baselineSha256_ = std::move(sha256);
  self->load_ = MarkdownSourceLoad::ready;
  self->changed();
}

void MarkdownSourceSession::edit(std::string text) {
  if (load_ != MarkdownSourceLoad::ready || text == text_) return;
  text_ = std::move(text);
  if (status_ == MarkdownSaveStatus::saved) status_ = MarkdownSaveStatus::idle;
  if (!autoSaveStopped_) {
    autoSave_ = Timer::oneShot(autoSaveDelay_, [weak = weak_.weakRef()] {
      auto* self = weak.get();
      if (self != nullptr && !self->autoSaveStopped_ && self->dirty()) {
        self->requestSave(std::nullopt);
      }
    });
  }
  changed();
}

Future<MarkdownSaveResult> MarkdownSourceSession::save() {
  Completer<MarkdownSaveResult> waiter;
  if (load_ != MarkdownSourceLoad::ready) {
    waiter.complete(MarkdownSaveResult::failed);
    return waiter.future();
  }
  // The user's save covers what the auto-save would have sent.
  autoSave_.cancel();
  requestSave(waiter);
  return waiter.future();
}

Future<bool> MarkdownSourceSession::flush() {
  if (!dirty() && !saving_) return Future<bool>::fromValue(true);
  auto flushed = [](Future<MarkdownSaveResult> saving) -> Task<bool> {
    co_return co_await saving == MarkdownSaveResult::saved;
  };
  return flushed(save()).start();
}

void MarkdownSourceSession::requestSave(std::optional<Completer<MarkdownSaveResult>> waiter) {
  if (waiter) waiting_.push_back(std::move(*waiter));
  if (saving_) {
    saveAgain_ = true;
    return;
  }
  saving_ = true;
  spawn(saveLoop(weak_.weakRef()), "markdown source save");
}

Task<void> MarkdownSourceSession::saveLoop(WeakRef<MarkdownSourceSession> weak) {
  for (;;) {
    auto* self = weak.get();
    if (self == nullptr) co_return;
    self->saveAgain_ = false;
    // Those who asked before this round began; later askers wait for the next.
    std::vector<Completer<MarkdownSaveResult>> answered = std::exchange(self->waiting_, {});
    MarkdownSaveResult result = MarkdownSaveResult::saved;
    if (self->dirty()) {
      const std::string sent = self->text_;
      std::string expected = self->baselineSha256_;
      auto save = self->actions_.save;
      self->status_ = MarkdownSaveStatus::saving;
      // The listener may drop the session; nothing of it is touched until
      // the save has answered.
      self->changed();
      try {
        result = co_await callKeepingAlive(save, Bytes(sent.begin(), sent.end()), std::move(expected));
      } catch (...) {
        logFailure("markdown editor", "saving the text", std::current_exception());
        result = MarkdownSaveResult::failed;
      }
      std::optional<std::string> sentSha256;
      if (result == MarkdownSaveResult::saved) {
        sentSha256 = co_await FileTransferService::computeSha256(Bytes(sent.begin(), sent.end()));
      }
      self = weak.get();
      if (self == nullptr) {
        for (const auto& waiter : answered) waiter.tryComplete(result);
        co_return;
      }
      switch (result) {
        case MarkdownSaveResult::saved:
          self->baseline_ = sent;
          self->baselineSha256_ = std::move(*sentSha256);
          self->status_ = MarkdownSaveStatus::saved;
          break;
        case MarkdownSaveResult::conflict:
          // Saving over the other change would lose it: only the user's own
          // Save tries again.
          self->autoSaveStopped_ = true;
          self->autoSave_.cancel();
          self->status_ = MarkdownSaveStatus::conflict;
          break;
        case MarkdownSaveResult::failed:
          self->status_ = MarkdownSaveStatus::failed;
          break;
      }
    }
    for (const auto& waiter : answered) waiter.tryComplete(result);
    const bool again = self->saveAgain_ && (!self->waiting_.empty() || !self->autoSaveStopped_);
    if (!again) {
      self->saving_ = false;
      self->saveAgain_ = false;
      self->changed();
      co_return;
    }
    self->changed();
  }
}

}  // namespace vessa
