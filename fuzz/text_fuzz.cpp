// Throws arbitrary bytes at the parsers that read text from hosts and files.
// Any crash, sanitizer report or broken invariant below aborts the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text/base64.h"
#include "core/base/errors.h"
#include "core/base/instant.h"
#include "core/text/json.h"
#include "core/text/utf16.h"

namespace {

using namespace vessa;

void require(bool condition, const char* what, std::string_view input) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s (input of %zu bytes)\n", what, input.size());
  std::abort();
}

void checkInstant(std::string_view text) {
  const auto parsed = Instant::parseIso8601(text);
  // Refusing the text is a valid answer; only accepted instants have something to check.
  if (!parsed) return;
  const std::string written = parsed->toIso8601();
  const auto reparsed = Instant::parseIso8601(written);
  // Must precede the dereferences below, which are undefined on an empty optional.
  require(reparsed.has_value(), "written instant parses", text);
  if (parsed->isUtc()) {
    require(*reparsed == *parsed, "UTC instant round-trips exactly", text);
  } else {
    // A local time inside a DST fold may come back as the other occurrence;
    // its text must still be stable.
    require(reparsed->toIso8601() == written, "local instant text is stable", text);
  }
}

// The limit counts UTF-16 units, not bytes, and may lie past the end of the text.
void checkUtf16(std::string_view text, std::size_t limit) {
  const std::size_t length = utf16Length(text);
  // UTF-8 spends one to three bytes on a single unit and four bytes on a pair, so units never
  // outnumber bytes. Malformed bytes must keep to this too.
  require(length <= text.size(), "at most one unit per byte", text);
  require(toUtf16(text).size() == length, "toUtf16 agrees with utf16Length", text);

  const std::string_view prefix = utf16Truncate(text, limit);
  const std::size_t prefixUnits = utf16Length(prefix);
  require(prefixUnits <= limit, "truncation respects the limit", text);
  // One unit of slack, because a pair that straddles the limit is dropped whole. A single emoji
  // cut at 1 leaves 0 units, and 0 + 1 >= min(1, 2) holds.
  require(prefixUnits + 1 >= std::min(limit, length), "truncation keeps all that fits", text);
  require(text.substr(0, prefix.size()) == prefix, "truncation is a prefix", text);

  const std::size_t start = limit / 2;
  const std::string_view middle = utf16Substring(text, start, limit);
  // The last argument is an end offset, not a length: a limit of 7 starts at 3 and allows at most
  // 4 units.
  require(utf16Length(middle) <= (limit > start ? limit - start : 0), "substring fits", text);

  const std::size_t byte = utf16OffsetToByteOffset(text, limit);
  require(byte <= text.size(), "byte offset within text", text);
  // The way back may give less than the limit, when that lies past the end or inside a pair, but
  // never more.
  require(byteOffsetToUtf16Offset(text, byte) <= limit, "offsets agree", text);

  const std::string back = fromUtf16(toUtf16(text));
  // Compared as UTF-16, since malformed bytes in the text need not come back as they were.
  require(toUtf16(back) == toUtf16(text), "UTF-16 round trip is stable", text);
}

void checkBase64(std::string_view text) {
  if (const auto decoded = base64Decode(text)) {
    // Each value has one accepted spelling. "QQ==" and "QR==" differ only in unused bits and would
    // both give "A", so the second must be refused.
    require(base64Encode(*decoded) == text, "strict decode is canonical", text);
  }
  if (const auto decoded = base64UrlDecode(text)) {
    // Padding is optional here, so the text's own ending decides whether to write it. The empty()
    // test guards back(), which is undefined on empty text.
    const std::string again = base64UrlEncode(*decoded, !text.empty() && text.back() == '=');
    require(again == text, "URL decode is canonical", text);
  }
  // Takes the text as raw bytes, so any input must survive. A refused decode compares unequal and
  // fails too.
  require(base64Decode(base64Encode(text)) == text, "encode round-trips", text);
}

void checkJson(std::string_view text) {
  Json value;
  try {
    // Only FormatError counts as a refusal; any other exception escapes and ends the run.
    value = parseJson(text);
  } catch (const FormatError&) {
    return;
  }
  const std::string written = toJsonText(value);
  try {
    // The written form is compared with itself after another round, not with the input, whose
    // white space and spelling may differ.
    require(toJsonText(parseJson(written)) == written, "JSON text round-trips", text);
  } catch (const FormatError&) {
    // Strings with invalid UTF-8 cannot come out of the parser, so the
    // written text must always parse.
    require(false, "written JSON parses", text);
  }
  if (!value.is_object()) return;
  const JsonObjectReader reader(value);
  for (const auto& item : value.items()) {
    const std::string& key = item.key();
    require(reader.has(key), "reader sees every key", text);
    // Each reader either answers or refuses with a FormatError.
    try { reader.optionalString(key); } catch (const FormatError&) {}
    // Each reader has its own try, so a refusal by one does not skip the others.
    try { reader.optionalInt(key); } catch (const FormatError&) {}
    try { reader.optionalNumber(key); } catch (const FormatError&) {}
    try { reader.optionalBool(key); } catch (const FormatError&) {}
    try { reader.optionalArray(key); } catch (const FormatError&) {}
    try {
      // A nested object with other keys than "id" is refused by an exception, caught like a
      // refusal of the reader itself.
      if (auto child = reader.optionalObject(key)) child->requireExactKeys({"id"});
    } catch (const FormatError&) {}
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkInstant(text);
  // The first byte sets a limit of 0 to 63 and still belongs to the text: "A", 65, gives 1. Empty
  // input has no first byte to read.
  checkUtf16(text, size == 0 ? 0 : data[0] % 64);
  checkBase64(text);
  checkJson(text);
  return 0;
}
