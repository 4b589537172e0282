/*
 * Decodes transcript lines and turns their JSON values into strings, numbers and text. LineDecoder
 * yields an element, and the readers then fetch a member by name, from the object itself or from
 * an IndexedObject built over it, and convert it. Shared templates serve both kinds of source, so
 * their answers agree. Copied strings pass through one cut for long text, which spares inline
 * images. A missing member or an unsuitable type gives an empty optional rather than an error.
 */
#include "domain/chat/parsing/transcript_json.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "core/text/ascii_text.h"
#include "domain/chat/chat_models.h"

namespace vessa::transcript_json {
namespace {

// A string no longer than the limit in bytes is never longer in UTF-16
// units, so only long ones pay for counting.
bool cutLeavesAsIs(std::string_view text) {
  return text.size() <= kChatTextPayloadLimit || isInlineImageDataUrl(text);
}

std::string cutPayload(std::string_view text) {
  if (cutLeavesAsIs(text)) return std::string(text);
  return truncateChatTextPayload(text);
}

// When the text is cut, the result points into `storage`, so a later cut into the same string
// invalidates it. Otherwise `storage` is left untouched.
std::string_view cutPayloadView(std::string_view text, std::string& storage) {
  if (cutLeavesAsIs(text)) return text;
  storage = truncateChatTextPayload(text);
  return storage;
}

// Case matters here. A type shorter than six characters is no problem, since substr stops at the
// end of the text.
bool startsWithImage(std::string_view mediaType) { return mediaType.substr(0, 6) == "image/"; }

void appendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char ch : text) {
    // Where char is signed, bytes of a multi-byte UTF-8 character are negative and would pass the
    // test below 0x20. As unsigned they are copied unchanged.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

std::string formatDouble(double value) {
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
    // A whole number written as a fraction in the line ("5.0") reads back as
    // a fraction.
    return formatAsciiDouble(value, std::chars_format::fixed, 1);
  }
  // Shortest form that reads back the same value.
  for (int precision = 1; precision <= 17; ++precision) {
    // Tries ever more digits: 0.25 does not survive one digit but does survive two. Seventeen
    // significant digits are enough for a double to read back unchanged.
    auto shorter = formatAsciiDouble(value, std::chars_format::general, precision);
    if (parseAsciiDouble(shorter) == value) return shorter;
  }
  return formatAsciiDouble(value);
}

// `imageData` is decided by the enclosing object and matters only for a string. It exempts that
// string from the cut; nested values get a flag of their own.
void encodeInto(std::string& out, const Element& value, bool imageData) {
  switch (value.type()) {
    case simdjson::dom::element_type::OBJECT: {
      const Object object = value.get_object().value_unsafe();
      const auto mediaType = payloadMediaType(object);
      const bool imageObject = mediaType && startsWithImage(*mediaType);
      out.push_back('{');
      bool first = true;
      for (const auto field : object) {
        if (!first) out.push_back(',');
        first = false;
        appendJsonString(out, field.key);
        out.push_back(':');
        // The exemption needs both the image type and the name "data", so a long caption in the
        // same object is still cut.
        encodeInto(out, field.value, imageObject && field.key == "data");
      }
      out.push_back('}');
      return;
    }
    case simdjson::dom::element_type::ARRAY: {
      out.push_back('[');
      bool first = true;
      // The range must outlive the loop: a temporary result would not.
      const Array array = value.get_array().value_unsafe();
      for (const Element item : array) {
        if (!first) out.push_back(',');
        first = false;
        // List elements have no member name, so a string in a list is spared only if it is itself
        // an inline image URL.
        encodeInto(out, item, false);
      }
      out.push_back(']');
      return;
    }
    case simdjson::dom::element_type::STRING: {
      const std::string_view text = value.get_string().value_unsafe();
      appendJsonString(out, imageData ? std::string(text) : cutPayload(text));
      return;
    }
    case simdjson::dom::element_type::INT64: out += std::to_string(value.get_int64().value_unsafe()); return;
    case simdjson::dom::element_type::UINT64: out += std::to_string(value.get_uint64().value_unsafe()); return;
    case simdjson::dom::element_type::DOUBLE: out += formatDouble(value.get_double().value_unsafe()); return;
    case simdjson::dom::element_type::BOOL: out += value.get_bool().value_unsafe() ? "true" : "false"; return;
    case simdjson::dom::element_type::NULL_VALUE: out += "null"; return;
  }
}

}  // namespace

std::optional<Element> LineDecoder::decode(std::string_view line, std::size_t available) {
  simdjson::simdjson_result<Element> result;
  // simdjson may read up to SIMDJSON_PADDING bytes past the end of the input. The false passed to
  // parse says that this room exists, so it has to be checked here or made below.
  if (available >= line.size() + simdjson::SIMDJSON_PADDING) {
    result = parser_.parse(line.data(), line.size(), false);
  } else {
    padded_.assign(line);
    // The zeros give the parser its readable room; the length passed to parse still covers the
    // line alone.
    padded_.resize(line.size() + simdjson::SIMDJSON_PADDING, '\0');
    result = parser_.parse(padded_.data(), line.size(), false);
  }
  Element value;
  if (std::move(result).get(value) != simdjson::SUCCESS) return std::nullopt;
  return value;
}

namespace {

// The payload readers by name, for an object and for its index alike.

// Whether the member is image data, which the cut leaves whole.
template <class Fields>
bool isImageData(const Fields& object, std::string_view key) {
  // Compared first, so that other names cost no media type lookup.
  if (key != "data") return false;
  // Goes by presence, not by type: a null "media_type" still hides "mimeType", and the member is
  // then not image data. payloadMediaType follows the same rule, which keeps the readers and
  // encodeJson in step.
  const auto mediaType = member(object, "media_type") ? rawString(object, "media_type")
                                                      : rawString(object, "mimeType");
  return mediaType && startsWithImage(*mediaType);
}

template <class Fields>
std::optional<std::string> payloadStringIn(const Fields& object, std::string_view key) {
  const auto text = rawString(object, key);
  if (!text) return std::nullopt;
  if (isImageData(object, key)) return std::string(*text);
  return cutPayload(*text);
}

template <class Fields>
std::optional<std::string_view> payloadViewIn(const Fields& object, std::string_view key, std::string& storage) {
  const auto text = rawString(object, key);
  if (!text) return std::nullopt;
  if (isImageData(object, key)) return text;
  return cutPayloadView(*text, storage);
}

template <class Fields>
std::optional<std::string> textFormIn(const Fields& object, std::string_view key) {
  const auto value = member(object, key);
  if (!value) return std::nullopt;
  // Strings go back through the object, since the element alone no longer shows whether it is the
  // "data" of an image.
  if (value->type() == simdjson::dom::element_type::STRING) return payloadStringIn(object, key);
  return textForm(*value);
}

}  // namespace

// Fills the table that member() probes, with the same start slot and the same step; the two must
// change together.
IndexedObject::IndexedObject(const Object& object) : object_(object) {
  for (const auto field : object) {
    // The table takes 48 names in its 64 slots, so a probe for an absent name meets a free one. A
    // further member ends the indexing, and lookups then walk the object, whatever was indexed
    // before.
    if (count_ == kMaxMembers) {
      indexed_ = false;
      return;
    }
    for (std::size_t at = slotOf(field.key);; at = (at + 1) % kSlots) {
      const std::uint8_t place = slots_[at];
      if (place == 0) {
        // The array sits in a union, so no Member exists there until it is constructed.
        std::construct_at(&members_[count_], Member{field.key, field.value});
        // Stores the count after the increase, so the first member is 1 and 0 still marks a free
        // slot.
        slots_[at] = static_cast<std::uint8_t>(++count_);
        break;
      }
      // A repeated name keeps its first value, as the object's lookup does.
      if (members_[place - 1].key == field.key) break;
    }
  }
}

std::optional<std::string_view> payloadMediaType(const Object& object) {
  if (const auto mediaType = member(object, "media_type")) return rawString(*mediaType);
  return rawString(object, "mimeType");
}

std::optional<std::string> payloadString(const Object& object, std::string_view key) {
  return payloadStringIn(object, key);
}
std::optional<std::string> payloadString(const IndexedObject& object, std::string_view key) {
  return payloadStringIn(object, key);
}

std::optional<std::string_view> payloadView(const Object& object, std::string_view key, std::string& storage) {
  return payloadViewIn(object, key, storage);
}
std::optional<std::string_view> payloadView(const IndexedObject& object, std::string_view key, std::string& storage) {
  return payloadViewIn(object, key, storage);
}

// With no enclosing object to give a media type, only an inline image URL escapes the cut.
std::optional<std::string_view> payloadView(const Element& value, std::string& storage) {
  const auto text = rawString(value);
  return text ? std::optional<std::string_view>(cutPayloadView(*text, storage)) : std::nullopt;
}

std::optional<std::string> payloadString(const Element& value) {
  const auto text = rawString(value);
  return text ? std::optional<std::string>(cutPayload(*text)) : std::nullopt;
}

bool isNumber(const Element& value) {
  const auto type = value.type();
  return type == simdjson::dom::element_type::INT64 || type == simdjson::dom::element_type::UINT64 ||
         type == simdjson::dom::element_type::DOUBLE;
}

// Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992. Number text
// inside a string is not converted.
std::optional<double> asNumber(const Element& value) {
  switch (value.type()) {
    case simdjson::dom::element_type::INT64: return static_cast<double>(value.get_int64().value_unsafe());
    case simdjson::dom::element_type::UINT64: return static_cast<double>(value.get_uint64().value_unsafe());
    case simdjson::dom::element_type::DOUBLE: return value.get_double().value_unsafe();
    default: return std::nullopt;
  }
}

std::optional<double> numberMember(const Object& object, std::string_view key) {
  const auto value = member(object, key);
  return value ? asNumber(*value) : std::nullopt;
}

std::optional<double> numberMember(const IndexedObject& object, std::string_view key) {
  const auto value = object.member(key);
  return value ? asNumber(*value) : std::nullopt;
}

// Saturates where exactInteger gives none: 1e19 becomes the largest int64. Fractions lose their
// decimals, so -2.7 becomes -2.
std::optional<std::int64_t> asIntegerPart(const Element& value) {
  switch (value.type()) {
    case simdjson::dom::element_type::INT64: return value.get_int64().value_unsafe();
    case simdjson::dom::element_type::UINT64: {
      const std::uint64_t raw = value.get_uint64().value_unsafe();
      return raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                 ? std::numeric_limits<std::int64_t>::max()
                 : static_cast<std::int64_t>(raw);
    }
    case simdjson::dom::element_type::DOUBLE: {
      const double raw = std::trunc(value.get_double().value_unsafe());
      if (!std::isfinite(raw)) return std::nullopt;
      // The bound lies a little under 2^63, about 9.223e18, so the cast below stays within range.
      // Doubles from 9.2e18 up to there are also raised to the maximum.
      if (raw >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
      if (raw <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
      return static_cast<std::int64_t>(raw);
    }
    default: return std::nullopt;
  }
}

std::optional<std::int64_t> integerPart(const Object& object, std::string_view key) {
  const auto value = member(object, key);
  return value ? asIntegerPart(*value) : std::nullopt;
}

std::optional<std::int64_t> integerPart(const IndexedObject& object, std::string_view key) {
  const auto value = object.member(key);
  return value ? asIntegerPart(*value) : std::nullopt;
}

// The type as parsed decides: 5 is accepted, but 5.0 is a double and gives none, as does an
// integer above the int64 maximum.
std::optional<std::int64_t> exactInteger(const Object& object, std::string_view key) {
  const auto value = member(object, key);
  if (!value) return std::nullopt;
  if (value->type() == simdjson::dom::element_type::INT64) return value->get_int64().value_unsafe();
  if (value->type() == simdjson::dom::element_type::UINT64) {
    const std::uint64_t raw = value->get_uint64().value_unsafe();
    if (raw <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(raw);
    }
  }
  return std::nullopt;
}

// A null gives none, just like an absent member, while false and 0 give the texts "false" and "0".
// A string comes back without quotes, unlike the strings inside an encoded list or object.
std::optional<std::string> textForm(const Element& value) {
  switch (value.type()) {
    case simdjson::dom::element_type::NULL_VALUE: return std::nullopt;
    case simdjson::dom::element_type::STRING: return payloadString(value);
    default: return encodeJson(value);
  }
}

std::optional<std::string> textForm(const Object& object, std::string_view key) { return textFormIn(object, key); }
std::optional<std::string> textForm(const IndexedObject& object, std::string_view key) {
  return textFormIn(object, key);
}

// Starts without the image exemption, so a bare long string is cut unless it is an inline image
// URL.
std::string encodeJson(const Element& value) {
  std::string out;
  encodeInto(out, value, false);
  return out;
}

}  // namespace vessa::transcript_json
