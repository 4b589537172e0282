#include "transport/video_fec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

extern "C" {
#include <gf_complete.h>
}

namespace vessa::transport {
namespace {

static_assert(kVideoFecShardBytes % 2 == 0, "a shard holds whole 16-bit words");

// Shard indices are the field elements the Cauchy matrix is built from:
// data shard i is y_i = i, parity shard s is x_s = s, so x and y never meet.
constexpr std::size_t kMostShards = std::size_t{1} << 16;
constexpr std::uint32_t kFieldOrder = (std::uint32_t{1} << 16) - 1;

// gf-complete's SIMD region multiply refuses a source and a destination that
// are aligned differently, so every shard is worked on in a slot of a
// vector-aligned buffer whose stride keeps that alignment.
constexpr std::size_t kSlotAlignment = 64;
constexpr std::size_t kSlotBytes = (kVideoFecShardBytes + kSlotAlignment - 1) / kSlotAlignment * kSlotAlignment;

// GF(2^16) with gf-complete's default polynomial. Region products go through
// its SIMD split tables; the few scalar products of building and inverting
// the matrix through its log tables, one lookup each.
class Field {
 public:
  Field() {
    if (gf_init_easy(&region_, 16) == 0) {
      throw std::runtime_error("gf-complete could not set up GF(2^16)");
    }
    if (gf_init_hard(&scalar_, 16, GF_MULT_LOG_TABLE, GF_REGION_DEFAULT, GF_DIVIDE_DEFAULT, 0, 0, 0, nullptr,
                     nullptr) == 0) {
      gf_free(&region_, 1);
      throw std::runtime_error("gf-complete could not set up GF(2^16) log tables");
    }
    log_ = gf_w16_get_log_table(&scalar_);
    antilog_ = gf_w16_get_mult_alog_table(&scalar_);
    if (log_ == nullptr || antilog_ == nullptr) {
      gf_free(&scalar_, 1);
      gf_free(&region_, 1);
      throw std::runtime_error("gf-complete gave no GF(2^16) log tables");
    }
  }
  ~Field() {
    gf_free(&scalar_, 1);
    gf_free(&region_, 1);
  }
  Field(const Field&) = delete;
  Field& operator=(const Field&) = delete;

  std::uint16_t multiply(std::uint16_t a, std::uint16_t b) const {
    if (a == 0 || b == 0) return 0;
    return antilog_[std::uint32_t{log_[a]} + log_[b]];
  }
  // a must not be zero.
  std::uint16_t inverse(std::uint16_t a) const { return antilog_[kFieldOrder - log_[a]]; }

  // destination ^= factor * source over a row of field elements.
  void addMultipleOfRow(std::uint16_t* destination, const std::uint16_t* source, std::uint16_t factor,
                        std::size_t count) const {
    if (factor == 0) return;
    const std::uint32_t factorLog = log_[factor];
    for (std::size_t i = 0; i < count; ++i) {
      if (source[i] != 0) destination[i] ^= antilog_[factorLog + log_[source[i]]];
    }
  }

  // destination (+)= factor * source over one shard, words in little-endian order.
  void multiplyShard(const std::uint8_t* source, std::uint8_t* destination, std::uint16_t factor, bool add) const {
    region_.multiply_region.w32(const_cast<gf_t*>(&region_), const_cast<std::uint8_t*>(source), destination, factor,
                                static_cast<int>(kVideoFecShardBytes), add ? 1 : 0);
  }

 private:
  gf_t region_{};
  gf_t scalar_{};
  const std::uint16_t* log_ = nullptr;
  const std::uint16_t* antilog_ = nullptr;
};

const Field& field() {
  static const Field instance;
  return instance;
}

// The Cauchy matrix entry of parity shard `row` over data shard `column`:
// 1 / (x_row + y_column), addition being XOR.
std::uint16_t coefficient(const Field& gf, std::size_t row, std::size_t column) {
  return gf.inverse(static_cast<std::uint16_t>(row ^ column));
}

struct FreeSlots {
  void operator()(std::uint8_t* slots) const { std::free(slots); }
};
using Slots = std::unique_ptr<std::uint8_t[], FreeSlots>;

Slots allocateSlots(std::size_t count) {
  auto* slots = static_cast<std::uint8_t*>(std::aligned_alloc(kSlotAlignment, count * kSlotBytes));
  if (slots == nullptr) throw std::bad_alloc();
  return Slots(slots);
}

std::uint8_t* slotAt(const Slots& slots, std::size_t index) { return slots.get() + index * kSlotBytes; }

// Copies data shard `index` of the frame into its slot, zero-padding the last.
void fillDataSlot(std::uint8_t* slot, std::span<const std::uint8_t> frame, std::size_t index) {
  const std::size_t offset = index * kVideoFecShardBytes;
  const std::size_t length = std::min(kVideoFecShardBytes, frame.size() - offset);
  std::memcpy(slot, frame.data() + offset, length);
  std::memset(slot + length, 0, kVideoFecShardBytes - length);
}

void copyDataShardToFrame(std::vector<std::uint8_t>& frame, std::size_t index, const std::uint8_t* shard) {
  const std::size_t offset = index * kVideoFecShardBytes;
  const std::size_t length = std::min(kVideoFecShardBytes, frame.size() - offset);
  std::memcpy(frame.data() + offset, shard, length);
}

// Gauss-Jordan elimination of a square matrix, rows of `size` elements.
std::vector<std::uint16_t> invert(const Field& gf, std::vector<std::uint16_t> matrix, std::size_t size) {
  std::vector<std::uint16_t> inverse(size * size, 0);
  for (std::size_t i = 0; i < size; ++i) inverse[i * size + i] = 1;
  auto row = [size](std::vector<std::uint16_t>& of, std::size_t index) { return of.data() + index * size; };
  for (std::size_t column = 0; column < size; ++column) {
    std::size_t pivot = column;
    while (pivot < size && row(matrix, pivot)[column] == 0) ++pivot;
    // Every square submatrix of a Cauchy matrix is invertible.
    if (pivot == size) throw std::logic_error("the erasure code's decoding matrix is singular");
    if (pivot != column) {
      std::swap_ranges(row(matrix, pivot), row(matrix, pivot) + size, row(matrix, column));
      std::swap_ranges(row(inverse, pivot), row(inverse, pivot) + size, row(inverse, column));
    }
    const std::uint16_t scale = gf.inverse(row(matrix, column)[column]);
    for (std::size_t i = 0; i < size; ++i) {
      row(matrix, column)[i] = gf.multiply(row(matrix, column)[i], scale);
      row(inverse, column)[i] = gf.multiply(row(inverse, column)[i], scale);
    }
    for (std::size_t other = 0; other < size; ++other) {
      const std::uint16_t factor = row(matrix, other)[column];
      if (other == column || factor == 0) continue;
      gf.addMultipleOfRow(row(matrix, other), row(matrix, column), factor, size);
      gf.addMultipleOfRow(row(inverse, other), row(inverse, column), factor, size);
    }
  }
  return inverse;
}

std::string countOf(std::size_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string describeFrame(std::size_t frameLength, int parityPercent) {
  return "a frame of " + std::to_string(frameLength) + " bytes at " + std::to_string(parityPercent) + " % parity";
}

}  // namespace

VideoFecShape videoFecShape(std::size_t frameLength, int parityPercent) {
  if (parityPercent != 10 && parityPercent != 20 && parityPercent != 30) {
    throw VideoFecError("the parity percent must be 10, 20 or 30, not " + std::to_string(parityPercent));
  }
  if (frameLength == 0) throw VideoFecError("the frame is empty: a frame has at least 1 byte");
  const std::size_t dataShards = (frameLength + kVideoFecShardBytes - 1) / kVideoFecShardBytes;
  const auto dataPercent = static_cast<std::size_t>(100 - parityPercent);
  const std::size_t parityShards = (dataShards * static_cast<std::size_t>(parityPercent) + dataPercent - 1) / dataPercent;
  const VideoFecShape shape{dataShards, dataShards + parityShards};
  if (shape.totalShards > kMostShards) {
    throw VideoFecError(describeFrame(frameLength, parityPercent) + " needs " + std::to_string(shape.totalShards) +
                        " shards, more than the " + std::to_string(kMostShards) + " the code can number");
  }
  return shape;
}

std::vector<std::vector<std::uint8_t>> videoFecEncode(std::span<const std::uint8_t> frame, int parityPercent) {
  const VideoFecShape shape = videoFecShape(frame.size(), parityPercent);
  const Field& gf = field();
  const std::size_t k = shape.dataShards;
  Slots slots = allocateSlots(shape.totalShards);
  for (std::size_t i = 0; i < k; ++i) fillDataSlot(slotAt(slots, i), frame, i);
  for (std::size_t row = k; row < shape.totalShards; ++row) {
    for (std::size_t column = 0; column < k; ++column) {
      gf.multiplyShard(slotAt(slots, column), slotAt(slots, row), coefficient(gf, row, column), column > 0);
    }
  }
  std::vector<std::vector<std::uint8_t>> shards;
  shards.reserve(shape.totalShards);
  for (std::size_t index = 0; index < shape.totalShards; ++index) {
    const std::uint8_t* slot = slotAt(slots, index);
    shards.emplace_back(slot, slot + kVideoFecShardBytes);
  }
  return shards;
}

std::vector<std::uint8_t> videoFecDecode(std::span<const std::span<const std::uint8_t>> shards,
                                         std::span<const std::uint32_t> indices, std::size_t frameLength,
                                         int parityPercent) {
  const VideoFecShape shape = videoFecShape(frameLength, parityPercent);
  const std::size_t k = shape.dataShards;
  if (shards.size() != indices.size()) {
    throw VideoFecError("got " + std::to_string(shards.size()) + " shards but " + std::to_string(indices.size()) +
                        " shard indices; each shard needs its index");
  }
  constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);
  // Where each shard index is among the arguments.
  std::vector<std::size_t> positionOf(shape.totalShards, kAbsent);
  for (std::size_t position = 0; position < indices.size(); ++position) {
    const std::uint32_t index = indices[position];
    if (index >= shape.totalShards) {
      throw VideoFecError("shard index " + std::to_string(index) + " is out of range: " +
                          describeFrame(frameLength, parityPercent) + " has shards 0 to " +
                          std::to_string(shape.totalShards - 1));
    }
    if (positionOf[index] != kAbsent) {
      throw VideoFecError("shard index " + std::to_string(index) + " is given twice");
    }
    if (shards[position].size() != kVideoFecShardBytes) {
      throw VideoFecError("shard " + std::to_string(index) + " is " + std::to_string(shards[position].size()) +
                          " bytes long; every shard is " + std::to_string(kVideoFecShardBytes));
    }
    positionOf[index] = position;
  }
  if (indices.size() < k) {
    throw VideoFecError("too few shards to rebuild the frame: " + countOf(indices.size(), "distinct shard") +
                        " arrived, but " + describeFrame(frameLength, parityPercent) + " needs " + std::to_string(k) +
                        " of its " + std::to_string(shape.totalShards));
  }

  std::vector<std::uint8_t> frame(frameLength);
  std::vector<std::size_t> missing;
  for (std::size_t i = 0; i < k; ++i) {
    if (positionOf[i] == kAbsent) missing.push_back(i);
  }
  if (missing.empty()) {
    for (std::size_t i = 0; i < k; ++i) copyDataShardToFrame(frame, i, shards[positionOf[i]].data());
    return frame;
  }

  // The received data shards are unit rows of the received rows' matrix;
  // eliminating them first leaves, for as many parity shards as data shards
  // are missing, the square Cauchy block over the missing columns. Its
  // right-hand side (the syndrome) is each parity shard with the received
  // data's share taken out.
  const Field& gf = field();
  const std::size_t lost = missing.size();
  std::vector<std::size_t> parityRows;
  for (std::size_t row = k; parityRows.size() < lost; ++row) {
    if (positionOf[row] != kAbsent) parityRows.push_back(row);
  }
  Slots slots = allocateSlots(k + lost);
  auto syndrome = [&](std::size_t t) { return slotAt(slots, k + t); };
  for (std::size_t i = 0; i < k; ++i) {
    if (positionOf[i] != kAbsent) std::memcpy(slotAt(slots, i), shards[positionOf[i]].data(), kVideoFecShardBytes);
  }
  std::vector<std::uint16_t> block(lost * lost);
  for (std::size_t t = 0; t < lost; ++t) {
    const std::size_t row = parityRows[t];
    std::memcpy(syndrome(t), shards[positionOf[row]].data(), kVideoFecShardBytes);
    for (std::size_t column = 0; column < k; ++column) {
      if (positionOf[column] != kAbsent) {
        gf.multiplyShard(slotAt(slots, column), syndrome(t), coefficient(gf, row, column), true);
      }
    }
    for (std::size_t u = 0; u < lost; ++u) block[t * lost + u] = coefficient(gf, row, missing[u]);
  }
  const std::vector<std::uint16_t> solve = invert(gf, std::move(block), lost);
  for (std::size_t u = 0; u < lost; ++u) {
    for (std::size_t t = 0; t < lost; ++t) {
      gf.multiplyShard(syndrome(t), slotAt(slots, missing[u]), solve[u * lost + t], t > 0);
    }
  }
  for (std::size_t i = 0; i < k; ++i) copyDataShardToFrame(frame, i, slotAt(slots, i));
  return frame;
}

}  // namespace vessa::transport
