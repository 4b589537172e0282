#pragma once

// What a terminal font import keeps of a font file: its family, weight and
// style, read from the file's own tables before any font library sees it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vessa {

struct OpenTypeFontInfo {
  std::string family;  // never empty
  int weight = 400;    // 100..900
  bool italic = false;
  bool operator==(const OpenTypeFontInfo&) const = default;
};

// A TrueType or OpenType (CFF) font's family, weight and italic flag; none
// for anything else (collections included) and for a file whose tables or
// names do not lie wholly inside it. Every read is bounds-checked, so any
// bytes at all may be passed.
std::optional<OpenTypeFontInfo> parseOpenTypeFontInfo(std::span<const std::uint8_t> bytes);

}  // namespace vessa
