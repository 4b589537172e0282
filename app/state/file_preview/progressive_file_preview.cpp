#include "state/file_preview/progressive_file_preview.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/io/sh_command.h"
#include "domain/files/file_chunk_read.h"
#include "domain/files/file_transfer_errors.h"
#include "services/connection/host_connection.h"
#include "services/files/project_file_service.h"
#include "services/ssh/ssh_handle.h"
#include "state/connection/connection_manager.h"
#include "state/connection/host_not_connected_error.h"

namespace vessa {
namespace {

std::string_view textOf(const Bytes& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

Task<ProgressivePreview> ProgressiveFilePreviewNotifier::build() {
  auto self = shared_from_this();
  const Ref ref = this->ref();
  const ProgressivePreviewKey key = key_;
  // A new first value starts over; a loop of the previous one ends unseen.
  requestedTarget_ = 0;
  activeCap_ = kProgressiveScrollCap;
  inFlight_.reset();
  ++loopCount_;
  handle_ = nullptr;
  auto connection = co_await ref.read(connectionManagerProvider)->get(key.hostId);
  std::shared_ptr<SshHandle> handle = connection ? connection->currentHandle() : nullptr;
  if (!handle) throw HostNotConnectedError();
  if (ref.mounted()) self->handle_ = handle;
  auto preview = co_await ProjectFileService::readFilePreview(handle, key.name, key.path, kProgressiveFirstBytes,
                                                              kProgressiveFirstBytes);
  co_return ProgressivePreview::initial(key.name, std::move(preview));
}

const ProgressivePreview* ProgressiveFilePreviewNotifier::currentValue() const {
  if (!ref().mounted()) return nullptr;
  return state().valueOrNull();
}

Future<void> ProgressiveFilePreviewNotifier::ensureLoaded(std::int64_t byteCount) {
  return requestLoad(kProgressiveScrollCap, byteCount);
}

Future<void> ProgressiveFilePreviewNotifier::loadFully() {
  const ProgressivePreview* value = currentValue();
  if (!value || !value->preview.truncated) return Future<void>::fromValue();
  const FilePreviewKind kind = value->preview.kind;
  if (kind != FilePreviewKind::html && kind != FilePreviewKind::svg) return Future<void>::fromValue();
  return requestLoad(kProgressiveFullCap, value->preview.size);
}

Future<void> ProgressiveFilePreviewNotifier::requestLoad(std::int64_t cap, std::int64_t target) {
  const ProgressivePreview* value = currentValue();
  if (!value || value->complete || (value->capped && value->loadedBytes >= cap) ||
      !isProgressiveTextPreview(value->preview)) {
    return Future<void>::fromValue();
  }
  const std::int64_t goal = std::min(value->preview.size, std::clamp<std::int64_t>(target, 0, cap));
  if (value->loadedBytes >= goal) return Future<void>::fromValue();
  requestedTarget_ = std::max(requestedTarget_, goal);
  activeCap_ = std::max(activeCap_, cap);
  if (inFlight_) return *inFlight_;
  const std::uint64_t loop = ++loopCount_;
  Future<void> load = loadRequested(shared_from_this(), ref()).start();
  inFlight_ = load;
  std::weak_ptr<ProgressiveFilePreviewNotifier> weak = weak_from_this();
  load.onComplete([weak, loop] {
    auto self = weak.lock();
    if (self && self->loopCount_ == loop) self->inFlight_.reset();
  });
  return load;
}

Task<void> ProgressiveFilePreviewNotifier::loadRequested(std::shared_ptr<ProgressiveFilePreviewNotifier> self,
                                                         Ref ref) {
  const std::string path = self->key_.path;
  {
    const ProgressivePreview& value = *self->currentValue();
    self->publish(value.copyWith(
        {.capped = value.loadedBytes >= self->activeCap_, .loadingMore = true, .loadError = std::exception_ptr()}));
  }
  try {
    while (ref.mounted()) {
      const ProgressivePreview* value = self->currentValue();
      if (!value || value->complete || value->capped || value->loadedBytes >= self->requestedTarget_) break;
      const std::int64_t chunkBytes =
          self->activeCap_ >= kProgressiveFullCap ? kProgressiveFullChunkBytes : kProgressiveScrollChunkBytes;
      const std::int64_t offset = value->loadedBytes;
      const std::int64_t expectedSize = value->preview.size;
      const std::int64_t length = std::min(self->requestedTarget_ - offset, chunkBytes);
      const std::string output =
          co_await self->handle_->run(shCommand(readFileChunkCommand(length, offset, path)));
      const FileChunk chunk = parseFileChunk(output, path);
      if (chunk.size != expectedSize) throw FileChunkException(FileChunkErrorKind::changed, path);
      if (chunk.bytes.empty()) throw FileChunkException(FileChunkErrorKind::malformed, path);
      if (!ref.mounted()) co_return;
      const auto read = static_cast<std::int64_t>(chunk.bytes.size());
      const ProgressivePreview& held = *self->currentValue();
      self->publish(held.append(textOf(chunk.bytes), offset + read >= chunk.size, self->activeCap_)
                        .copyWith({.loadError = std::exception_ptr()}));
    }
    if (ref.mounted()) self->publish(self->currentValue()->copyWith({.loadingMore = false}));
  } catch (...) {
    const auto error = std::current_exception();
    if (ref.mounted()) {
      if (const ProgressivePreview* value = self->currentValue()) {
        self->publish(value->copyWith({.loadingMore = false, .loadError = error}));
      }
    }
  }
}

const ProviderFamily<AsyncNotifierProvider<ProgressiveFilePreviewNotifier>, ProgressivePreviewKey>
    progressiveFilePreviewProvider(
        "progressiveFilePreview",
        [](const ProgressivePreviewKey& key) { return std::make_shared<ProgressiveFilePreviewNotifier>(key); },
        {.autoDispose = true, .retry = noRetryPolicy});

}  // namespace vessa
