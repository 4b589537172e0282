/*
 * A hash set with linear probing over a table of views, whose characters lie in blocks the set
 * owns. insert grows the table before it probes, keeping it at most half full, so find can always
 * end at a free slot. Growing moves only the views, not the characters.
 */
#include "domain/chat/seen_ids.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

namespace vessa {
namespace {

constexpr std::size_t kBlockBytes = 64 * 1024;
constexpr std::size_t kMinimumSlots = 64;

std::size_t hashOf(std::string_view id) { return std::hash<std::string_view>{}(id); }

}  // namespace

void SeenIds::reserve(std::size_t count) {
  // Open addressing stays quick below half full.
  const std::size_t wanted = (size_ + count) * 2;
  if (wanted > slots_.size()) grow(wanted);
}

// Returns the slot holding the id, or the free one where it belongs. The table must not be empty,
// and its size must be a power of two for the mask to work.
std::size_t SeenIds::find(std::string_view id) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hashOf(id) & mask;; at = (at + 1) & mask) {
    const std::string_view slot = slots_[at];
    if (slot.data() == nullptr || slot == id) return at;
  }
}

std::optional<std::string_view> SeenIds::insert(std::string_view id) {
  // With 32 ids in 64 slots the next insert wants 66, and the table grows to 128.
  if ((size_ + 1) * 2 > slots_.size()) grow((size_ + 1) * 2);
  std::string_view& slot = slots_[find(id)];
  if (slot.data() != nullptr) return std::nullopt;
  slot = store(id);
  ++size_;
  return slot;
}

bool SeenIds::contains(std::string_view id) const {
  if (slots_.empty()) return false;
  return slots_[find(id)].data() != nullptr;
}

void SeenIds::grow(std::size_t minimumSlots) {
  std::size_t count = kMinimumSlots;
  while (count < minimumSlots) count *= 2;
  std::vector<std::string_view> old = std::exchange(slots_, std::vector<std::string_view>(count));
  for (const std::string_view id : old) {
    if (id.data() != nullptr) slots_[find(id)] = id;
  }
}

std::string_view SeenIds::store(std::string_view id) {
  // The null test gives even an empty first id a real address; with a null pointer its slot would
  // count as free.
  if (id.size() > blockLeft_ || blockCursor_ == nullptr) {
    // A long id gets a block of its own; the current one stays in use.
    if (id.size() > kBlockBytes / 4) {
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(id.size(), 1)));
      if (!id.empty()) std::memcpy(blocks_.back().get(), id.data(), id.size());
      return {blocks_.back().get(), id.size()};
    }
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
    blockCursor_ = blocks_.back().get();
    blockLeft_ = kBlockBytes;
  }
  if (!id.empty()) std::memcpy(blockCursor_, id.data(), id.size());
  const std::string_view stored(blockCursor_, id.size());
  blockCursor_ += id.size();
  blockLeft_ -= id.size();
  return stored;
}

}  // namespace vessa
