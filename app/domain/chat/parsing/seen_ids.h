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
#include <vector>

namespace vessa {

class SeenIds {
 public:
  // Room for `count` more ids without growing the table.
  void reserve(std::size_t count);
  // The set's own copy of `id` when it was new, none when already there.
  std::optional<std::string_view> insert(std::string_view id);
  bool contains(std::string_view id) const;
  std::size_t size() const { return ids_.size(); }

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
  void grow(std::size_t minimumSlots);
  std::string_view store(std::string_view id);

  std::vector<Slot> slots_;
  // Grows in blocks, so adding an id never copies the earlier ones.
  std::deque<std::string_view> ids_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* blockCursor_ = nullptr;
  std::size_t blockLeft_ = 0;
};

}  // namespace vessa
