#pragma once

#include <cstddef>
#include <functional>
#include <tuple>
#include <utility>

namespace vessa {

inline void hashCombine(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <class K>
concept HasHashMember = requires(const K& key) {
  { key.hash() } -> std::convertible_to<std::size_t>;
};

// Hash for keys of maps and provider families: a record with a `hash()`
// member, a tuple or pair of hashable parts, or anything std::hash takes.
template <class K>
struct KeyHash {
  std::size_t operator()(const K& key) const {
    if constexpr (HasHashMember<K>) {
      return key.hash();
    } else {
      return std::hash<K>{}(key);
    }
  }
};

template <class... Parts>
struct KeyHash<std::tuple<Parts...>> {
  std::size_t operator()(const std::tuple<Parts...>& key) const {
    std::size_t seed = sizeof...(Parts);
    std::apply([&](const auto&... part) { (hashCombine(seed, KeyHash<std::decay_t<decltype(part)>>{}(part)), ...); },
               key);
    return seed;
  }
};

template <class A, class B>
struct KeyHash<std::pair<A, B>> {
  std::size_t operator()(const std::pair<A, B>& key) const {
    std::size_t seed = 2;
    hashCombine(seed, KeyHash<A>{}(key.first));
    hashCombine(seed, KeyHash<B>{}(key.second));
    return seed;
  }
};

// Hash of several values in one go, for records' hash() members.
template <class... Values>
std::size_t hashValues(const Values&... values) {
  std::size_t seed = sizeof...(Values);
  (hashCombine(seed, KeyHash<Values>{}(values)), ...);
  return seed;
}

}  // namespace vessa
