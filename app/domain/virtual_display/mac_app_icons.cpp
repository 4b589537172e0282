#include "domain/virtual_display/mac_app_icons.h"

#include <cairo.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/base/errors.h"
#include "core/memory/c_handle.h"
#include "core/text/base64.h"
#include "core/text/json.h"

namespace vessa {

namespace {

using SurfaceOwner = std::unique_ptr<cairo_surface_t, ReleaseWith<cairo_surface_destroy>>;

// Halves away from zero, as the icon geometry is given.
int roundHalfAway(double value) { return static_cast<int>(std::lround(value)); }

// Width and height from the PNG header, read before Cairo is handed bytes
// it would otherwise inflate whatever their size.
std::optional<std::pair<std::uint32_t, std::uint32_t>> pngHeaderSize(std::span<const unsigned char> bytes) {
  static constexpr unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() < 24 || std::memcmp(bytes.data(), signature, sizeof signature) != 0 ||
      std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) {
    return std::nullopt;
  }
  auto bigEndian = [&](std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           std::uint32_t{bytes[at + 3]};
  };
  return std::pair{bigEndian(16), bigEndian(20)};
}

struct ReadCursor {
  std::span<const unsigned char> bytes;
  std::size_t at = 0;
};

cairo_status_t readFromCursor(void* closure, unsigned char* data, unsigned int length) {
  auto* cursor = static_cast<ReadCursor*>(closure);
  if (cursor->bytes.size() - cursor->at < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, cursor->bytes.data() + cursor->at, length);
  cursor->at += length;
  return CAIRO_STATUS_SUCCESS;
}

cairo_status_t appendToBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<MacAppIconBytes*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

MacAppIconImage transparentImage(int width, int height) {
  return {width, height, true, std::vector<float>(static_cast<std::size_t>(width) * height * 4, 0.0f)};
}

float* pixelAt(MacAppIconImage& image, int x, int y) {
  return &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
}
const float* pixelAt(const MacAppIconImage& image, int x, int y) {
  return &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
}

MacAppIconImage crop(const MacAppIconImage& image, const MacAppIconBounds& bounds) {
  MacAppIconImage out = transparentImage(bounds.width, bounds.height);
  out.hasAlpha = image.hasAlpha;
  for (int y = 0; y < bounds.height; ++y) {
    const float* from = pixelAt(image, bounds.left, bounds.top + y);
    std::copy(from, from + static_cast<std::size_t>(bounds.width) * 4, pixelAt(out, 0, y));
  }
  return out;
}

// The share of the pixel at (x, y) inside the circle of `radius` around
// (cx, cy): exact where the pixel lies wholly in or out, else sampled.
float coverageInCircle(int x, int y, double cx, double cy, double radius) {
  auto distanceSquared = [&](double px, double py) { return (px - cx) * (px - cx) + (py - cy) * (py - cy); };
  const double nearX = std::clamp(cx, double(x), double(x + 1));
  const double nearY = std::clamp(cy, double(y), double(y + 1));
  const double farX = std::abs(x - cx) > std::abs(x + 1 - cx) ? x : x + 1;
  const double farY = std::abs(y - cy) > std::abs(y + 1 - cy) ? y : y + 1;
  const double r2 = radius * radius;
  if (distanceSquared(farX, farY) <= r2) return 1.0f;
  if (distanceSquared(nearX, nearY) >= r2) return 0.0f;
  constexpr int samples = 8;
  int inside = 0;
  for (int sy = 0; sy < samples; ++sy) {
    for (int sx = 0; sx < samples; ++sx) {
      if (distanceSquared(x + (sx + 0.5) / samples, y + (sy + 0.5) / samples) <= r2) ++inside;
    }
  }
  return static_cast<float>(inside) / (samples * samples);
}

void roundCorners(MacAppIconImage& image, int radius) {
  if (radius <= 0) return;
  const int w = image.width;
  const int h = image.height;
  for (int y = 0; y < h; ++y) {
    const bool topRow = y < radius;
    const bool bottomRow = y >= h - radius;
    if (!topRow && !bottomRow) continue;
    for (int x = 0; x < w; ++x) {
      const bool leftColumn = x < radius;
      const bool rightColumn = x >= w - radius;
      if (!leftColumn && !rightColumn) continue;
      const double cx = leftColumn ? radius : w - radius;
      const double cy = topRow ? radius : h - radius;
      const float coverage = coverageInCircle(x, y, cx, cy, radius);
      // Premultiplied: scaling all four keeps the colour and scales alpha.
      float* pixel = pixelAt(image, x, y);
      for (int channel = 0; channel < 4; ++channel) pixel[channel] *= coverage;
    }
  }
}

// Keys' cubic with a = -0.5 (Catmull-Rom), widened by the scale when
// shrinking so that every source pixel contributes.
double cubicWeight(double t) {
  t = std::abs(t);
  if (t < 1.0) return (1.5 * t - 2.5) * t * t + 1.0;
  if (t < 2.0) return ((-0.5 * t + 2.5) * t - 4.0) * t + 2.0;
  return 0.0;
}

struct Taps {
  int first = 0;
  std::vector<float> weights;
};

std::vector<Taps> cubicTaps(int sourceSize, int targetSize) {
  const double scale = static_cast<double>(targetSize) / sourceSize;
  const double support = scale < 1.0 ? 2.0 / scale : 2.0;
  const double stretch = scale < 1.0 ? scale : 1.0;
  std::vector<Taps> taps(targetSize);
  for (int out = 0; out < targetSize; ++out) {
    const double centre = (out + 0.5) / scale - 0.5;
    const int first = static_cast<int>(std::floor(centre - support)) + 1;
    const int last = static_cast<int>(std::ceil(centre + support)) - 1;
    // Taps beyond the edge repeat the edge pixel.
    std::vector<float> weights(sourceSize, 0.0f);
    int low = sourceSize;
    int high = -1;
    double total = 0.0;
    for (int at = first; at <= last; ++at) {
      const double weight = cubicWeight((at - centre) * stretch);
      if (weight == 0.0) continue;
      const int clamped = std::clamp(at, 0, sourceSize - 1);
      weights[clamped] += static_cast<float>(weight);
      low = std::min(low, clamped);
      high = std::max(high, clamped);
      total += weight;
    }
    taps[out].first = low;
    taps[out].weights.assign(weights.begin() + low, weights.begin() + high + 1);
    for (float& weight : taps[out].weights) weight = static_cast<float>(weight / total);
  }
  return taps;
}

MacAppIconImage scaleBicubic(const MacAppIconImage& image, int width, int height) {
  const auto columns = cubicTaps(image.width, width);
  const auto rows = cubicTaps(image.height, height);
  MacAppIconImage across = transparentImage(width, image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < width; ++x) {
      float* out = pixelAt(across, x, y);
      const auto& tap = columns[x];
      for (std::size_t i = 0; i < tap.weights.size(); ++i) {
        const float* in = pixelAt(image, tap.first + static_cast<int>(i), y);
        for (int channel = 0; channel < 4; ++channel) out[channel] += tap.weights[i] * in[channel];
      }
    }
  }
  MacAppIconImage out = transparentImage(width, height);
  out.hasAlpha = image.hasAlpha;
  for (int y = 0; y < height; ++y) {
    const auto& tap = rows[y];
    for (int x = 0; x < width; ++x) {
      float* pixel = pixelAt(out, x, y);
      for (std::size_t i = 0; i < tap.weights.size(); ++i) {
        const float* in = pixelAt(across, x, tap.first + static_cast<int>(i));
        for (int channel = 0; channel < 4; ++channel) pixel[channel] += tap.weights[i] * in[channel];
      }
      // The cubic overshoots at hard edges; premultiplied colour stays within alpha.
      pixel[3] = std::clamp(pixel[3], 0.0f, 255.0f);
      for (int channel = 0; channel < 3; ++channel) pixel[channel] = std::clamp(pixel[channel], 0.0f, pixel[3]);
    }
  }
  return out;
}

// Source over, premultiplied; parts outside the canvas are dropped.
void compositeOver(MacAppIconImage& canvas, const MacAppIconImage& source, int left, int top) {
  for (int y = std::max(0, -top); y < source.height && top + y < canvas.height; ++y) {
    for (int x = std::max(0, -left); x < source.width && left + x < canvas.width; ++x) {
      const float* in = pixelAt(source, x, y);
      float* out = pixelAt(canvas, left + x, top + y);
      const float keep = 1.0f - in[3] / 255.0f;
      for (int channel = 0; channel < 4; ++channel) out[channel] = in[channel] + out[channel] * keep;
    }
  }
}

// Radius 1: weights exp(-i² / (8/9)) for i = -1, 0, 1, summing to 1; only
// alpha, the shadow being black.
MacAppIconImage blurShadow(const MacAppIconImage& shadow) {
  const float side = static_cast<float>(std::exp(-9.0 / 8.0));
  const float norm = 1.0f / (1.0f + 2.0f * side);
  const float weights[3] = {side * norm, norm, side * norm};
  const int w = shadow.width;
  const int h = shadow.height;
  auto alphaOr0 = [](const MacAppIconImage& image, int x, int y) {
    return x < 0 || y < 0 || x >= image.width || y >= image.height ? 0.0f : image.alpha(x, y);
  };
  MacAppIconImage across = transparentImage(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      float sum = 0.0f;
      for (int i = -1; i <= 1; ++i) sum += weights[i + 1] * alphaOr0(shadow, x + i, y);
      pixelAt(across, x, y)[3] = sum;
    }
  }
  MacAppIconImage out = transparentImage(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      float sum = 0.0f;
      for (int i = -1; i <= 1; ++i) sum += weights[i + 1] * alphaOr0(across, x, y + i);
      pixelAt(out, x, y)[3] = sum;
    }
  }
  return out;
}

void compositeFullBleedEdge(MacAppIconImage& canvas, const MacAppIconImage& icon) {
  MacAppIconImage pad = transparentImage(icon.width + 6, icon.height + 6);
  compositeOver(pad, icon, 3, 3);
  MacAppIconImage shadow = transparentImage(pad.width, pad.height);
  for (int y = 0; y < pad.height; ++y) {
    for (int x = 0; x < pad.width; ++x) {
      pixelAt(shadow, x, y)[3] = static_cast<float>(std::clamp(roundHalfAway(0.4 * std::round(pad.alpha(x, y))), 0, 255));
    }
  }
  const MacAppIconImage blurred = blurShadow(shadow);
  const int dx = roundHalfAway((kMacAppIconCanvas - icon.width) / 2.0);
  const int dy = roundHalfAway((kMacAppIconCanvas - icon.height) / 2.0);
  compositeOver(canvas, blurred, dx - 3, dy - 3);
  compositeOver(canvas, blurred, dx - 3, dy - 2);
}

[[noreturn]] void invalidIcons() { throw InvalidDataError("Invalid icon response from host"); }
[[noreturn]] void invalidIconTimes() { throw InvalidDataError("Invalid icon metadata response from host"); }

// NUL-ended pieces; a final empty piece (after the last NUL) is not one.
std::vector<std::string_view> nulPieces(std::string_view answer) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = answer.find('\0', start);
    if (end == std::string_view::npos) {
      if (start < answer.size()) pieces.push_back(answer.substr(start));
      return pieces;
    }
    pieces.push_back(answer.substr(start, end - start));
    start = end + 1;
  }
}

std::string sha1Prefix(std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha1(), nullptr) != 1) {
    throw PlatformError("sha1", "SHA-1 digest failed");
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < 8; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0xF];
  }
  return out;
}

[[noreturn]] void invalidIndex() { throw InvalidDataError("Invalid Mac application icon cache index"); }
[[noreturn]] void invalidEntry() { throw InvalidDataError("Invalid Mac application icon cache entry"); }

}  // namespace

std::optional<MacAppIconImage> decodeMacAppIconPng(std::span<const unsigned char> bytes) {
  if (!pngHeaderSize(bytes)) return std::nullopt;
  ReadCursor cursor{bytes};
  SurfaceOwner surface(cairo_image_surface_create_from_png_stream(readFromCursor, &cursor));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  const cairo_format_t format = cairo_image_surface_get_format(surface.get());
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return std::nullopt;
  cairo_surface_flush(surface.get());
  const int width = cairo_image_surface_get_width(surface.get());
  const int height = cairo_image_surface_get_height(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  MacAppIconImage image = transparentImage(width, height);
  image.hasAlpha = format == CAIRO_FORMAT_ARGB32;
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t argb = row[x];
      float* pixel = pixelAt(image, x, y);
      pixel[0] = static_cast<float>(argb >> 16 & 0xFF);
      pixel[1] = static_cast<float>(argb >> 8 & 0xFF);
      pixel[2] = static_cast<float>(argb & 0xFF);
      pixel[3] = image.hasAlpha ? static_cast<float>(argb >> 24) : 255.0f;
    }
  }
  return image;
}

MacAppIconBytes encodeMacAppIconPng(const MacAppIconImage& image) {
  SurfaceOwner surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) throw PlatformError("cairo", "no image surface");
  cairo_surface_flush(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  auto level = [](float value, float limit) {
    return static_cast<std::uint32_t>(std::clamp(std::lround(value), 0L, std::lround(limit)));
  };
  for (int y = 0; y < image.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    for (int x = 0; x < image.width; ++x) {
      const float* pixel = pixelAt(image, x, y);
      const std::uint32_t alpha = level(pixel[3], 255.0f);
      row[x] = alpha << 24 | level(pixel[0], float(alpha)) << 16 | level(pixel[1], float(alpha)) << 8 |
               level(pixel[2], float(alpha));
    }
  }
  cairo_surface_mark_dirty(surface.get());
  MacAppIconBytes out;
  if (cairo_surface_write_to_png_stream(surface.get(), appendToBytes, &out) != CAIRO_STATUS_SUCCESS) {
    throw PlatformError("cairo", "PNG encoding failed");
  }
  return out;
}

std::optional<MacAppIconBounds> macAppIconAlphaBounds(const MacAppIconImage& image) {
  int left = image.width;
  int right = -1;
  int top = image.height;
  int bottom = -1;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (!image.visible(x, y)) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return std::nullopt;
  return MacAppIconBounds{left, top, right - left + 1, bottom - top + 1};
}

MacAppIconKind classifyMacAppIcon(const MacAppIconImage& image) {
  const auto bounds = macAppIconAlphaBounds(image);
  if (!bounds) return MacAppIconKind::empty;
  const int w = image.width;
  const int h = image.height;
  if (bounds->width < 0.92 * w || bounds->height < 0.92 * h) return MacAppIconKind::standardOrIrregular;
  const int mx = roundHalfAway((w - 1) * 0.03);
  const int my = roundHalfAway((h - 1) * 0.03);
  const std::array<std::pair<int, int>, 4> corners = {
      std::pair{mx, my}, std::pair{w - mx - 1, my}, std::pair{mx, h - my - 1}, std::pair{w - mx - 1, h - my - 1}};
  for (const auto& [x, y] : corners) {
    if (!image.visible(x, y)) return MacAppIconKind::standardOrIrregular;
  }
  return MacAppIconKind::fullBleedSquare;
}

std::optional<MacAppIconBytes> normalizeMacAppIcon(std::span<const unsigned char> bytes) {
  const MacAppIconBytes unchanged(bytes.begin(), bytes.end());
  const auto size = pngHeaderSize(bytes);
  if (size && (size->first > kMaxMacAppIconSide || size->second > kMaxMacAppIconSide)) return std::nullopt;
  try {
    auto image = decodeMacAppIconPng(bytes);
    if (!image) return unchanged;
    const auto bounds = macAppIconAlphaBounds(*image);
    if (!bounds) return unchanged;
    const MacAppIconKind kind = classifyMacAppIcon(*image);
    const bool fullBleed = kind == MacAppIconKind::fullBleedSquare;
    if (fullBleed) image->hasAlpha = true;

    MacAppIconImage cropped = crop(*image, *bounds);
    if (fullBleed) roundCorners(cropped, roundHalfAway(0.224 * std::min(bounds->width, bounds->height)));

    const double factor = static_cast<double>(kMacAppIconVisibleSide) / std::max(bounds->width, bounds->height);
    const int scaledWidth = std::max(1, roundHalfAway(bounds->width * factor));
    const int scaledHeight = std::max(1, roundHalfAway(bounds->height * factor));
    const MacAppIconImage scaled = scaleBicubic(cropped, scaledWidth, scaledHeight);

    MacAppIconImage canvas = transparentImage(kMacAppIconCanvas, kMacAppIconCanvas);
    if (fullBleed) compositeFullBleedEdge(canvas, scaled);
    compositeOver(canvas, scaled, std::max(0, (kMacAppIconCanvas - scaledWidth) / 2),
                  std::max(0, (kMacAppIconCanvas - scaledHeight) / 2));
    return encodeMacAppIconPng(canvas);
  } catch (const AppError&) {
    // The host's own bytes still make a usable tile.
    return unchanged;
  }
}

MacAppIconMap parseMacAppIconAnswer(std::string_view answer) {
  if (answer.starts_with("###ERR:icon-tools-unavailable")) {
    throw InvalidDataError("Application icons require macOS icon tools");
  }
  MacAppIconMap icons;
  if (answer.empty()) return icons;
  const auto pieces = nulPieces(answer);
  if (pieces.size() % 2 != 0) invalidIcons();
  std::size_t total = 0;
  for (std::size_t i = 0; i < pieces.size(); i += 2) {
    std::string text;
    text.reserve(pieces[i + 1].size());
    for (char c : pieces[i + 1]) {
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') text += c;
    }
    // Refused before decoding: four characters make three bytes.
    if (total + text.size() / 4 * 3 > kMaxMacAppIconBatchBytes + 3) invalidIcons();
    const auto decoded = base64Decode(text);
    if (!decoded) invalidIcons();
    total += decoded->size();
    if (total > kMaxMacAppIconBatchBytes) invalidIcons();
    icons.insert_or_assign(std::string(pieces[i]), MacAppIconBytes(decoded->begin(), decoded->end()));
  }
  return icons;
}

MacAppIconTimes parseMacAppIconTimesAnswer(std::string_view answer) {
  if (answer.starts_with("###ERR:icon-stat-unavailable")) {
    throw InvalidDataError("Application icon metadata requires macOS tools");
  }
  MacAppIconTimes times;
  if (answer.empty()) return times;
  const auto pieces = nulPieces(answer);
  if (pieces.size() % 2 != 0) invalidIconTimes();
  for (std::size_t i = 0; i < pieces.size(); i += 2) {
    const std::string_view text = pieces[i + 1];
    std::int64_t seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) invalidIconTimes();
    times.insert_or_assign(std::string(pieces[i]), seconds);
  }
  return times;
}

std::vector<std::string> staleMacAppIconPaths(const std::vector<std::string>& requested, const MacAppIconTimes& hostTimes,
                                              const MacAppIconTimes& cachedTimes, const MacAppIconMap& held) {
  std::vector<std::string> stale;
  for (const auto& path : requested) {
    const auto host = hostTimes.find(path);
    if (host == hostTimes.end()) continue;
    const auto cached = cachedTimes.find(path);
    if (!held.contains(path) || cached == cachedTimes.end() || cached->second != host->second) stale.push_back(path);
  }
  return stale;
}

std::string macAppIconHostKey(std::string_view hostId) { return sha1Prefix(hostId); }

std::string macAppIconFileName(std::string_view bundlePath) { return sha1Prefix(bundlePath) + ".png"; }

bool isMacAppIconFileName(std::string_view name) {
  if (name.size() != 20 || !name.ends_with(".png")) return false;
  return std::all_of(name.begin(), name.begin() + 16,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string encodeMacAppIconIndex(const MacAppIconIndex& entries) {
  Json index = Json::object();
  index["version"] = 5;
  Json& written = index["entries"] = Json::object();
  for (const auto& [path, entry] : entries) {
    Json item = Json::object();
    item["m"] = entry.mtime;
    item["f"] = entry.fileName;
    written[path] = std::move(item);
  }
  return toJsonText(index);
}

MacAppIconIndex decodeMacAppIconIndex(std::string_view text) {
  Json index;
  try {
    index = parseJson(text);
  } catch (const FormatError&) {
    invalidIndex();
  }
  if (!index.is_object()) invalidIndex();
  const auto version = index.find("version");
  const auto entries = index.find("entries");
  if (version == index.end() || !version->is_number() || *version != 5) invalidIndex();
  if (entries == index.end() || !entries->is_object()) invalidIndex();
  MacAppIconIndex out;
  for (const auto& [path, entry] : entries->items()) {
    if (!entry.is_object()) invalidEntry();
    const auto mtime = entry.find("m");
    const auto file = entry.find("f");
    if (mtime == entry.end() || !mtime->is_number_integer()) invalidEntry();
    if (mtime->is_number_unsigned() ? mtime->get<std::uint64_t>() > INT64_MAX : mtime->get<std::int64_t>() < 0) {
      invalidEntry();
    }
    if (file == entry.end() || !file->is_string() || !isMacAppIconFileName(file->get_ref<const std::string&>())) {
      invalidEntry();
    }
    out.insert_or_assign(path, MacAppIconCacheEntry{file->get<std::string>(), mtime->get<std::int64_t>()});
  }
  return out;
}

}  // namespace vessa
