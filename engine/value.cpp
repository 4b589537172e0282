/*
 * Keeps the map as a flat vector of pairs, so entries hold their order and a lookup scans from the
 * front in linear time.
 */
#include "engine/value.h"

#include <algorithm>

namespace vessa::engine {

ValueMap::ValueMap(std::initializer_list<Entry> entries) {
  entries_.reserve(entries.size());
  // Repeated keys collapse: a=1, b=2, a=3 becomes a=3, b=2.
  for (const auto& [key, value] : entries) insert(key, value);
}

void ValueMap::insert(Value key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return;
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

// If this adds a duplicate key, lookups return the earlier entry.
void ValueMap::append(Value key, Value value) { entries_.emplace_back(std::move(key), std::move(value)); }

const Value* ValueMap::find(const Value& key) const {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.first == key; });
  return it == entries_.end() ? nullptr : &it->second;
}

Value* ValueMap::find(const Value& key) {
  return const_cast<Value*>(std::as_const(*this).find(key));
}

const Value& ValueMap::operator[](std::string_view key) const {
  // Static, so the returned reference outlives the call.
  static const Value absent;
  for (const auto& [entryKey, value] : entries_) {
    const auto* text = entryKey.getIf<std::string>();
    if (text != nullptr && *text == key) return value;
  }
  return absent;
}

// Order counts: the same pairs added in another order compare unequal.
bool ValueMap::operator==(const ValueMap& other) const { return entries_ == other.entries_; }

}  // namespace vessa::engine
