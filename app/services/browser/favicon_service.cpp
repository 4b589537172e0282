#include "services/browser/favicon_service.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>

#include "core/async/async.h"
#include "core/async/worker_pool.h"
#include "core/base/errors.h"
#include "domain/browser/favicon_candidates.h"
#include "domain/browser/host_local_address.h"
#include "domain/browser/web_uri.h"
#include "services/host_data/gio_io.h"
#include "services/host_data/soup_send.h"

namespace vessa {
namespace {

constexpr const char* kUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/140.0.0.0 Safari/537.36";
constexpr std::size_t kCandidatesFromHtml = 3;
constexpr std::int64_t kWideEnough = 128;
constexpr std::int64_t kUnknownWidth = 128;
constexpr int kMaxRedirects = 5;
constexpr std::size_t kReadChunkBytes = 64 * 1024;
// A picture whose header claims more pixels than this is not decoded: 512 KiB
// of PNG can otherwise ask for gigabytes.
constexpr std::int64_t kMaxDecodedPixels = 4096 * 4096;
// Alpha at or below this is see-through; every channel at or above the
// other is white enough to be invisible on a light tile.
constexpr int kInvisibleAlpha = 16;
constexpr int kNearWhite = 249;

VESSA_DECLARE_ERROR(FaviconRequestError, "favicon-request", "Favicon request failed")

std::exception_ptr requestFailure(const GError* error) {
  return std::make_exception_ptr(
      FaviconRequestError(error->message != nullptr ? error->message : "favicon request failed"));
}

bool isWebScheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// Icons are fetched from what the page names, which can be anything: only
// http(s) servers beyond this machine and its link are asked.
bool isFetchableAddress(const std::string& uri) {
  const auto parsed = parseWebUri(uri);
  if (!parsed || !isWebScheme(parsed->scheme) || parsed->host.empty()) return false;
  return !isHostLocalUrl(uri) && !isHostLocalWebAddress(uri);
}

// --- Decoding, on a worker ---------------------------------------------------

void refuseHugeCanvas(GdkPixbufLoader* loader, int width, int height, gpointer) {
  if (width <= 0 || height <= 0 || static_cast<std::int64_t>(width) * height > kMaxDecodedPixels) {
    gdk_pixbuf_loader_set_size(loader, 1, 1);
    g_object_set_data(G_OBJECT(loader), "vessa-refused", GINT_TO_POINTER(1));
  }
}

// The picture, decoded by the loader of `type` only, so that bytes claiming
// one format are never read as another; none when that fails.
GObjectPtr<GdkPixbuf> decodeAs(const char* type, std::span<const std::uint8_t> bytes) {
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type(type, nullptr));
  if (!loader) return nullptr;
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(refuseHugeCanvas), nullptr);
  const bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
  if (!written || !closed) return nullptr;
  if (g_object_get_data(G_OBJECT(loader.get()), "vessa-refused") != nullptr) throw InvalidDataError("picture too large");
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (pixbuf == nullptr) return nullptr;
  return GObjectPtr<GdkPixbuf>(GDK_PIXBUF(g_object_ref(pixbuf)));
}

std::uint32_t littleEndian(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
  return value;
}

// The largest picture of an icon file (by area, then colour depth, then
// the first listed). The icon loader of gdk-pixbuf picks by its own rules,
// so the chosen entry is handed to it alone, or to the PNG loader when the
// entry is a PNG, as newer icon files store large sizes.
GObjectPtr<GdkPixbuf> decodeLargestIcon(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t headerBytes = 6;
  constexpr std::size_t entryBytes = 16;
  if (bytes.size() < headerBytes) return nullptr;
  const std::size_t count = littleEndian(bytes, 4, 2);
  std::optional<std::size_t> best;
  std::int64_t bestArea = -1;
  std::uint32_t bestDepth = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = headerBytes + i * entryBytes;
    if (at + entryBytes > bytes.size()) break;
    const std::int64_t width = bytes[at] == 0 ? 256 : bytes[at];
    const std::int64_t height = bytes[at + 1] == 0 ? 256 : bytes[at + 1];
    const std::uint32_t depth = littleEndian(bytes, at + 6, 2);
    const std::uint64_t size = littleEndian(bytes, at + 8, 4);
    const std::uint64_t offset = littleEndian(bytes, at + 12, 4);
    if (size == 0 || offset + size > bytes.size()) continue;
    if (width * height > bestArea || (width * height == bestArea && depth > bestDepth)) {
      best = at;
      bestArea = width * height;
      bestDepth = depth;
    }
  }
  if (!best) return nullptr;
  const std::size_t size = littleEndian(bytes, *best + 8, 4);
  const auto image = bytes.subspan(littleEndian(bytes, *best + 12, 4), size);
  if (sniffImageKind(image) == "png") return decodeAs("png", image);
  Blob single(headerBytes + entryBytes + image.size());
  std::copy_n(bytes.begin(), 4, single.begin());
  single[4] = 1;
  single[5] = 0;
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(*best), 12, single.begin() + headerBytes);
  const std::uint32_t offset = headerBytes + entryBytes;
  for (std::size_t i = 0; i < 4; ++i) single[headerBytes + 12 + i] = static_cast<std::uint8_t>(offset >> (8 * i));
  std::copy(image.begin(), image.end(), single.begin() + offset);
  return decodeAs("ico", single);
}

// Fully see-through, white or nearly white: nothing a tile would show.
bool looksBlank(GdkPixbuf* pixbuf) {
  if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) return false;
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < height; ++y) {
    const guchar* pixel = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x, pixel += channels) {
      if (alpha && pixel[3] <= kInvisibleAlpha) continue;
      if (pixel[0] < kNearWhite || pixel[1] < kNearWhite || pixel[2] < kNearWhite) return false;
    }
  }
  return true;
}

std::optional<Blob> encodePng(GdkPixbuf* pixbuf) {
  gchar* buffer = nullptr;
  gsize size = 0;
  if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr)) return std::nullopt;
  const GlibMemory<gchar> owned(buffer);
  return Blob(reinterpret_cast<const std::uint8_t*>(buffer), reinterpret_cast<const std::uint8_t*>(buffer) + size);
}

// A raster picture the decoder cannot read is still handed on: the views'
// own decoder may know better. An icon file is only useful converted.
std::optional<Blob> toPaintableBitmap(const Blob& bytes, const std::string& kind) {
  try {
    const GObjectPtr<GdkPixbuf> decoded = kind == "ico" ? decodeLargestIcon(bytes) : decodeAs(kind.c_str(), bytes);
    if (!decoded) return kind == "ico" ? std::nullopt : std::optional<Blob>(bytes);
    if (looksBlank(decoded.get())) return std::nullopt;
    if (kind == "ico") return encodePng(decoded.get());
    return bytes;
  } catch (const std::exception&) {
    // A picture that cannot be handled is no icon; the caller tries the next.
    return std::nullopt;
  }
}

// --- Downloads ---------------------------------------------------------------

std::optional<GUriPtr> redirectTarget(SoupMessage* message, GUri* from) {
  const char* location = soup_message_headers_get_one(soup_message_get_response_headers(message), "Location");
  if (location == nullptr) return std::nullopt;
  GUriPtr next(g_uri_parse_relative(from, location, G_URI_FLAGS_ENCODED, nullptr));
  if (!next) return std::nullopt;
  const GlibString text(g_uri_to_string(next.get()));
  if (!isFetchableAddress(text.get())) return std::nullopt;
  return next;
}

}  // namespace

struct FaviconHttpSession {
  GObjectPtr<SoupSession> soup;
  bool disposed = false;
};

namespace {

using FaviconSession = std::shared_ptr<FaviconHttpSession>;

// One GET, redirects followed by hand so that each hop is checked; the body
// of a 200 cut at `limit`, none for anything else.
Task<std::optional<Blob>> transfer(FaviconSession session, std::string uri, std::size_t limit,
                                   GObjectPtr<GCancellable> cancellable) {
  if (!isFetchableAddress(uri)) co_return std::nullopt;
  GUriPtr address(g_uri_parse(uri.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  if (!address) co_return std::nullopt;
  for (int redirects = 0;; ++redirects) {
    if (session->disposed) co_return std::nullopt;
    GObjectPtr<SoupMessage> message(soup_message_new_from_uri("GET", address.get()));
    if (!message) co_return std::nullopt;
    soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
    SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
    soup_message_headers_replace(headers, "Accept", "*/*");
    soup_message_headers_replace(headers, "User-Agent", kUserAgent);
    auto stream = co_await sendSoupMessage(session->soup.get(), message.get(), cancellable.get(), requestFailure);
    const guint status = soup_message_get_status(message.get());
    if (SOUP_STATUS_IS_REDIRECTION(status) && status != SOUP_STATUS_NOT_MODIFIED) {
      if (redirects >= kMaxRedirects) co_return std::nullopt;
      auto next = redirectTarget(message.get(), address.get());
      if (!next) co_return std::nullopt;
      address = std::move(*next);
      continue;
    }
    if (status != SOUP_STATUS_OK) co_return std::nullopt;
    Blob body;
    while (body.size() < limit) {
      const std::string chunk =
          co_await readChunk(stream.get(), std::min(kReadChunkBytes, limit - body.size()), cancellable.get(), true);
      if (chunk.empty()) break;
      body.insert(body.end(), chunk.begin(), chunk.end());
    }
    // The rest of a long body is not wanted; cancelling drops the connection.
    if (body.size() >= limit) g_cancellable_cancel(cancellable.get());
    if (body.empty()) co_return std::nullopt;
    co_return body;
  }
}

Task<std::optional<Blob>> getBytes(FaviconSession session, std::string uri, std::size_t limit, Duration timeLimit) {
  if (session->disposed) co_return std::nullopt;
  GObjectPtr<GCancellable> cancellable(g_cancellable_new());
  GObjectPtr<GCancellable> forTransfer(G_CANCELLABLE(g_object_ref(cancellable.get())));
  std::optional<Blob> body;
  try {
    body = co_await withTimeout(transfer(session, std::move(uri), limit, std::move(forTransfer)), timeLimit,
                                "favicon request");
  } catch (const std::exception&) {
    // Unreachable, slow or refusing servers just have no icon to offer.
    body = std::nullopt;
  }
  g_cancellable_cancel(cancellable.get());
  co_return body;
}

// Each byte as one character, as a page of unknown encoding is scanned:
// the markup that matters is ASCII either way.
std::string latin1AsUtf8(const Blob& bytes) {
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 8);
  for (const std::uint8_t byte : bytes) {
    if (byte < 0x80) {
      text += static_cast<char>(byte);
    } else {
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

}  // namespace

Task<std::optional<Blob>> normalizeIconBytes(Blob bytes) {
  const auto kind = sniffImageKind(bytes);
  if (!kind) co_return std::nullopt;
  if (*kind == "svg") co_return bytes;
  if (*kind != "ico" && !isEngineDecodableImage(kind)) co_return std::nullopt;
  auto convert = [bytes = std::move(bytes), kind = *kind] { return toPaintableBitmap(bytes, kind); };
  std::optional<Blob> paintable;
  try {
    paintable = co_await WorkerPool::shared().run(std::move(convert));
  } catch (const std::exception&) {
    // The worker's failure means the same as an undecodable picture.
    paintable = std::nullopt;
  }
  co_return paintable;
}

GObjectPtr<SoupSession> newFaviconHttpSession() {
  GObjectPtr<SoupSession> session(soup_session_new_with_options("timeout", 0u, "idle-timeout", 30u, nullptr));
  soup_session_remove_feature_by_type(session.get(), SOUP_TYPE_AUTH_MANAGER);
  return session;
}

FaviconService::FaviconService(GObjectPtr<SoupSession> session, Duration timeLimit)
    : session_(std::make_shared<FaviconHttpSession>()), timeLimit_(timeLimit) {
  session_->soup = std::move(session);
}

FaviconService::~FaviconService() { dispose(); }

void FaviconService::dispose() {
  if (session_->disposed) return;
  session_->disposed = true;
  soup_session_abort(session_->soup.get());
}

Task<std::optional<Blob>> FaviconService::fetch(std::string pageUri) {
  const auto session = session_;
  const Duration timeLimit = timeLimit_;
  const auto page = parseWebUri(pageUri);
  if (!page || !isWebScheme(page->scheme)) co_return std::nullopt;
  std::vector<std::string> addresses;
  const auto html = co_await getBytes(session, pageUri, kHtmlByteLimit, timeLimit);
  if (html) {
    const auto candidates = faviconCandidatesFromHtml(latin1AsUtf8(*html), pageUri);
    for (std::size_t i = 0; i < candidates.size() && addresses.size() < kCandidatesFromHtml; ++i) {
      addresses.push_back(candidates[i].uri);
    }
  }
  for (const auto& fallback : fallbackFaviconUrls(pageUri)) {
    const auto same = [&](const std::string& taken) { return canonicalWebUri(taken) == canonicalWebUri(fallback); };
    if (std::none_of(addresses.begin(), addresses.end(), same)) addresses.push_back(fallback);
  }
  std::optional<Blob> answer;
  std::int64_t bestWidth = -1;
  for (const auto& address : addresses) {
    auto bytes = co_await getBytes(session, address, kIconByteLimit, timeLimit);
    if (!bytes) continue;
    auto paintable = co_await normalizeIconBytes(*std::move(bytes));
    if (!paintable) continue;
    const std::int64_t width = imagePixelWidth(*paintable, sniffImageKind(*paintable)).value_or(kUnknownWidth);
    if (width > bestWidth) {
      bestWidth = width;
      answer = std::move(paintable);
    }
    if (bestWidth >= kWideEnough) break;
  }
  co_return answer;
}

}  // namespace vessa
