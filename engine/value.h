#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/export.h"

namespace vessa::engine {

class Value;

using Bytes = std::vector<std::uint8_t>;
using ValueList = std::vector<Value>;

// Key/value pairs in insertion order; the wire format and the receiving side
// both see entries in the order they were added.
class VESSA_ENGINE_EXPORT ValueMap {
 public:
  using Entry = std::pair<Value, Value>;
  using Entries = std::vector<Entry>;

  ValueMap() = default;
  ValueMap(std::initializer_list<Entry> entries);

  // Replaces the value of an existing equal key in place, else appends.
  void insert(Value key, Value value);
  // Appends without looking for an equal key: for builders that know the key
  // is new, and for the decoder, which keeps the sender's entries as sent.
  void append(Value key, Value value);
  const Value* find(const Value& key) const;
  Value* find(const Value& key);
  // The value under a string key, or a null value when it is absent.
  const Value& operator[](std::string_view key) const;

  std::size_t size() const;
  bool empty() const;
  void reserve(std::size_t count);
  const Entries& entries() const { return entries_; }
  Entries::const_iterator begin() const;
  Entries::const_iterator end() const;

  bool operator==(const ValueMap& other) const;

 private:
  Entries entries_;
};

// One value that crosses the boundary: a copy owned by whoever holds it.
class VESSA_ENGINE_EXPORT Value {
 public:
  using Variant = std::variant<std::monostate, bool, std::int64_t, double, std::string, Bytes,
                               std::vector<std::int32_t>, std::vector<std::int64_t>, std::vector<float>,
                               std::vector<double>, ValueList, ValueMap>;

  Value() = default;
  Value(std::monostate) {}
  Value(bool value) : variant_(value) {}
  // Every integer is carried as int64 (an unsigned above INT64_MAX wraps).
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  Value(T value) : variant_(static_cast<std::int64_t>(value)) {}
  Value(double value) : variant_(value) {}
  Value(const char* value) : variant_(std::string(value)) {}
  Value(std::string_view value) : variant_(std::string(value)) {}
  Value(std::string value) : variant_(std::move(value)) {}
  Value(Bytes value) : variant_(std::move(value)) {}
  Value(std::vector<std::int32_t> value) : variant_(std::move(value)) {}
  Value(std::vector<std::int64_t> value) : variant_(std::move(value)) {}
  Value(std::vector<float> value) : variant_(std::move(value)) {}
  Value(std::vector<double> value) : variant_(std::move(value)) {}
  Value(ValueList value) : variant_(std::move(value)) {}
  Value(ValueMap value) : variant_(std::move(value)) {}

  bool isNull() const { return std::holds_alternative<std::monostate>(variant_); }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(variant_);
  }
  // Throws std::bad_variant_access when the value holds another kind.
  template <class T>
  const T& get() const {
    return std::get<T>(variant_);
  }
  template <class T>
  T& get() {
    return std::get<T>(variant_);
  }
  template <class T>
  const T* getIf() const {
    return std::get_if<T>(&variant_);
  }
  template <class T>
  T* getIf() {
    return std::get_if<T>(&variant_);
  }

  const Variant& variant() const { return variant_; }
  Variant& variant() { return variant_; }

  // Deep; doubles compare as IEEE numbers, so a NaN is unequal to itself.
  bool operator==(const Value& other) const { return variant_ == other.variant_; }

 private:
  Variant variant_;
};

// Defined here, where Value is complete.
inline std::size_t ValueMap::size() const { return entries_.size(); }
inline bool ValueMap::empty() const { return entries_.empty(); }
inline void ValueMap::reserve(std::size_t count) { entries_.reserve(count); }
inline ValueMap::Entries::const_iterator ValueMap::begin() const { return entries_.begin(); }
inline ValueMap::Entries::const_iterator ValueMap::end() const { return entries_.end(); }

}  // namespace vessa::engine
