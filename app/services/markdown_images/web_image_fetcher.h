#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/clock.h"
#include "core/base/errors.h"
#include "core/async/task.h"

namespace vessa {

// A web image could not be fetched: a refused address or redirect, an HTTP
// error, a body past its cap, a transfer that took too long.
VESSA_DECLARE_ERROR(WebImageFetchError, "web-image", "Web image")

struct WebImageFetchLimits {
  std::size_t maxBytes = 16 * 1024 * 1024;
  Duration timeout = std::chrono::seconds(20);
  int maxRedirects = 3;
};

struct WebImageProgress {
  std::size_t received = 0;
  // From Content-Length, when the server sent one.
  std::optional<std::size_t> expected;
};

// Fetches image bytes from an http(s) address as a stranger would: no
// cookies, no credentials, no referrer, every redirect followed by hand and
// only to http(s). An address an agent wrote can name any server, so
// nothing about the user travels with the request.
class WebImageFetcher {
 public:
  explicit WebImageFetcher(WebImageFetchLimits limits = {});
  ~WebImageFetcher();
  WebImageFetcher(const WebImageFetcher&) = delete;
  WebImageFetcher& operator=(const WebImageFetcher&) = delete;

  // The body of a 2xx answer; WebImageFetchError otherwise. `onProgress`
  // hears of every chunk on the main loop.
  Task<std::string> fetch(std::string uri, std::function<void(WebImageProgress)> onProgress = {});

 private:
  struct Session;
  WebImageFetchLimits limits_;
  std::shared_ptr<Session> session_;
};

}  // namespace vessa
