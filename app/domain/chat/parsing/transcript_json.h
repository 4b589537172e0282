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
#include <concepts>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <simdjson.h>

#include "core/text/text_search.h"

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
  while (start < size) {
    // Lines can be megabytes long: CR and LF are looked for in one pass.
    std::size_t end = findLineEnd(text, start);
    if (end == std::string_view::npos) end = size;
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

// Whether `size` bytes at `a` and `b` are the same. Member names are short:
// compared in two overlapping loads each rather than by a call to memcmp,
// which every member of every row would pay.
inline bool sameBytes(const char* a, const char* b, std::size_t size) {
  const auto load8 = [](const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
  };
  const auto load4 = [](const char* at) {
    std::uint32_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
  };
  if (size >= 8) {
    if (size > 16) return std::memcmp(a, b, size) == 0;
    return load8(a) == load8(b) && load8(a + size - 8) == load8(b + size - 8);
  }
  if (size >= 4) return load4(a) == load4(b) && load4(a + size - 4) == load4(b + size - 4);
  for (std::size_t at = 0; at < size; ++at) {
    if (a[at] != b[at]) return false;
  }
  return true;
}

// Whether a view holds exactly `word`: the row kinds each row is told apart
// by, compared without a call per comparison.
inline bool textIs(std::string_view text, std::string_view word) {
  return text.size() == word.size() && sameBytes(text.data(), word.data(), word.size());
}

// Members. A present member may be null; the typed readers treat a value of
// another type as absent. The small readers are defined here: every row
// calls them dozens of times, and a call into another file costs more than
// the reading.
inline std::optional<Element> member(const Object& object, std::string_view key) {
  // The object's own lookup, written out so that a name given as a literal
  // is compared at its known length rather than by a call per member.
  const auto end = object.end();
  for (auto field = object.begin(); field != end; ++field) {
    if (field.key_length() == key.size() && sameBytes(field.key_c_str(), key.data(), key.size())) {
      return field.value();
    }
  }
  return std::nullopt;
}

// The first member named by each of `keys`, as member() would find each, in
// one walk of the object: a row's few envelope names cost one pass instead
// of one pass per name (most objects lack some of them).
template <std::size_t N>
std::array<std::optional<Element>, N> membersNamed(const Object& object, const std::array<std::string_view, N>& keys) {
  std::array<std::optional<Element>, N> found;
  std::size_t missing = N;
  for (auto field = object.begin(), end = object.end(); field != end; ++field) {
    // Lengths first, from the member without making a view: most differ.
    const std::uint32_t length = field.key_length();
    for (std::size_t at = 0; at < N; ++at) {
      if (found[at] || keys[at].size() != length || !sameBytes(field.key_c_str(), keys[at].data(), length)) {
        continue;
      }
      found[at] = field.value();
      if (--missing == 0) return found;
      break;
    }
  }
  return found;
}

inline std::optional<Object> asObject(const Element& value) {
  Object object;
  if (value.get_object().get(object) != simdjson::SUCCESS) return std::nullopt;
  return object;
}
inline std::optional<Array> asArray(const Element& value) {
  Array array;
  if (value.get_array().get(array) != simdjson::SUCCESS) return std::nullopt;
  return array;
}
// The string as it stands in the line (ids, types, keys): no cut.
inline std::optional<std::string_view> rawString(const Element& value) {
  std::string_view text;
  if (value.get_string().get(text) != simdjson::SUCCESS) return std::nullopt;
  return text;
}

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
  std::optional<Element> member(std::string_view key) const {
    if (!indexed_) return transcript_json::member(object_, key);
    for (std::size_t at = slotOf(key);; at = (at + 1) % kSlots) {
      const std::uint8_t place = slots_[at];
      if (place == 0) return std::nullopt;
      if (members_[place - 1].key == key) return members_[place - 1].value;
    }
  }

 private:
  static constexpr std::size_t kSlots = 64;
  // Member names are short and mostly differ in length or at their ends; a
  // collision only costs a probe.
  static std::size_t slotOf(std::string_view key) {
    if (key.empty()) return 0;
    const std::size_t mixed = key.size() * 7 + static_cast<unsigned char>(key.front()) * 31 +
                              static_cast<unsigned char>(key.back()) * 17 +
                              static_cast<unsigned char>(key[key.size() / 2]);
    return mixed % kSlots;
  }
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

inline std::optional<Element> member(const IndexedObject& object, std::string_view key) { return object.member(key); }

// An object or its index: the readers by name take either alike.
template <class Fields>
concept MemberSource = std::same_as<Fields, Object> || std::same_as<Fields, IndexedObject>;

// Present and not null.
template <MemberSource Fields>
bool hasValue(const Fields& object, std::string_view key) {
  const auto value = member(object, key);
  return value && !value->is_null();
}
template <MemberSource Fields>
bool isTrue(const Fields& object, std::string_view key) {
  const auto value = member(object, key);
  bool flag = false;
  return value && value->get_bool().get(flag) == simdjson::SUCCESS && flag;
}
template <MemberSource Fields>
std::optional<Object> objectMember(const Fields& object, std::string_view key) {
  const auto value = member(object, key);
  return value ? asObject(*value) : std::nullopt;
}
template <MemberSource Fields>
std::optional<Array> arrayMember(const Fields& object, std::string_view key) {
  const auto value = member(object, key);
  return value ? asArray(*value) : std::nullopt;
}
// The string as it stands in the line: no cut.
template <MemberSource Fields>
std::optional<std::string_view> rawString(const Fields& object, std::string_view key) {
  const auto value = member(object, key);
  return value ? rawString(*value) : std::nullopt;
}

std::optional<std::string> payloadString(const IndexedObject& object, std::string_view key);
std::optional<std::string_view> payloadView(const IndexedObject& object, std::string_view key, std::string& storage);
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
