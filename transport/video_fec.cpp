#include "transport/video_fec.h"

#include "transport/gf16_region.h"

#include <algorithm>
#include <cstring>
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

// Shards are worked on in the region kernels' split layout, the wire's
// little-endian words converted on the way in and out.
constexpr std::size_t kShardSymbols = kVideoFecShardBytes / 2;
constexpr std::size_t kPlaneBytes = gf16PlaneBytes(kShardSymbols);

// GF(2^16) with gf-complete's default polynomial, the one the region
// kernels use: the few scalar products of building and inverting the matrix
// go through its log tables, one lookup each.
class Field {
 public:
  Field() {
    if (gf_init_hard(&scalar_, 16, GF_MULT_LOG_TABLE, GF_REGION_DEFAULT, GF_DIVIDE_DEFAULT, 0, 0, 0, nullptr,
                     nullptr) == 0) {
      throw std::runtime_error("gf-complete could not set up GF(2^16) log tables");
    }
    log_ = gf_w16_get_log_table(&scalar_);
    antilog_ = gf_w16_get_mult_alog_table(&scalar_);
    if (log_ == nullptr || antilog_ == nullptr) {
      gf_free(&scalar_, 1);
      throw std::runtime_error("gf-complete gave no GF(2^16) log tables");
    }
  }
  ~Field() { gf_free(&scalar_, 1); }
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

 private:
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
inline std::uint16_t coefficient(const Field& gf, std::size_t row, std::size_t column) {
  return gf.inverse(static_cast<std::uint16_t>(row ^ column));
}

// The Cauchy coefficients of parity shards `rows` over data shards
// `columns`, row by row.
std::vector<std::uint16_t> cauchyRows(const Field& gf, std::span<const std::size_t> rows,
                                      std::span<const std::size_t> columns) {
  std::vector<std::uint16_t> coefficients(rows.size() * columns.size());
  std::uint16_t* out = coefficients.data();
  for (std::size_t row : rows) {
    for (std::size_t column : columns) *out++ = coefficient(gf, row, column);
  }
  return coefficients;
}

std::vector<std::size_t> indexRange(std::size_t first, std::size_t end) {
  std::vector<std::size_t> range(end - first);
  for (std::size_t i = 0; i < range.size(); ++i) range[i] = first + i;
  return range;
}

// Data shard `index` of the frame: its bytes, the last maybe fewer (the
// shard is zero-padded).
std::span<const std::uint8_t> dataShardBytes(std::span<const std::uint8_t> frame, std::size_t index) {
  const std::size_t offset = index * kVideoFecShardBytes;
  return frame.subspan(offset, std::min(kVideoFecShardBytes, frame.size() - offset));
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
  const std::size_t parity = shape.totalShards - k;
  Gf16Blocks blocks(shape.totalShards, kPlaneBytes);
  std::vector<const std::uint8_t*> data(k);
  std::vector<std::uint8_t*> parityBlocks(parity);
  for (std::size_t i = 0; i < k; ++i) {
    gf16Split(dataShardBytes(frame, i), blocks.at(i), kPlaneBytes);
    data[i] = blocks.at(i);
  }
  for (std::size_t s = 0; s < parity; ++s) parityBlocks[s] = blocks.at(k + s);
  gf16MultiplyBlocks(cauchyRows(gf, indexRange(k, shape.totalShards), indexRange(0, k)), data, parityBlocks,
                     kPlaneBytes, false);

  std::vector<std::vector<std::uint8_t>> shards;
  shards.reserve(shape.totalShards);
  for (std::size_t i = 0; i < k; ++i) {
    const std::span<const std::uint8_t> bytes = dataShardBytes(frame, i);
    shards.emplace_back(bytes.begin(), bytes.end()).resize(kVideoFecShardBytes, 0);
  }
  for (std::size_t s = 0; s < parity; ++s) {
    gf16Join(parityBlocks[s], shards.emplace_back(kVideoFecShardBytes), kPlaneBytes);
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
  auto place = [&frame](std::size_t index, const std::uint8_t* bytes) {
    const std::size_t offset = index * kVideoFecShardBytes;
    std::memcpy(frame.data() + offset, bytes, std::min(kVideoFecShardBytes, frame.size() - offset));
  };
  std::vector<std::size_t> missing;
  std::vector<std::size_t> received;
  for (std::size_t i = 0; i < k; ++i) {
    if (positionOf[i] == kAbsent) {
      missing.push_back(i);
    } else {
      received.push_back(i);
      place(i, shards[positionOf[i]].data());
    }
  }
  if (missing.empty()) return frame;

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
  Gf16Blocks blocks(received.size() + 2 * lost, kPlaneBytes);
  std::vector<const std::uint8_t*> receivedBlocks(received.size());
  for (std::size_t r = 0; r < received.size(); ++r) {
    receivedBlocks[r] = blocks.at(r);
    gf16Split(shards[positionOf[received[r]]], blocks.at(r), kPlaneBytes);
  }
  std::vector<std::uint8_t*> syndromes(lost);
  std::vector<std::uint8_t*> rebuilt(lost);
  for (std::size_t t = 0; t < lost; ++t) {
    syndromes[t] = blocks.at(received.size() + t);
    rebuilt[t] = blocks.at(received.size() + lost + t);
    gf16Split(shards[positionOf[parityRows[t]]], syndromes[t], kPlaneBytes);
  }
  gf16MultiplyBlocks(cauchyRows(gf, parityRows, received), receivedBlocks, syndromes, kPlaneBytes, true);

  const std::vector<std::uint16_t> solve = invert(gf, cauchyRows(gf, parityRows, missing), lost);
  const std::vector<const std::uint8_t*> syndromeInputs(syndromes.begin(), syndromes.end());
  gf16MultiplyBlocks(solve, syndromeInputs, rebuilt, kPlaneBytes, false);
  std::vector<std::uint8_t> words(kVideoFecShardBytes);
  for (std::size_t u = 0; u < lost; ++u) {
    gf16Join(rebuilt[u], words, kPlaneBytes);
    place(missing[u], words.data());
  }
  return frame;
}

}  // namespace vessa::transport
