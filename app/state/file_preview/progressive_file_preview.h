#pragma once

// The growing preview of one host file: the first answer of the preview
// script, then more of the file chunk by chunk when a view asks for it. One
// chunk loop runs at a time; requests made while it runs only raise its
// target or cap. Main-loop only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/async/task.h"
#include "core/providers/providers.h"
#include "core/text/hashing.h"
#include "domain/file_preview/progressive_preview.h"

namespace vessa {

class SshHandle;

struct ProgressivePreviewKey {
  std::string hostId;
  // The last path segment, which the preview is classified under.
  std::string name;
  std::string path;

  bool operator==(const ProgressivePreviewKey&) const = default;
  std::size_t hash() const { return hashValues(hostId, name, path); }
};

// One chunk command's range of the file.
struct PreviewChunkRange {
  std::int64_t offset = 0;
  std::int64_t length = 0;
  bool operator==(const PreviewChunkRange&) const = default;
};

// Fails with "Host not connected" when the host has no link now. Growth
// failures never fail the value: they stand as its loadError beside the
// text already loaded.
class ProgressiveFilePreviewNotifier : public AsyncNotifier<ProgressivePreview>,
                                       public std::enable_shared_from_this<ProgressiveFilePreviewNotifier> {
 public:
  explicit ProgressiveFilePreviewNotifier(ProgressivePreviewKey key) : key_(std::move(key)) {}
  Task<ProgressivePreview> build() override;

  // Grows a text preview to `byteCount` bytes, at most 16 MiB. Settles when
  // that loading has ended, however it ended; at once when there is none.
  Future<void> ensureLoaded(std::int64_t byteCount);
  // Grows a truncated HTML or SVG preview to the whole file, at most
  // 20 MiB; anything else is left as it is.
  Future<void> loadFully();

 private:
  Future<void> requestLoad(std::int64_t cap, std::int64_t target);
  static Task<void> loadRequested(std::shared_ptr<ProgressiveFilePreviewNotifier> self, Ref ref);
  const ProgressivePreview* currentValue() const;
  // The range the loop asks for next from `offset`, by the target and cap.
  PreviewChunkRange nextRequest(std::int64_t offset) const;
  Future<std::string> readChunk(const PreviewChunkRange& request) const;
  void publish(ProgressivePreview value) { setData(std::move(value)); }

  ProgressivePreviewKey key_;
  std::shared_ptr<SshHandle> handle_;
  // The most asked for so far: the running loop reads both before every
  // chunk.
  std::int64_t requestedTarget_ = 0;
  std::int64_t activeCap_ = kProgressiveScrollCap;
  std::optional<Future<void>> inFlight_;
  // Tells a finished loop whether the in-flight load is still its own.
  std::uint64_t loopCount_ = 0;
};

// Kept while a view watches the key; built again after an invalidation.
extern const ProviderFamily<AsyncNotifierProvider<ProgressiveFilePreviewNotifier>, ProgressivePreviewKey>
    progressiveFilePreviewProvider;

}  // namespace vessa
