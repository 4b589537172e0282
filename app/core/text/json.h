#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vessa {

// Key order is kept so that files we rewrite keep the user's order.
using Json = nlohmann::ordered_json;

// Throws FormatError on malformed JSON, invalid UTF-8 or nesting deeper than
// kMaxJsonDepth (deep values would overflow the stack in the recursive
// copy, compare and dump of the JSON library).
inline constexpr int kMaxJsonDepth = 512;
Json parseJson(std::string_view text);

// Compact text; invalid UTF-8 in strings is replaced by U+FFFD instead of
// throwing, so logging or sending a value never fails.
std::string toJsonText(const Json& value);

// The object's member names sorted and joined with commas ("" for anything
// but an object): what a log line may say of a message it could not read.
std::string jsonMemberNames(const Json& object);

// Typed, strict access to one JSON object from outside. "Absent" and "null"
// are different answers (has / isNull), an integer is never a float, and
// optional* accept absent or null but nothing of the wrong type. Every
// failure is a FormatError naming the key and what was wrong.
// The reader refers to the object; it must outlive the reader.
class JsonObjectReader {
 public:
  // `path` names the object in error messages, e.g. "hosts[2]".
  explicit JsonObjectReader(const Json& object, std::string path = {});

  const Json& json() const { return *object_; }
  const std::string& path() const { return path_; }

  bool has(std::string_view key) const;
  // True only when the key is present with the value null.
  bool isNull(std::string_view key) const;

  std::string requireString(std::string_view key) const;
  std::optional<std::string> optionalString(std::string_view key) const;

  // Integer numbers only (1.0 is refused); unsigned values above int64 too.
  std::int64_t requireInt(std::string_view key) const;
  std::optional<std::int64_t> optionalInt(std::string_view key) const;

  // Any number, integer or float.
  double requireNumber(std::string_view key) const;
  std::optional<double> optionalNumber(std::string_view key) const;

  bool requireBool(std::string_view key) const;
  std::optional<bool> optionalBool(std::string_view key) const;

  JsonObjectReader requireObject(std::string_view key) const;
  std::optional<JsonObjectReader> optionalObject(std::string_view key) const;

  const Json& requireArray(std::string_view key) const;
  // Null when absent or null.
  const Json* optionalArray(std::string_view key) const;

  // The object has exactly these keys, no more and no fewer.
  void requireExactKeys(std::initializer_list<std::string_view> keys) const;

 private:
  // The value under key, or null when absent; explicit JSON null is returned.
  const Json* find(std::string_view key) const;
  const Json& require(std::string_view key) const;
  // Value of the key unless absent or null.
  const Json* present(std::string_view key) const;
  [[noreturn]] void fail(std::string_view key, std::string_view problem) const;
  [[noreturn]] void failType(std::string_view key, std::string_view expected,
                             const Json& actual) const;
  std::string childPath(std::string_view key) const;
  std::int64_t toInt(std::string_view key, const Json& value) const;

  const Json* object_;
  std::string path_;
};

}  // namespace vessa
