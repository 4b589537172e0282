#pragma once

// The values of a terminal font import and the rules that need no font
// engine: which files are taken, what a rejection says, and what the
// measured widths of a family warn about.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {

// Each accepted file is held whole in memory and stored whole in the
// database; a larger one is refused before it is read.
inline constexpr std::int64_t kMaxTerminalFontFileBytes = 32 * 1024 * 1024;

inline constexpr std::string_view kTerminalFontWrongExtension = "Only .ttf and .otf files are supported.";
inline constexpr std::string_view kTerminalFontUnreadable = "Unable to read font file.";
inline constexpr std::string_view kTerminalFontInvalid = "Unsupported or invalid OpenType font.";
inline constexpr std::string_view kTerminalFontTooLarge = "Font files over 32 MiB are not supported.";

struct TerminalFontImportRejection {
  std::string fileName;
  std::string reason;  // one of the texts above
  bool operator==(const TerminalFontImportRejection&) const = default;
};

struct TerminalFontMetricsCheck {
  bool notMonospace = false;  // "m" and "i" differ in width
  bool iconsWide = false;     // a Nerd Font whose icons are wider than a cell
  bool any() const { return notMonospace || iconsWide; }
  bool operator==(const TerminalFontMetricsCheck&) const = default;
};

struct TerminalFontImportResult {
  // The distinct families of the accepted faces, in UTF-16 code unit order.
  std::vector<std::string> families;
  std::size_t faceCount = 0;  // faces stored by this import
  std::vector<TerminalFontImportRejection> rejections;  // in the order of the files
  // Only families with a flag set.
  std::map<std::string, TerminalFontMetricsCheck> warnings;
  bool operator==(const TerminalFontImportResult&) const = default;
};

// ".ttf" or ".otf" at the end, letter case aside.
bool hasTerminalFontExtension(std::string_view fileName);

// The check from the laid-out widths of "m" and "i" (any one unit, the same
// for both): not monospace when they differ by more than 5 % of "m".
TerminalFontMetricsCheck terminalFontMetricsCheckOf(std::string_view family, std::int64_t mWidth,
                                                    std::int64_t iWidth);

// Family names in the order of their UTF-16 code units, which differs from
// UTF-8 byte order above U+FFFF.
void sortByUtf16(std::vector<std::string>& families);

}  // namespace vessa
