#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "core/async/clock.h"
#include "core/async/task.h"
#include "core/memory/gobject_ptr.h"
#include "database/sql/sql_value.h"

typedef struct _SoupSession SoupSession;

namespace vessa {

struct FaviconHttpSession;

// Bytes the views can paint: an SVG as it came, a raster image the image
// decoder reads (or cannot read but claims to be one), the largest picture of
// an ICO re-encoded as PNG; none for unknown or blank pictures. Decoding runs
// on a worker that sees only a copy of the bytes.
Task<std::optional<Blob>> normalizeIconBytes(Blob bytes);

// A session for icon requests made as a stranger: no cookie jar, no
// credentials asked for or sent.
GObjectPtr<SoupSession> newFaviconHttpSession();

// Finds a site's icon with plain GETs made from this device: the page's icon
// links, best first, then /apple-touch-icon.png and /favicon.ico, one request
// at a time, keeping the widest picture and stopping at one wide enough.
// Only http(s) addresses outside this machine and its host-local networks are
// asked, and a redirect is followed only to such an address.
class FaviconService {
 public:
  static constexpr std::size_t kHtmlByteLimit = 262144;
  static constexpr std::size_t kIconByteLimit = 524288;

  // Takes the session; `timeLimit` bounds each GET, head and body together.
  explicit FaviconService(GObjectPtr<SoupSession> session,
                          Duration timeLimit = std::chrono::seconds(6));
  ~FaviconService();
  FaviconService(const FaviconService&) = delete;
  FaviconService& operator=(const FaviconService&) = delete;

  // The icon's bytes, or none; never fails.
  Task<std::optional<Blob>> fetch(std::string pageUri);
  // Aborts what is in flight and closes the session; later fetches give none.
  void dispose();

 private:
  // Shared with the requests in flight, which outlive a dispose.
  std::shared_ptr<FaviconHttpSession> session_;
  Duration timeLimit_;
};

}  // namespace vessa
