/*
 * Keeps one load state per web address and tells listeners whenever one changes. A load marks its
 * address as loading, then a coroutine fetches the bytes, decodes them on the worker pool and
 * stores the picture or the failure. The object may be destroyed while that coroutine is
 * suspended, so a weak reference is checked after each wait before any member is touched.
 */
#include "state/markdown_images/web_image_loads.h"

#include <algorithm>

#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/async/worker_pool.h"
#include "domain/markdown_images/markdown_image_uri.h"

namespace vessa {

WebImageLoads::WebImageLoads(Fetch fetch) : fetch_(std::move(fetch)) {}

// The lambda shares the fetcher, so the fetcher lives as long as any copy of the fetch function.
WebImageLoads::WebImageLoads() : ownFetcher_(std::make_shared<WebImageFetcher>()) {
  fetch_ = [fetcher = ownFetcher_](std::string uri, std::function<void(WebImageProgress)> onProgress) {
    return fetcher->fetch(std::move(uri), std::move(onProgress));
  };
}

WebImageLoads::~WebImageLoads() = default;

// Returns a copy, and an address that was not asked for gives the default state without gaining an
// entry.
WebImageLoad WebImageLoads::stateOf(const std::string& uri) const {
  const auto found = loads_.find(uri);
  return found == loads_.end() ? WebImageLoad{} : found->second;
}

void WebImageLoads::load(const std::string& uri) {
  // Any earlier entry blocks a new fetch, a failed one included. The loading state is stored
  // before the coroutine starts, so a second tap finds it and does nothing.
  if (loads_.contains(uri)) return;
  set(uri, WebImageLoad{WebImagePhase::loading, std::nullopt, nullptr});
  spawn(run(uri), "web image");
}

// Replaces the whole state, so a caller passes each part that should survive. Listeners are told
// after the map holds the new value.
void WebImageLoads::set(const std::string& uri, WebImageLoad load) {
  loads_[uri] = std::move(load);
  notifyListeners();
}

// The address is taken by value because the coroutine outlives the reference that load was given.
Task<void> WebImageLoads::run(std::string uri) {
  const WeakRef<WebImageLoads> weak = weak_.weakRef();
  std::function<void(WebImageProgress)> onProgress = [this, weak, uri](WebImageProgress progress) {
    // Without an expected size, or with zero, no fraction can be formed and the state stays as it
    // was. Otherwise 300 of 1200 bytes gives 0.25, capped at 1 in case more arrives than was
    // announced.
    if (!weak || !progress.expected || *progress.expected == 0) return;
    const double fraction =
        std::min(1.0, static_cast<double>(progress.received) / static_cast<double>(*progress.expected));
    set(uri, WebImageLoad{WebImagePhase::loading, fraction, nullptr});
  };
  std::string bytes;
  try {
    auto fetched = fetch_(uri, std::move(onProgress));
    bytes = co_await std::move(fetched);
  } catch (const std::exception& error) {
    // The address stays out of the log: it may carry what it was made to.
    logFailure("markdown", "web image", describeError(error));
    if (weak) set(uri, WebImageLoad{WebImagePhase::failed, std::nullopt, nullptr});
    co_return;
  }
  if (!weak) co_return;
  const bool svg = isSvgImageUri(uri);
  // The job owns the bytes and does not refer to this object, so it can finish on the worker after
  // the object is gone.
  auto decode = [bytes = std::move(bytes), svg] { return decodeMarkdownImage(bytes, svg); };
  auto decoding = WorkerPool::shared().run(std::move(decode));
  auto decoded = co_await std::move(decoding);
  if (!weak) co_return;
  if (!decoded) {
    set(uri, WebImageLoad{WebImagePhase::failed, std::nullopt, nullptr});
    co_return;
  }
  set(uri, WebImageLoad{WebImagePhase::loaded, 1.0,
                        std::make_shared<const DecodedMarkdownImage>(std::move(*decoded))});
}

const Provider<WebImageLoads> webImageLoadsProvider("webImageLoads",
                                                           [](Ref) { return std::make_shared<WebImageLoads>(); });

}  // namespace vessa
