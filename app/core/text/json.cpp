/*
 * Parses JSON text and reads typed values out of objects, reporting bad input as FormatError.
 * parseJson measures the nesting with checkDepth before the library builds any value.
 * JsonObjectReader looks keys up through find; the required getters go on through require, which
 * throws when the key is absent, and the optional ones through present, which treats absent and
 * null alike. A wrong type ends in failType and fail, which put the key's dotted path in the
 * message, and nested readers carry that path on.
 */
#include "core/text/json.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "core/base/errors.h"

namespace vessa {
namespace {

// Counts open brackets and braces in one pass, without recursion. Those inside strings are
// skipped, so the text value "[[[" adds no depth. With the limit at 512, that many levels pass and
// the 513th opening throws.
void checkDepth(std::string_view text) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      // The character after a backslash can never end the string: in "a\"[" the inner quote is
      // passed over, and the bracket still counts as text.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > kMaxJsonDepth) {
          throw FormatError("invalid JSON: nested deeper than " + std::to_string(kMaxJsonDepth) +
                            " levels");
        }
        break;
      case ']':
      case '}':
        // Unbalanced closers are left for the parser to report.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
}

std::string_view describeType(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "an integer";
    case Json::value_t::number_float:
      return "a float";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::binary:
      return "binary data";
    case Json::value_t::discarded:
      break;
  }
  return "nothing";
}

}  // namespace

Json parseJson(std::string_view text) {
  checkDepth(text);
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& error) {
    // Mostly parse_error, but a number too large for a double is out_of_range.
    // The library prefixes its own id ("[json.exception.parse_error.101] ").
    std::string_view message = error.what();
    if (auto close = message.find("] "); !message.empty() && message.front() == '[' &&
                                        close != std::string_view::npos) {
      message.remove_prefix(close + 2);
    }
    // The message is a view into the caught exception's own text, so it is copied into the new
    // error while that exception is still alive.
    throw FormatError("invalid JSON: " + std::string(message));
  }
}

// Json keeps insertion order, so sorting makes objects with the same members give the same text:
// {"b":1,"a":2} gives "a,b".
std::string jsonMemberNames(const Json& object) {
  std::vector<std::string> names;
  if (object.is_object()) {
    for (const auto& [key, value] : object.items()) names.push_back(key);
  }
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const auto& name : names) joined += (joined.empty() ? "" : ",") + name;
  return joined;
}

std::string toJsonText(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

JsonObjectReader::JsonObjectReader(const Json& object, std::string path)
    : object_(&object), path_(std::move(path)) {
  if (!object.is_object()) {
    throw FormatError((path_.empty() ? std::string("value") : "\"" + path_ + "\"") +
                      ": expected an object, got " + std::string(describeType(object)));
  }
}

// ordered_json searches its members one after another, so a lookup takes time in proportion to the
// object's size.
const Json* JsonObjectReader::find(std::string_view key) const {
  auto it = object_->find(key);
  return it == object_->end() ? nullptr : &*it;
}

bool JsonObjectReader::has(std::string_view key) const { return find(key) != nullptr; }

bool JsonObjectReader::isNull(std::string_view key) const {
  const Json* value = find(key);
  return value != nullptr && value->is_null();
}

// At the top level the key stands alone. Below it the parts are joined by a dot, so "port" read
// under "hosts[2]" is reported as "hosts[2].port".
std::string JsonObjectReader::childPath(std::string_view key) const {
  if (path_.empty()) return std::string(key);
  std::string result = path_;
  result += '.';
  result += key;
  return result;
}

void JsonObjectReader::fail(std::string_view key, std::string_view problem) const {
  throw FormatError("\"" + childPath(key) + "\": " + std::string(problem));
}

void JsonObjectReader::failType(std::string_view key, std::string_view expected,
                                const Json& actual) const {
  fail(key, "expected " + std::string(expected) + ", got " + std::string(describeType(actual)));
}

const Json& JsonObjectReader::require(std::string_view key) const {
  const Json* value = find(key);
  // fail does not return, so the line below never dereferences a null pointer.
  if (value == nullptr) fail(key, "missing");
  return *value;
}

const Json* JsonObjectReader::present(std::string_view key) const {
  const Json* value = find(key);
  return value == nullptr || value->is_null() ? nullptr : value;
}

std::string JsonObjectReader::requireString(std::string_view key) const {
  const Json& value = require(key);
  if (!value.is_string()) failType(key, "a string", value);
  return value.get_ref<const std::string&>();
}

// Absent and null both give none here; a caller that must tell them apart has to ask has or
// isNull.
std::optional<std::string> JsonObjectReader::optionalString(std::string_view key) const {
  const Json* value = present(key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) failType(key, "a string", *value);
  return value->get_ref<const std::string&>();
}

std::int64_t JsonObjectReader::toInt(std::string_view key, const Json& value) const {
  // Tested first because is_number_integer is true for unsigned values too, and a plain conversion
  // would turn 9223372036854775808 into a negative number. That value is refused, while
  // 9223372036854775807 passes. An integer too large even for 64 unsigned bits is parsed as a
  // float, so it fails the type check below.
  if (value.is_number_unsigned()) {
    auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      fail(key, "integer out of range");
    }
    return static_cast<std::int64_t>(number);
  }
  if (!value.is_number_integer()) failType(key, "an integer", value);
  return value.get<std::int64_t>();
}

std::int64_t JsonObjectReader::requireInt(std::string_view key) const {
  return toInt(key, require(key));
}

std::optional<std::int64_t> JsonObjectReader::optionalInt(std::string_view key) const {
  const Json* value = present(key);
  if (value == nullptr) return std::nullopt;
  return toInt(key, *value);
}

double JsonObjectReader::requireNumber(std::string_view key) const {
  const Json& value = require(key);
  if (!value.is_number()) failType(key, "a number", value);
  // Integers beyond 2^53 may be rounded to fit a double: 9007199254740993 comes back as
  // 9007199254740992.
  return value.get<double>();
}

std::optional<double> JsonObjectReader::optionalNumber(std::string_view key) const {
  const Json* value = present(key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_number()) failType(key, "a number", *value);
  return value->get<double>();
}

bool JsonObjectReader::requireBool(std::string_view key) const {
  const Json& value = require(key);
  if (!value.is_boolean()) failType(key, "a boolean", value);
  return value.get<bool>();
}

std::optional<bool> JsonObjectReader::optionalBool(std::string_view key) const {
  const Json* value = present(key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_boolean()) failType(key, "a boolean", *value);
  return value->get<bool>();
}

JsonObjectReader JsonObjectReader::requireObject(std::string_view key) const {
  const Json& value = require(key);
  if (!value.is_object()) failType(key, "an object", value);
  // The child points into the same JSON tree, so the root value must outlive it, though this
  // reader need not.
  return JsonObjectReader(value, childPath(key));
}

std::optional<JsonObjectReader> JsonObjectReader::optionalObject(std::string_view key) const {
  const Json* value = present(key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_object()) failType(key, "an object", *value);
  return JsonObjectReader(*value, childPath(key));
}

const Json& JsonObjectReader::requireArray(std::string_view key) const {
  const Json& value = require(key);
  if (!value.is_array()) failType(key, "an array", value);
  return value;
}

const Json* JsonObjectReader::optionalArray(std::string_view key) const {
  const Json* value = present(key);
  if (value != nullptr && !value->is_array()) failType(key, "an array", *value);
  return value;
}

// Missing keys are reported first, in the order of the list, then unexpected ones. With "a" and
// "b" allowed, {"a":1,"c":2} fails on the missing "b" before "c" is looked at. A key holding null
// counts as present.
void JsonObjectReader::requireExactKeys(std::initializer_list<std::string_view> keys) const {
  for (std::string_view key : keys) {
    if (!has(key)) fail(key, "missing");
  }
  for (const auto& [key, value] : object_->items()) {
    bool expected = false;
    for (std::string_view allowed : keys) {
      if (key == allowed) {
        expected = true;
        break;
      }
    }
    if (!expected) fail(key, "unexpected key");
  }
}

}  // namespace vessa
