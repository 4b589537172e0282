#pragma once

// Maps and sets keyed by text that take a view for a lookup: the parsers
// look up ids they read from a line without copying them into a string.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vessa {

struct TextKeyHash {
  using is_transparent = void;
  // Not noexcept on purpose: libstdc++ then keeps each key's hash with it,
  // as for std::hash<std::string>, instead of hashing the keys of a bucket
  // again on every lookup.
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

template <class Value>
using TextKeyedMap = std::unordered_map<std::string, Value, TextKeyHash, std::equal_to<>>;

using TextKeySet = std::unordered_set<std::string, TextKeyHash, std::equal_to<>>;

}  // namespace vessa
