#pragma once

// Reading transcript JSON lines for the parsers. Each line is decoded once
// with simdjson; values are views into the decoder and live until the next
// line is decoded, so handlers copy what they keep.
//
// Every string a parser copies out goes through the same cut as the decoded
// line would get from a walk of truncateChatTextPayloads: texts past 200000
// UTF-16 units are cut and marked, except inline image data (a data:image/
// URL, or the "data" member of an object whose media type is an image).

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <simdjson.h>

namespace vessa::transcript_json {

using Element = simdjson::dom::element;
using Object = simdjson::dom::object;
using Array = simdjson::dom::array;

// Calls `onLine(line)` for every line of `text`, split at LF, CR LF or a lone
// CR; a final terminator adds no empty line. Lines are not trimmed.
template <class OnLine>
void forEachLine(std::string_view text, OnLine&& onLine) {
  std::size_t start = 0;
  const std::size_t size = text.size();
  // The next line feed is kept until a line passes it, so a line feed is
  // looked for once however many lone CRs come before it; CRs are looked
  // for only inside the line just found, while it is in the cache.
  std::size_t lineFeed = 0;
  bool lineFeedKnown = false;
  while (start < size) {
    // Lines can be megabytes long: both searches run as memchr.
    if (!lineFeedKnown || lineFeed < start) {
      lineFeed = text.find('\n', start);
      if (lineFeed == std::string_view::npos) lineFeed = size;
      lineFeedKnown = true;
    }
    std::size_t end = lineFeed;
    if (const void* carriageReturn = std::memchr(text.data() + start, '\r', end - start)) {
      end = static_cast<std::size_t>(static_cast<const char*>(carriageReturn) - text.data());
    }
    onLine(text.substr(start, end - start));
    if (end >= size) return;
    start = end + ((text[end] == '\r' && end + 1 < size && text[end + 1] == '\n') ? 2 : 1);
  }
}

// Decodes one line at a time into a reused buffer. When the line lies inside
// a buffer with room after it (`available` bytes readable from line.data()),
// it is parsed in place without a copy.
class LineDecoder {
 public:
  // The decoded value, or none for a line that is not valid JSON (a cut
  // string, invalid UTF-8, two values glued together).
  std::optional<Element> decode(std::string_view line, std::size_t available);

 private:
  simdjson::dom::parser parser_;
  std::string padded_;
};

// Members. A present member may be null; the typed readers treat a value of
// another type as absent.
std::optional<Element> member(const Object& object, std::string_view key);
// Present and not null.
bool hasValue(const Object& object, std::string_view key);

// The first member named by each of `keys`, as member() would find each, in
// one walk of the object: a row's few envelope names cost one pass instead
// of one pass per name (most objects lack some of them).
template <std::size_t N>
std::array<std::optional<Element>, N> membersNamed(const Object& object, const std::array<std::string_view, N>& keys) {
  std::array<std::optional<Element>, N> found;
  std::size_t missing = N;
  for (const auto field : object) {
    for (std::size_t at = 0; at < N; ++at) {
      if (found[at] || field.key != keys[at]) continue;
      found[at] = field.value;
      if (--missing == 0) return found;
      break;
    }
  }
  return found;
}

std::optional<Object> objectMember(const Object& object, std::string_view key);
std::optional<Array> arrayMember(const Object& object, std::string_view key);
std::optional<Object> asObject(const Element& value);
std::optional<Array> asArray(const Element& value);

// The string as it stands in the line (ids, types, keys): no cut.
std::optional<std::string_view> rawString(const Object& object, std::string_view key);
std::optional<std::string_view> rawString(const Element& value);

// A string member as a parser copies it: cut like the payload walk does.
std::optional<std::string> payloadString(const Object& object, std::string_view key);
// A string found outside an object's "data" member (a list element).
std::optional<std::string> payloadString(const Element& value);
// The same string viewed where it lies, unless the cut changes it: then it is
// kept in `storage`. Valid while the line and `storage` are.
std::optional<std::string_view> payloadView(const Object& object, std::string_view key, std::string& storage);
std::optional<std::string_view> payloadView(const Element& value, std::string& storage);
// The media type that decides whether "data" is image data: "media_type",
// else "mimeType" when "media_type" is absent.
std::optional<std::string_view> payloadMediaType(const Object& object);

bool isTrue(const Object& object, std::string_view key);
bool isNumber(const Element& value);
std::optional<double> numberMember(const Object& object, std::string_view key);
std::optional<double> asNumber(const Element& value);
// A number's integer part, truncated toward zero.
std::optional<std::int64_t> integerPart(const Object& object, std::string_view key);
std::optional<std::int64_t> asIntegerPart(const Element& value);
// A JSON integer (not a fraction) that fits.
std::optional<std::int64_t> exactInteger(const Object& object, std::string_view key);

// An object read by many names, absent ones included: its members are
// hashed once, so each lookup is a probe rather than a walk of every member.
// Views the decoder like the object itself. The readers below take it where
// they take an object and answer the same.
class IndexedObject {
 public:
  explicit IndexedObject(const Object& object);
  const Object& object() const { return object_; }
  // The first member named `key`, as the object's own lookup finds it.
  std::optional<Element> member(std::string_view key) const;

 private:
  static constexpr std::size_t kSlots = 64;
  // Past three quarters of the slots lookups go to the object itself.
  static constexpr std::size_t kMaxMembers = kSlots * 3 / 4;
  Object object_;
  std::size_t count_ = 0;
  bool indexed_ = true;
  // 0 for a free slot, else 1 + the member's place in members_.
  std::array<std::uint8_t, kSlots> slots_{};
  struct Member {
    std::string_view key;
    Element value;
  };
  // Only the first count_ are set: an index is made for every entry, which
  // holds a dozen names, so the rest is left as it is.
  union {
    Member members_[kMaxMembers];
  };
};

std::optional<Element> member(const IndexedObject& object, std::string_view key);
bool hasValue(const IndexedObject& object, std::string_view key);
std::optional<Object> objectMember(const IndexedObject& object, std::string_view key);
std::optional<Array> arrayMember(const IndexedObject& object, std::string_view key);
std::optional<std::string_view> rawString(const IndexedObject& object, std::string_view key);
std::optional<std::string> payloadString(const IndexedObject& object, std::string_view key);
std::optional<std::string_view> payloadView(const IndexedObject& object, std::string_view key, std::string& storage);
bool isTrue(const IndexedObject& object, std::string_view key);
std::optional<double> numberMember(const IndexedObject& object, std::string_view key);
std::optional<std::int64_t> integerPart(const IndexedObject& object, std::string_view key);
std::optional<std::string> textForm(const IndexedObject& object, std::string_view key);

// Any non-null value in text form: strings as payload strings, integers and
// fractions as numbers are written, true/false, lists and objects as JSON.
std::optional<std::string> textForm(const Object& object, std::string_view key);
std::optional<std::string> textForm(const Element& value);

// Compact JSON of a value, strings cut like payload strings.
std::string encodeJson(const Element& value);

}  // namespace vessa::transcript_json
