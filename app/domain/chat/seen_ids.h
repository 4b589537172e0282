#pragma once

// The ids a transcript parse has met, for skipping entries repeated across
// segments. Each id is copied once into blocks the set owns, so the views it
// hands out stay valid as long as the set, and a lookup allocates nothing.

#include <cstddef>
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
  std::size_t size() const { return size_; }

 private:
  // A free slot has no data pointer. Slots hold no hash: the table stays
  // small enough to sit in cache, and growing hashes each id once more.
  std::size_t find(std::string_view id) const;
  void grow(std::size_t minimumSlots);
  std::string_view store(std::string_view id);

  std::vector<std::string_view> slots_;
  std::size_t size_ = 0;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* blockCursor_ = nullptr;
  std::size_t blockLeft_ = 0;
};

}  // namespace vessa
