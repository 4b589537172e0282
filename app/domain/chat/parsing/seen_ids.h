#pragma once

// The ids a transcript parse has met, for skipping entries repeated across
// segments. Each id is copied once into blocks the set owns, so the views it
// hands out stay valid as long as the set, and a lookup allocates nothing.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace vessa {

class SeenIds {
 public:
  // Room for `count` more ids without growing the table.
  void reserve(std::size_t count);
  // The set's own copy of `id` when it was new, none when already there.
  std::optional<std::string_view> insert(std::string_view id);
  // The same with the id's hashOf, for a caller that prefetched it.
  std::optional<std::string_view> insert(std::string_view id, std::uint64_t hash);
  bool contains(std::string_view id) const;
  std::size_t size() const { return ids_.size(); }
  // The hash an id is found by, worked out once for a prefetch and the
  // insert after it.
  static std::uint64_t hashOf(std::string_view id);
  // Starts fetching the slot an id of this hash probes first: the table is
  // read at random, and a caller can do other work before it inserts.
  void prefetch(std::uint64_t hash) const;

  // Ids are numbered from 0 in the order they came.
  struct Placed {
    std::size_t position;
    bool added;
  };
  // The position of `id`, added when new.
  Placed place(std::string_view id);
  std::optional<std::size_t> positionOf(std::string_view id) const;

 private:
  // A slot names its id by position in ids_ (0: free) and keeps some bits
  // of its hash, so a probe rarely reads an id. Eight bytes a slot: the
  // table stays small enough for the cache, where each lookup lands at
  // random.
  struct Slot {
    std::uint32_t position = 0;
    std::uint32_t tag = 0;
  };

  std::size_t find(std::string_view id, std::uint64_t hash) const;
  Placed place(std::string_view id, std::uint64_t hash);
  void grow(std::size_t minimumSlots);
  std::string_view store(std::string_view id);

  std::vector<Slot> slots_;
  // Grows in blocks, so adding an id never copies the earlier ones.
  std::deque<std::string_view> ids_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* blockCursor_ = nullptr;
  std::size_t blockLeft_ = 0;
};

// Ids with a value each (such as the index of the block a call id names),
// kept as SeenIds keeps ids: a lookup allocates nothing, and the whole map
// is freed as a few blocks.
template <class Value>
class IdMap {
 public:
  Value* find(std::string_view id) {
    const auto position = ids_.positionOf(id);
    return position ? &values_[*position] : nullptr;
  }
  const Value* find(std::string_view id) const {
    const auto position = ids_.positionOf(id);
    return position ? &values_[*position] : nullptr;
  }
  bool contains(std::string_view id) const { return ids_.positionOf(id).has_value(); }
  bool empty() const { return values_.empty(); }
  // Room for `count` more ids without growing.
  void reserve(std::size_t count) {
    ids_.reserve(count);
    values_.reserve(values_.size() + count);
  }
  // Sets the value of `id`, which is added when new.
  void set(std::string_view id, Value value) {
    const auto placed = ids_.place(id);
    if (placed.added) {
      values_.push_back(std::move(value));
    } else {
      values_[placed.position] = std::move(value);
    }
  }
  // Every value, in the order the ids came.
  std::vector<Value>& values() { return values_; }

 private:
  SeenIds ids_;
  std::vector<Value> values_;
};

}  // namespace vessa
