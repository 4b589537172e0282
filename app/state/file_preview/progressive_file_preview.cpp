#include "state/file_preview/progressive_file_preview.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/async/async.h"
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

// Copied per turn of the loop when a value is copied whole.
constexpr std::size_t kCopySliceBytes = std::size_t{1} << 20;

std::string_view textOf(const Bytes& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A chunk command sent before the loop needed it; its answer is used only
// by a request of the same range, and dropped with the loop otherwise.
class ChunkAhead {
 public:
  ~ChunkAhead() { drop(); }
  void hold(PreviewChunkRange request, Future<std::string> reading) {
    drop();
    request_ = request;
    reading_ = std::move(reading);
  }
  Future<std::string> take(const PreviewChunkRange& request) {
    if (!reading_ || !(request_ == request)) {
      drop();
      return {};
    }
    auto reading = std::move(*reading_);
    reading_.reset();
    return reading;
  }

 private:
  void drop() {
    // An answer nobody reads: its failure is no one's to report.
    if (reading_) reading_->onCompleteWith([](const Future<std::string>& done) { (void)done.error(); });
    reading_.reset();
  }
  PreviewChunkRange request_;
  std::optional<Future<std::string>> reading_;
};

// Copies the held bytes and text a slice per turn; false when the loop's
// value was replaced meanwhile. Even the last slice ends its turn, leaving
// decoding and publishing (which frees the value before) to the next.
Task<bool> copySliced(ProgressiveHeldCopy& copy, Ref ref) {
  while (true) {
    const bool done = copy.copy(kCopySliceBytes);
    co_await sleep(Duration::zero());
    if (!ref.mounted()) co_return false;
    if (done) co_return true;
  }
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
  // A host still connecting is waited for, as a file opened at start-up
  // would otherwise fail before its link is up.
  std::shared_ptr<SshHandle> handle;
  if (connection) handle = co_await connection->readyHandle();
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
  ChunkAhead ahead;
  // Every value published here is built from a sliced copy of the one
  // before, held by `current` meanwhile.
  const auto republish = [&](const ProgressivePreviewChanges& changes) -> Task<bool> {
    const auto current = self->state().sharedValue();
    ProgressiveHeldCopy copy(*current, 0);
    if (!co_await copySliced(copy, ref)) co_return false;
    self->publish(ProgressivePreview::copyWithCopied(std::move(copy), changes));
    co_return true;
  };
  try {
    {
      const ProgressivePreviewChanges starting{
          .capped = self->currentValue()->loadedBytes >= self->activeCap_,
          .loadingMore = true,
          .loadError = std::exception_ptr()};
      if (!co_await republish(starting)) co_return;
    }
    while (ref.mounted()) {
      const auto value = self->state().sharedValue();
      if (!value || value->complete || value->capped || value->loadedBytes >= self->requestedTarget_) break;
      if (!value->loadingMore) {
        // The last chunk said the loop was done, and a request came since.
        const ProgressivePreviewChanges resumed{.loadingMore = true};
        if (!co_await republish(resumed)) co_return;
        continue;
      }
      const std::int64_t offset = value->loadedBytes;
      const std::int64_t expectedSize = value->preview.size;
      const PreviewChunkRange request = self->nextRequest(offset);
      Future<std::string> reading = ahead.take(request);
      if (!reading.valid()) reading = self->readChunk(request);
      // The next chunk is asked for while this one travels whenever it is
      // sure to be wanted: each command costs a round trip and a shell on
      // the host, which then overlap.
      const std::int64_t goal = std::min({self->requestedTarget_, expectedSize, self->activeCap_});
      if (request.offset + request.length < goal) {
        const PreviewChunkRange following = self->nextRequest(request.offset + request.length);
        ahead.hold(following, self->readChunk(following));
      }
      const std::string output = co_await reading;
      const FileChunk chunk = parseFileChunk(output, path);
      if (chunk.size != expectedSize) throw FileChunkException(FileChunkErrorKind::changed, path);
      if (chunk.bytes.empty()) throw FileChunkException(FileChunkErrorKind::malformed, path);
      if (!ref.mounted()) co_return;
      const auto read = static_cast<std::int64_t>(chunk.bytes.size());
      ProgressiveHeldCopy copy(*value, chunk.bytes.size());
      if (!co_await copySliced(copy, ref)) co_return;
      auto next = ProgressivePreview::appendCopied(std::move(copy), textOf(chunk.bytes), offset + read >= chunk.size,
                                                   self->activeCap_);
      // When this chunk ends the loop, it says so at once: marking the
      // value done afterwards would copy it whole once more.
      const bool done = next.complete || next.capped || next.loadedBytes >= self->requestedTarget_;
      self->publish(std::move(next).copyWith({.loadingMore = !done, .loadError = std::exception_ptr()}));
      // The value before is let go on a turn of its own: tens of MiB.
      co_await sleep(Duration::zero());
    }
    if (ref.mounted() && self->currentValue()->loadingMore) {
      const ProgressivePreviewChanges finished{.loadingMore = false};
      co_await republish(finished);
    }
  } catch (...) {
    const auto error = std::current_exception();
    if (ref.mounted() && self->currentValue()) {
      self->publish(self->currentValue()->copyWith({.loadingMore = false, .loadError = error}));
    }
  }
}

PreviewChunkRange ProgressiveFilePreviewNotifier::nextRequest(std::int64_t offset) const {
  const std::int64_t chunkBytes =
      activeCap_ >= kProgressiveFullCap ? kProgressiveFullChunkBytes : kProgressiveScrollChunkBytes;
  return {offset, std::min(requestedTarget_ - offset, chunkBytes)};
}

Future<std::string> ProgressiveFilePreviewNotifier::readChunk(const PreviewChunkRange& request) const {
  return handle_->run(shCommand(readFileChunkCommand(request.length, request.offset, key_.path))).start();
}

const ProviderFamily<AsyncNotifierProvider<ProgressiveFilePreviewNotifier>, ProgressivePreviewKey>
    progressiveFilePreviewProvider(
        "progressiveFilePreview",
        [](const ProgressivePreviewKey& key) { return std::make_shared<ProgressiveFilePreviewNotifier>(key); },
        {.autoDispose = true, .retry = noRetryPolicy});

}  // namespace vessa
