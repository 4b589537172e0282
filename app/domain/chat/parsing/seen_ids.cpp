/*
 * Keeps a set of ids in three stores that work together: blocks hold the characters, ids_ holds
 * views of them in arrival order, and slots_ is a hash table of positions in ids_. Adding goes
 * through place, which grows the table if needed, probes it with find and calls store for a new
 * id. Lookups use the same probe, but turn away an empty table first.
 */
#include "domain/chat/parsing/seen_ids.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace vessa {
namespace {

constexpr std::size_t kBlockBytes = 64 * 1024;
// Has to be a power of two: grow only doubles it, and find wraps around with size - 1 as a bit
// mask.
constexpr std::size_t kMinimumSlots = 64;

std::uint32_t tagOf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

// Open addressing stays quick below three quarters full.
std::size_t slotsFor(std::size_t ids) { return ids + ids / 3 + 1; }

}  // namespace

void SeenIds::reserve(std::size_t count) {
  const std::size_t wanted = slotsFor(ids_.size() + count);
  if (wanted > slots_.size()) grow(wanted);
}

// Needs a table that has slots, with at least one free: a free slot is what ends the probe for an
// unknown id.
std::size_t SeenIds::find(std::string_view id, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  const std::uint32_t tag = tagOf(hash);
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot slot = slots_[at];
    if (slot.position == 0 || (slot.tag == tag && ids_[slot.position - 1] == id)) return at;
  }
}

std::uint64_t SeenIds::hashOf(std::string_view id) { return std::hash<std::string_view>{}(id); }

std::optional<std::string_view> SeenIds::insert(std::string_view id) { return insert(id, hashOf(id)); }

std::optional<std::string_view> SeenIds::insert(std::string_view id, std::uint64_t hash) {
  if (!place(id, hash).added) return std::nullopt;
  return ids_.back();
}

SeenIds::Placed SeenIds::place(std::string_view id) { return place(id, hashOf(id)); }

SeenIds::Placed SeenIds::place(std::string_view id, std::uint64_t hash) {
  // Counts the coming id too: with 64 slots, the 48th id asks for 48 + 16 + 1 = 65 and the table
  // doubles. This must precede taking the slot reference, which growing would invalidate.
  if (slotsFor(ids_.size() + 1) > slots_.size()) grow(slotsFor(ids_.size() + 1));
  Slot& slot = slots_[find(id, hash)];
  if (slot.position != 0) return {slot.position - 1, false};
  ids_.push_back(store(id));
  slot = {static_cast<std::uint32_t>(ids_.size()), tagOf(hash)};
  return {ids_.size() - 1, true};
}

bool SeenIds::contains(std::string_view id) const { return positionOf(id).has_value(); }

void SeenIds::prefetch(std::uint64_t hash) const {
  if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
}

std::optional<std::size_t> SeenIds::positionOf(std::string_view id) const {
  if (slots_.empty()) return std::nullopt;
  const Slot slot = slots_[find(id, hashOf(id))];
  if (slot.position == 0) return std::nullopt;
  return slot.position - 1;
}

void SeenIds::grow(std::size_t minimumSlots) {
  std::size_t count = kMinimumSlots;
  while (count < minimumSlots) count *= 2;
  slots_.assign(count, Slot{});
  // The ids are distinct, so each find here ends at a free slot. Their text stays where it is.
  for (std::size_t position = 0; position < ids_.size(); ++position) {
    const std::uint64_t hash = hashOf(ids_[position]);
    slots_[find(ids_[position], hash)] = {static_cast<std::uint32_t>(position + 1), tagOf(hash)};
  }
}

std::string_view SeenIds::store(std::string_view id) {
  // An empty first id passes the size test, as 0 > 0 is false; the null check is what gets it a
  // block.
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
