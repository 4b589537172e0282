/*
 * Reads a font's family, weight and italic flag straight from its sfnt bytes. The parser checks
 * the header, then collects the table directory into a map of views, takes the family from the
 * name table, and last reads the style from OS/2 or head. A missing family or a broken directory
 * or name table refuses the font, while missing style tables only leave defaults. The views and
 * the spans cut from them point into the caller's bytes; the names are copied out.
 */
#include "domain/terminal_fonts/open_type_font_info.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <vector>

#include "core/text/text_trim.h"
#include "core/text/utf16.h"

namespace vessa {
namespace {

// A view of bytes whose every read checks its bounds; numbers are
// big-endian and unsigned, as in every sfnt table.
class BigEndianView {
 public:
  explicit BigEndianView(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t size() const { return bytes_.size(); }
  bool holds(std::size_t offset, std::size_t length) const {
    // Compares against the room left instead of adding offset and length, so that no sum can wrap
    // round and pass as small.
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }
  std::optional<std::uint16_t> u16(std::size_t offset) const {
    if (!holds(offset, 2)) return std::nullopt;
    return static_cast<std::uint16_t>(bytes_[offset] << 8 | bytes_[offset + 1]);
  }
  std::optional<std::uint32_t> u32(std::size_t offset) const {
    if (!holds(offset, 4)) return std::nullopt;
    // Each byte is widened before it is shifted: as a plain int, a first byte of 0x80 or more
    // would reach the sign bit.
    return std::uint32_t{bytes_[offset]} << 24 | std::uint32_t{bytes_[offset + 1]} << 16 |
           std::uint32_t{bytes_[offset + 2]} << 8 | std::uint32_t{bytes_[offset + 3]};
  }
  // Callers check `holds` first.
  BigEndianView slice(std::size_t offset, std::size_t length) const {
    return BigEndianView(bytes_.subspan(offset, length));
  }
  std::span<const std::uint8_t> span() const { return bytes_; }

 private:
  std::span<const std::uint8_t> bytes_;
};

constexpr std::uint32_t kTrueTypeVersion = 0x00010000;
constexpr std::uint32_t kCffVersion = 0x4F54544F;    // "OTTO"
constexpr std::uint32_t kAppleTrueType = 0x74727565;  // "true"

// Packs four characters in the order in which u32 reads a directory tag, so tags compare as
// integers. The text must have at least four characters; the step through uint8_t keeps a negative
// char from spreading its sign bits.
constexpr std::uint32_t tagOf(std::string_view tag) {
  return std::uint32_t(std::uint8_t(tag[0])) << 24 | std::uint32_t(std::uint8_t(tag[1])) << 16 |
         std::uint32_t(std::uint8_t(tag[2])) << 8 | std::uint32_t(std::uint8_t(tag[3]));
}

constexpr std::uint16_t kMacintosh = 1;
constexpr std::uint16_t kWindows = 3;
constexpr std::uint16_t kFamilyNameId = 1;
constexpr std::uint16_t kTypographicFamilyNameId = 16;

struct KeptName {
  std::uint16_t nameId;
  std::uint16_t platform;
  std::string text;
};

// Drops NULs, decodes, trims. Windows strings are UTF-16 code units,
// Macintosh ones take each byte as the character of that code.
std::string decodeName(std::span<const std::uint8_t> raw, std::uint16_t platform) {
  std::string text;
  if (platform == kWindows) {
    std::u16string units;
    units.reserve(raw.size() / 2);
    // Stops before a lone last byte, so raw[i + 1] stays inside the span.
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
      const auto unit = static_cast<char16_t>(raw[i] << 8 | raw[i + 1]);
      if (unit != 0) units.push_back(unit);
    }
    text = fromUtf16(units);
  } else {
    for (const std::uint8_t byte : raw) {
      if (byte != 0) appendUtf8(text, byte);
    }
  }
  return std::string(trimWhiteSpace(text));
}

// The names of the family ids, or none when the table is unusable: too
// short, records or storage outside it, a string outside it, or a Windows
// string of odd length.
std::optional<std::vector<KeptName>> readNames(const BigEndianView& table) {
  if (table.size() < 6) return std::nullopt;
  const std::size_t count = *table.u16(2);
  const std::size_t storage = *table.u16(4);
  // The header takes 6 bytes and each record 12, so two names need 30. Once this holds, the reads
  // in the loop cannot come back empty, which is why they are dereferenced unchecked.
  if (!table.holds(0, 6 + 12 * count) || storage > table.size()) return std::nullopt;
  std::vector<KeptName> kept;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t record = 6 + 12 * i;
    const std::uint16_t platform = *table.u16(record);
    if (platform != kMacintosh && platform != kWindows) continue;
    const std::uint16_t nameId = *table.u16(record + 6);
    const std::size_t length = *table.u16(record + 8);
    // A string's offset counts from the storage area, not from the table: storage 30 and offset 10
    // start it at byte 40.
    const std::size_t start = storage + *table.u16(record + 10);
    if (!table.holds(start, length)) return std::nullopt;
    if (platform == kWindows && length % 2 != 0) return std::nullopt;
    // Only the family ids are ever asked for; the others still had to pass
    // the checks above.
    if (nameId != kFamilyNameId && nameId != kTypographicFamilyNameId) continue;
    std::string text = decodeName(table.span().subspan(start, length), platform);
    // A name that is blank after trimming is left out, so that preferredName can fall through to
    // another record.
    if (!text.empty()) kept.push_back({nameId, platform, std::move(text)});
  }
  return kept;
}

// A Windows name wins over a Macintosh one wherever the two stand; within a platform the first
// record wins. The pointer refers into `names` and lasts only as long as that vector is left
// alone.
const std::string* preferredName(const std::vector<KeptName>& names, std::uint16_t nameId) {
  for (const std::uint16_t platform : {kWindows, kMacintosh}) {
    for (const auto& name : names) {
      if (name.nameId == nameId && name.platform == platform) return &name.text;
    }
  }
  return nullptr;
}

}  // namespace

std::optional<OpenTypeFontInfo> parseOpenTypeFontInfo(std::span<const std::uint8_t> bytes) {
  const BigEndianView file(bytes);
  if (file.size() < 12) return std::nullopt;
  const std::uint32_t version = *file.u32(0);
  // A collection starts with the tag "ttcf" and so ends here.
  if (version != kTrueTypeVersion && version != kCffVersion && version != kAppleTrueType) return std::nullopt;
  const std::size_t tableCount = *file.u16(4);
  if (!file.holds(0, 12 + 16 * tableCount)) return std::nullopt;

  // A tag seen twice keeps its later record.
  std::map<std::uint32_t, BigEndianView> tables;
  for (std::size_t i = 0; i < tableCount; ++i) {
    const std::size_t record = 12 + 16 * i;
    const std::uint32_t offset = *file.u32(record + 8);
    const std::uint32_t length = *file.u32(record + 12);
    // Holds for every directory entry, including tables that are never read, and meets the
    // precondition of slice below.
    if (!file.holds(offset, length)) return std::nullopt;
    tables.insert_or_assign(*file.u32(record), file.slice(offset, length));
  }
  const auto table = [&tables](std::string_view tag) -> const BigEndianView* {
    const auto found = tables.find(tagOf(tag));
    return found == tables.end() ? nullptr : &found->second;
  };

  const BigEndianView* nameTable = table("name");
  if (nameTable == nullptr) return std::nullopt;
  const auto names = readNames(*nameTable);
  if (!names) return std::nullopt;
  // The typographic family comes first because the older family id often carries the weight too,
  // as in "Example Light" where the typographic one says "Example".
  const std::string* family = preferredName(*names, kTypographicFamilyNameId);
  if (family == nullptr) family = preferredName(*names, kFamilyNameId);
  if (family == nullptr) return std::nullopt;

  OpenTypeFontInfo info{*family, 400, false};
  const BigEndianView* os2 = table("OS/2");
  // The weight class lies at bytes 4 and 5. A value of 950 becomes 900 and 0 becomes 100; without
  // those bytes the weight stays 400.
  if (os2 != nullptr && os2->size() >= 6) info.weight = std::clamp<int>(*os2->u16(4), 100, 900);
  const BigEndianView* head = table("head");
  // Bit 0 of the OS/2 selection flags at byte 62 marks italic. An OS/2 table too short for them
  // may still have given the weight; only then, or without the table, does bit 1 of the style in
  // head decide.
  if (os2 != nullptr && os2->size() >= 64) {
    info.italic = (*os2->u16(62) & 0x1) != 0;
  } else if (head != nullptr && head->size() >= 46) {
    info.italic = (*head->u16(44) & 0x2) != 0;
  }
  return info;
}

}  // namespace vessa
