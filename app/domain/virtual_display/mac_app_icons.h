#pragma once

// Application icons of a macOS host: reading the host's icon and icon-time
// answers, bringing every icon to one visible size on a 128 pixel canvas,
// and the index of the per-host icon cache. Pure: the runs are in
// MacAppsService, the files in the data layer.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {

using MacAppIconBytes = std::vector<unsigned char>;
// Bundle path to PNG bytes.
using MacAppIconMap = std::map<std::string, MacAppIconBytes>;
// Bundle path to the icon file's modification time in seconds, as `stat -f %m` prints it.
using MacAppIconTimes = std::map<std::string, std::int64_t>;

// The host sends at most 128 pixels a side; anything far larger is not an
// icon we asked for and is not decoded at all.
inline constexpr int kMaxMacAppIconSide = 512;
// What one batch of icons may decode to.
inline constexpr std::size_t kMaxMacAppIconBatchBytes = 4 * 1024 * 1024;
inline constexpr int kMacAppIconCanvas = 128;
inline constexpr int kMacAppIconVisibleSide = 102;

enum class MacAppIconKind {
  fullBleedSquare,      // opaque to every edge and corner: gets rounded corners and a shadow
  standardOrIrregular,  // anything else with a visible pixel
  empty,                // no visible pixel
};

// A decoded icon: RGBA per pixel, row by row, 0..255, colour premultiplied
// by alpha so that scaling and compositing do not bleed the colour of
// transparent pixels.
struct MacAppIconImage {
  int width = 0;
  int height = 0;
  bool hasAlpha = true;  // false: every pixel is visible
  std::vector<float> pixels;

  float alpha(int x, int y) const { return pixels[(static_cast<std::size_t>(y) * width + x) * 4 + 3]; }
  bool visible(int x, int y) const { return !hasAlpha || alpha(x, y) > 8.0f; }
};

struct MacAppIconBounds {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const MacAppIconBounds&) const = default;
};

// None for bytes that are not a PNG Cairo can read.
std::optional<MacAppIconImage> decodeMacAppIconPng(std::span<const unsigned char> bytes);
MacAppIconBytes encodeMacAppIconPng(const MacAppIconImage& image);

// The smallest rectangle holding every visible pixel (alpha above 8).
std::optional<MacAppIconBounds> macAppIconAlphaBounds(const MacAppIconImage& image);
MacAppIconKind classifyMacAppIcon(const MacAppIconImage& image);

// The icon on a 128 pixel canvas with its longer visible side at 102 pixels:
// full-bleed squares with rounded corners over a soft shadow, others
// trimmed. Bytes that are not a readable PNG, or show nothing, come back
// unchanged. None for an image larger than 512 pixels on a side: it is
// neither normalised nor shown.
std::optional<MacAppIconBytes> normalizeMacAppIcon(std::span<const unsigned char> bytes);

// The icon answer: (path, base64 PNG) pairs, each piece ended by a NUL.
// Throws InvalidDataError with the message for the user: "Application icons
// require macOS icon tools", or "Invalid icon response from host" for an odd
// number of pieces, bad base64 or more than 4 MiB of icons.
MacAppIconMap parseMacAppIconAnswer(std::string_view answer);
// The icon-time answer: (path, seconds) pairs. Throws InvalidDataError:
// "Application icon metadata requires macOS tools", or "Invalid icon
// metadata response from host" for an odd number of pieces or a time that
// is not an integer.
MacAppIconTimes parseMacAppIconTimesAnswer(std::string_view answer);

// The requested paths whose icon must be fetched, in their order: those the
// host has an icon for and that are not held, or whose cached time is not
// the host's.
std::vector<std::string> staleMacAppIconPaths(const std::vector<std::string>& requested, const MacAppIconTimes& hostTimes,
                                              const MacAppIconTimes& cachedTimes, const MacAppIconMap& held);

struct MacAppIconCacheEntry {
  std::string fileName;  // 16 lower-case hex digits and ".png"
  std::int64_t mtime = 0;
  bool operator==(const MacAppIconCacheEntry&) const = default;
};
// Bundle path to its cached icon.
using MacAppIconIndex = std::map<std::string, MacAppIconCacheEntry>;

// The cache directory's name for a host: 16 hex digits of the SHA-1 of its id.
std::string macAppIconHostKey(std::string_view hostId);
// An icon's file name: 16 hex digits of the SHA-1 of the bundle path, ".png".
std::string macAppIconFileName(std::string_view bundlePath);
bool isMacAppIconFileName(std::string_view name);

// Compact JSON {"version":5,"entries":{path:{"m":mtime,"f":file}}}.
std::string encodeMacAppIconIndex(const MacAppIconIndex& entries);
// Throws InvalidDataError "Invalid Mac application icon cache index" for
// anything but that shape at version 5, and "Invalid Mac application icon
// cache entry" when any one entry is off: the whole cache is then dropped.
MacAppIconIndex decodeMacAppIconIndex(std::string_view text);

}  // namespace vessa
