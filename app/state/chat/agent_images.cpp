/*
 * Loads images for a chat view by two routes that meet only in the way their providers are set up.
 * The host route trims the key's path, asks the connection manager for a ready handle, reads a
 * file preview over it and lets only non-empty image bytes through. The Grok route scans the raw
 * transcript store for the payloads of one tool call, then decodes them on the worker pool.
 * Failures the host route recognises are thrown as AgentImageError, whose enum value lets a view
 * word the failure again in its own language.
 */
#include "state/chat/agent_images.h"

#include <utility>

#include "core/text/text_trim.h"
#include "core/async/timer.h"
#include "core/async/worker_pool.h"
#include "data/chat/raw_transcript_store.h"
#include "domain/files/file_preview.h"
#include "domain/timeline/image_error_text.h"
#include "l10n/gen/app_localizations.h"
#include "services/connection/host_connection.h"
#include "services/files/project_file_service.h"
#include "services/ssh/ssh_handle.h"
#include "state/app_core/raw_transcript_store_providers.h"
#include "state/connection/connection_manager.h"

namespace vessa {
namespace {

// Holds the provider while its computation runs. The hold ends a loop turn
// after the run: closed at once, the provider would be disposed before the
// microtasks that hand it the outcome had run, and the outcome lost.
class KeepAliveWhileRunning {
 public:
  // The link and the timer sit in a shared Hold because the dispose callback needs them after this
  // object, a local of the running coroutine, is gone.
  explicit KeepAliveWhileRunning(const Ref& ref) : hold_(std::make_shared<Hold>()) {
    hold_->link = ref.keepAlive();
    ref.onDispose([hold = hold_] {
      // The provider can be disposed before the release timer fires, so the timer is cancelled
      // before the link is closed.
      hold->release.cancel();
      hold->link.close();
    });
  }
  ~KeepAliveWhileRunning() {
    // The capture is weak because the Hold owns this timer: a strong one would make the Hold keep
    // itself alive through its own callback.
    hold_->release = Timer::oneShot(milliseconds(0), [weak = std::weak_ptr<Hold>(hold_)] {
      if (auto hold = weak.lock()) hold->link.close();
    });
  }
  KeepAliveWhileRunning(const KeepAliveWhileRunning&) = delete;
  KeepAliveWhileRunning& operator=(const KeepAliveWhileRunning&) = delete;

 private:
  struct Hold {
    KeepAliveLink link;
    Timer release;
  };
  std::shared_ptr<Hold> hold_;
};

// Only a missing file and a refused one keep their own reason; the other preview errors all become
// unreadable.
AgentImageFailure previewFailure(FilePreviewErrorKind kind) {
  switch (kind) {
    case FilePreviewErrorKind::notFound:
      return AgentImageFailure::gone;
    case FilePreviewErrorKind::denied:
      return AgentImageFailure::denied;
    default:
      return AgentImageFailure::unreadable;
  }
}

std::string failureText(const AppLocalizations& texts, AgentImageFailure failure) {
  switch (failure) {
    case AgentImageFailure::gone:
      return std::string(texts.chatImageGone());
    case AgentImageFailure::denied:
      return std::string(texts.commonPermissionDenied());
    case AgentImageFailure::unreadable:
      return std::string(texts.chatImageUnreadable());
    case AgentImageFailure::pathNotReadable:
      return std::string(texts.chatImagePathNotReadable());
    case AgentImageFailure::notConnected:
      return std::string(texts.sessionHostNotConnected());
    case AgentImageFailure::tooLarge:
      return std::string(texts.chatImageTooLargeForPreview());
    case AgentImageFailure::notAnImage:
      return std::string(texts.chatImageNotSupported());
  }
  // Reached only by a value outside the named enumerators, which is worded as unreadable.
  return std::string(texts.chatImageUnreadable());
}

// The name is what follows the last slash: "/tmp/a.png" gives "a.png", and a path without a slash
// is its own name. Exceptions other than FilePreviewException pass through unchanged.
Task<FilePreview> readHostPreview(std::shared_ptr<SshHandle> handle, std::string path) {
  const auto slash = path.rfind('/');
  std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
  try {
    co_return co_await ProjectFileService::readFilePreview(std::move(handle), std::move(fileName), path);
  } catch (const FilePreviewException& error) {
    throw AgentImageError(previewFailure(error.errorKind()));
  }
}

}  // namespace

// The message is fixed in English here; the stored failure is what allows agentImageErrorText to
// give another language later.
AgentImageError::AgentImageError(AgentImageFailure failure)
    : StateError(failureText(englishAppLocalizations(), failure)), failure_(failure) {}

// An AgentImageError is worded from its enum value, and other errors from their description.
std::string agentImageErrorText(const AppLocalizations& texts, const std::exception_ptr& error) {
  if (const auto* failed = errorAs<AgentImageError>(error)) return failureText(texts, failed->failure());
  return imageErrorText(describeError(error), texts.chatBadState());
}

Task<AgentImageBytes> loadAgentImage(Ref ref, const HostImageKey& key) {
  const std::string path(trimWhiteSpace(key.path));
  // A "data:" path carries its content in itself and names no host file, so it is refused, like a
  // blank one, before a connection is asked for.
  if (path.empty() || path.starts_with("data:")) throw AgentImageError(AgentImageFailure::pathNotReadable);
  auto connections = ref.watch(connectionManagerProvider);
  auto connection = co_await connections->get(key.hostId);
  std::shared_ptr<SshHandle> handle;
  // A null connection leaves the handle null, so a missing connection and a missing handle end in
  // the same notConnected error.
  if (connection) handle = co_await connection->readyHandle();
  if (!handle) throw AgentImageError(AgentImageFailure::notConnected);
  FilePreview preview = co_await readHostPreview(std::move(handle), path);
  // Tested before the image check, which would otherwise report an oversized file as not being an
  // image.
  if (preview.kind == FilePreviewKind::tooLarge) {
    throw AgentImageError(AgentImageFailure::tooLarge);
  }
  if (preview.kind != FilePreviewKind::image || !preview.imageBytes || preview.imageBytes->empty()) {
    throw AgentImageError(AgentImageFailure::notAnImage);
  }
  co_return AgentImageBytes{std::move(*preview.imageBytes)};
}

// The stored range is read once, up front, so bytes appended during the scan are not covered by
// it. The reader holds its own store pointer and key copy, which keeps both valid across the
// scan's suspensions.
Task<std::vector<GrokInlineImagePayload>> scanGrokInlineImagePayloads(std::shared_ptr<RawTranscriptStore> store,
                                                                      std::string cacheKey, std::string toolCallId) {
  const RawCacheState state = co_await store->readCachedRawState(cacheKey);
  GrokRangeReader reader = [store, cacheKey](std::int64_t start, std::int64_t end) {
    return store->readCachedRawRangeBytes(cacheKey, start, end);
  };
  co_return co_await scanGrokInlineImagePayloadsFromReader(state.endOffset, std::move(reader), state.startOffset,
                                                           std::move(toolCallId));
}

Task<GrokInlineImages> loadGrokInlineImages(Ref ref, const GrokInlineImageKey& key) {
  // A local of the coroutine, so the hold is released on a normal end and on an exception alike.
  const KeepAliveWhileRunning hold(ref);
  auto payloads = co_await scanGrokInlineImagePayloads(ref.read(rawTranscriptStoreProvider), key.cacheKey,
                                                       key.toolCallId);
  // The closure takes the payloads over, so the worker decodes data it owns and the awaiting side
  // does no decoding itself.
  auto decode = [payloads = std::move(payloads)] { return decodeGrokInlineImagePayloads(payloads); };
  auto decoded = co_await WorkerPool::shared().run(std::move(decode));
  co_return GrokInlineImages{std::move(decoded.images), decoded.truncated};
}

const ProviderFamily<FutureProvider<AgentImageBytes>, HostImageKey> agentImageProvider(
    "agentImage", loadAgentImage, {.autoDispose = true, .retry = noRetryPolicy});
const ProviderFamily<FutureProvider<GrokInlineImages>, GrokInlineImageKey> grokInlineImagesProvider(
    "grokInlineImages", loadGrokInlineImages, {.autoDispose = true, .retry = noRetryPolicy});

}  // namespace vessa
