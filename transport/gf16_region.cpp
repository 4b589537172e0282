/*
 * Multiplies a matrix of 16-bit coefficients by blocks of symbols in GF(2^16), where addition is
 * XOR. gf16Split sorts the bytes of words into a block's low plane and high plane,
 * gf16MultiplyBlocks works on such blocks, and gf16Join interleaves the planes again. For the
 * products, coefficients first become bit matrices (gfni kernel) or nibble product tables (avx2
 * and portable), combined from forms built once on first use. One process-wide atomic holds the
 * kernel in use; split and join consult it too, but the block layout is the same for all kernels.
 */
#include "transport/gf16_region.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
// The vector functions carry their own target attributes, so the file builds without global AVX
// flags and the kernel is picked at run time.
#define VESSA_GF16_X86 1
#else
#define VESSA_GF16_X86 0
#endif

namespace vessa::transport {
namespace {

// x^16 + x^12 + x^3 + x + 1. The x^16 bit is included so that the XOR in timesX also clears the
// bit shifted out.
constexpr std::uint32_t kPolynomial = 0x1100b;
// Both the alignment of block storage and the step of the 64-byte loops. Those loops load and
// store whole vectors, so with the gfni kernel planeBytes must be a multiple of it.
constexpr std::size_t kVectorBytes = 64;

// Multiplies by x: shift left, then reduce if bit 16 came out. For example 0x8000 becomes 0x10000,
// and the XOR with 0x1100b leaves 0x100b.
std::uint16_t timesX(std::uint16_t a) {
  std::uint32_t shifted = std::uint32_t{a} << 1;
  if (shifted & 0x10000) shifted ^= kPolynomial;
  return static_cast<std::uint16_t>(shifted);
}

// c * x^j for j = 0..15: the images of the 16 bits of a symbol.
struct Basis {
  std::uint16_t images[16];
};

// Multiplication by c is linear over XOR, so c times a symbol is the XOR of the images of the
// symbol's set bits. For c = 3 the images start 3, 6, 12, and 3 times 5 (bits 0 and 2) is 3 ^ 12 =
// 15.
Basis basisOf(std::uint16_t c) {
  Basis basis{};
  basis.images[0] = c;
  for (int j = 1; j < 16; ++j) basis.images[j] = timesX(basis.images[j - 1]);
  return basis;
}

// Multiplication by a constant as four 8x8 bit matrices in the affine
// instruction's order (row i of the map in byte 7 - i): low from low, low
// from high, high from low, high from high.
struct BitMatrices {
  std::uint64_t blocks[4];
};

// The products of a constant with every nibble: 16 bytes of product for
// each (nibble position q of the symbol, product byte h), at 16 * (2q + h).
struct ProductTables {
  std::uint8_t bytes[128];
};

// Bit 0 of the block number picks the input byte and bit 1 the output byte, which gives the order
// that gfniRows reads as m[0] to m[3]. For c = 1, blocks 0 and 3 are the identity and blocks 1 and
// 2 are zero.
BitMatrices bitMatricesFromBasis(std::uint16_t c) {
  const Basis basis = basisOf(c);
  BitMatrices matrices{};
  for (int block = 0; block < 4; ++block) {
    const int inputBase = (block & 1) ? 8 : 0;
    const int outputShift = (block & 2) ? 8 : 0;
    std::uint64_t word = 0;
    for (int i = 0; i < 8; ++i) {
      std::uint64_t row = 0;
      // Bit j of row i says whether input bit j flips output bit i; the instruction takes the
      // parity of the row ANDed with the input byte. For c = 1 row i is 1 << i, and the finished
      // word is 0x0102040810204080.
      for (int j = 0; j < 8; ++j) row |= std::uint64_t{(basis.images[inputBase + j] >> (outputShift + i)) & 1u} << j;
      word |= row << (8 * (7 - i));
    }
    matrices.blocks[block] = word;
  }
  return matrices;
}

// Nibble position q covers symbol bits 4q to 4q + 3, so its products are XORs of images[4q] to
// images[4q + 3]. For c = 1, q = 1 and nibble 3 the product is 0x30: its low byte goes to index 35
// and its high byte, 0, to index 51.
ProductTables productTablesFromBasis(std::uint16_t c) {
  const Basis basis = basisOf(c);
  ProductTables tables{};
  for (int q = 0; q < 4; ++q) {
    for (int nibble = 0; nibble < 16; ++nibble) {
      std::uint16_t product = 0;
      for (int bit = 0; bit < 4; ++bit) {
        if ((nibble >> bit) & 1) product ^= basis.images[4 * q + bit];
      }
      tables.bytes[16 * (2 * q) + nibble] = static_cast<std::uint8_t>(product & 0xff);
      tables.bytes[16 * (2 * q + 1) + nibble] = static_cast<std::uint8_t>(product >> 8);
    }
  }
  return tables;
}

// Both forms are linear in the constant, so a constant's is the XOR of those
// of its four nibbles, kept for every nibble value: four lookups instead of
// building the map bit by bit for each of the thousands of coefficients.
struct NibbleForms {
  BitMatrices matrices[4][16];
  ProductTables tables[4][16];

  // Fills an entry for each nibble value at each of the four positions, by the slow bit-by-bit
  // builders. A zero nibble gets an all-zero form, so lookups can XOR it in without a special
  // case.
  NibbleForms() {
    for (int q = 0; q < 4; ++q) {
      for (int nibble = 0; nibble < 16; ++nibble) {
        const auto c = static_cast<std::uint16_t>(nibble << (4 * q));
        matrices[q][nibble] = bitMatricesFromBasis(c);
        tables[q][nibble] = productTablesFromBasis(c);
      }
    }
  }
};

// The language guarantees that a local static is initialized once even if threads race to the
// first call. The forms are constant afterwards, so readers need no lock.
const NibbleForms& nibbleForms() {
  static const NibbleForms forms;
  return forms;
}

// Splits c into nibbles, lowest first, and XORs their tables. For c = 0x1234 these are the tables
// of 0x0004, 0x0030, 0x0200 and 0x1000.
ProductTables productTablesOf(const NibbleForms& forms, std::uint16_t c) {
  ProductTables tables{};
  for (int q = 0; q < 4; ++q) {
    const ProductTables& part = forms.tables[q][(c >> (4 * q)) & 15];
    for (std::size_t i = 0; i < sizeof tables.bytes; ++i) tables.bytes[i] ^= part.bytes[i];
  }
  return tables;
}

// The coefficients' forms ordered as the kernels read them: outputs in groups
// of `groupRows` (the last maybe smaller), each group's forms input by input
// and, for each input, output by output.
template <class Form, class MakeForm>
std::unique_ptr<Form[]> groupedForms(std::span<const std::uint16_t> coefficients, std::size_t rows,
                                     std::size_t columns, std::size_t groupRows, MakeForm makeForm) {
  // The elements start uninitialized; the loops below write all rows * columns of them, since the
  // groups together cover each row once.
  auto forms = std::make_unique_for_overwrite<Form[]>(rows * columns);
  for (std::size_t first = 0; first < rows; first += groupRows) {
    const std::size_t group = std::min(groupRows, rows - first);
    // Full groups come before this one, so they have used first * columns forms. With 10 rows, 2
    // columns and groups of 4, the groups hold 4, 4 and 2 rows and start at forms 0, 8 and 16. The
    // callers of the kernels compute the same offset.
    Form* out = forms.get() + first * columns;
    for (std::size_t c = 0; c < columns; ++c) {
      // Coefficients are stored row by row, one row per output. Within the group, the form for
      // input c and output g lands at c * group + g, with the real size of a smaller last group,
      // not groupRows.
      for (std::size_t g = 0; g < group; ++g) *out++ = makeForm(coefficients[(first + g) * columns + c]);
    }
  }
  return forms;
}

// Four outputs need eight running sums, low and high, which fit in AVX2's sixteen vector registers
// with room for the inputs' nibbles. The portable kernel takes the same groups, so both read one
// table order.
constexpr std::size_t kTableGroupRows = 4;
// Eight outputs need sixteen sums out of AVX-512's thirty-two registers. Preparation and kernel
// must use the same group size, because it fixes the order of the forms.
constexpr std::size_t kMatrixGroupRows = 8;

// Reference form of the product, one byte of each plane at a time and without alignment needs. An
// output must not share memory with an input, because outputs change while later inputs are still
// to be read.
void portableRows(const ProductTables* tables, const std::uint8_t* const* inputs, std::size_t columns,
                  std::uint8_t* const* outputs, std::size_t group, std::size_t planeBytes, bool accumulate) {
  if (!accumulate) {
    // Products are XORed in, so a fresh result has to start from zero; 2 * planeBytes covers both
    // planes.
    for (std::size_t g = 0; g < group; ++g) std::memset(outputs[g], 0, 2 * planeBytes);
  }
  for (std::size_t c = 0; c < columns; ++c) {
    const std::uint8_t* low = inputs[c];
    const std::uint8_t* high = inputs[c] + planeBytes;
    for (std::size_t g = 0; g < group; ++g) {
      const std::uint8_t* t = tables[c * group + g].bytes;
      std::uint8_t* outLow = outputs[g];
      std::uint8_t* outHigh = outputs[g] + planeBytes;
      for (std::size_t s = 0; s < planeBytes; ++s) {
        const unsigned l = low[s];
        const unsigned h = high[s];
        // Each nibble of the symbol selects from its own 16-byte table. For the symbol 0x1234, l
        // is 0x34 and h is 0x12, so the low byte is t[4] ^ t[35] ^ t[66] ^ t[97]; the high byte
        // uses the same nibbles 16 bytes further on.
        outLow[s] ^= static_cast<std::uint8_t>(t[l & 15] ^ t[32 + (l >> 4)] ^ t[64 + (h & 15)] ^ t[96 + (h >> 4)]);
        outHigh[s] ^= static_cast<std::uint8_t>(t[16 + (l & 15)] ^ t[48 + (l >> 4)] ^ t[80 + (h & 15)] ^
                                                t[112 + (h >> 4)]);
      }
    }
  }
}

#if VESSA_GF16_X86

// One 16-byte lookup table in both lanes.
__attribute__((target("avx2"), always_inline)) inline __m256i table(const std::uint8_t* bytes) {
  // The byte shuffle looks up within its own 128-bit lane, hence the copy in both. The load is
  // unaligned because ProductTables is only byte-aligned.
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
}

__attribute__((target("avx512f,avx512bw,gfni"), always_inline)) inline __m512i affine(__m512i x,
                                                                                     std::uint64_t matrix) {
  // The instruction takes one matrix per 64-bit element, so the matrix is repeated in all eight;
  // the final 0 is the constant it would XOR into the result.
  return _mm512_gf2p8affine_epi64_epi8(x, _mm512_set1_epi64(static_cast<long long>(matrix)), 0);
}

// Each input vector is loaded once for a group of outputs, whose sums stay
// in registers across all inputs.
template <int Group>
__attribute__((target("avx2"))) void avx2Rows(const ProductTables* tables, const std::uint8_t* const* inputs,
                                              std::size_t columns, std::uint8_t* const* outputs,
                                              std::size_t planeBytes, bool accumulate) {
  const __m256i nibbleMask = _mm256_set1_epi8(0x0f);
  // Whole 32-byte vectors with aligned loads and stores: the blocks must be aligned to 32 bytes
  // and planeBytes must be a multiple of 32.
  for (std::size_t offset = 0; offset < planeBytes; offset += 32) {
    __m256i low[Group];
    __m256i high[Group];
#pragma GCC unroll 8
    for (int g = 0; g < Group; ++g) {
      if (accumulate) {
        // When accumulating, the sums start from what the outputs already hold, so the stores at
        // the end can overwrite them.
        low[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(outputs[g] + offset));
        high[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(outputs[g] + planeBytes + offset));
      } else {
        low[g] = _mm256_setzero_si256();
        high[g] = _mm256_setzero_si256();
      }
    }
    // Back to the group's first form at each offset; the pointer then moves on by Group forms per
    // input, matching the order laid down by the preparation.
    const ProductTables* forms = tables;
    for (std::size_t c = 0; c < columns; ++c, forms += Group) {
      const __m256i l = _mm256_load_si256(reinterpret_cast<const __m256i*>(inputs[c] + offset));
      const __m256i h = _mm256_load_si256(reinterpret_cast<const __m256i*>(inputs[c] + planeBytes + offset));
      const __m256i n0 = _mm256_and_si256(l, nibbleMask);
      // There is no shift for single bytes, so 16-bit units are shifted and the mask drops the
      // bits that cross over from the upper byte: 0xABCD becomes 0x0ABC, then 0x0A0C.
      const __m256i n1 = _mm256_and_si256(_mm256_srli_epi16(l, 4), nibbleMask);
      const __m256i n2 = _mm256_and_si256(h, nibbleMask);
      const __m256i n3 = _mm256_and_si256(_mm256_srli_epi16(h, 4), nibbleMask);
#pragma GCC unroll 8
      for (int g = 0; g < Group; ++g) {
        // The table offsets are those of portableRows: 0, 32, 64 and 96 for the low product byte,
        // and 16 more for the high one.
        const std::uint8_t* t = forms[g].bytes;
        low[g] = _mm256_xor_si256(
            low[g], _mm256_xor_si256(_mm256_xor_si256(_mm256_shuffle_epi8(table(t), n0),
                                                      _mm256_shuffle_epi8(table(t + 32), n1)),
                                     _mm256_xor_si256(_mm256_shuffle_epi8(table(t + 64), n2),
                                                      _mm256_shuffle_epi8(table(t + 96), n3))));
        high[g] = _mm256_xor_si256(
            high[g], _mm256_xor_si256(_mm256_xor_si256(_mm256_shuffle_epi8(table(t + 16), n0),
                                                       _mm256_shuffle_epi8(table(t + 48), n1)),
                                      _mm256_xor_si256(_mm256_shuffle_epi8(table(t + 80), n2),
                                                       _mm256_shuffle_epi8(table(t + 112), n3))));
      }
    }
#pragma GCC unroll 8
    for (int g = 0; g < Group; ++g) {
      _mm256_store_si256(reinterpret_cast<__m256i*>(outputs[g] + offset), low[g]);
      _mm256_store_si256(reinterpret_cast<__m256i*>(outputs[g] + planeBytes + offset), high[g]);
    }
  }
}

// Four affine products per input vector and output: each 8x8 block of the
// constant's 16x16 bit matrix maps one plane's bytes into the other's sum.
template <int Group>
__attribute__((target("avx512f,avx512bw,gfni"))) void gfniRows(const BitMatrices* matrices,
                                                                const std::uint8_t* const* inputs,
                                                                std::size_t columns, std::uint8_t* const* outputs,
                                                                std::size_t planeBytes, bool accumulate) {
  // Truth table of a three-way XOR: bits 1, 2, 4 and 7 are set, the indexes with an odd number of
  // ones. One instruction thus adds both products to the sum.
  constexpr int kXor3 = 0x96;
  // The loads and stores below are aligned, so inputs and outputs must start on 64-byte
  // boundaries, as must their high planes at planeBytes.
  for (std::size_t offset = 0; offset < planeBytes; offset += kVectorBytes) {
    __m512i low[Group];
    __m512i high[Group];
#pragma GCC unroll 8
    for (int g = 0; g < Group; ++g) {
      if (accumulate) {
        low[g] = _mm512_load_si512(outputs[g] + offset);
        high[g] = _mm512_load_si512(outputs[g] + planeBytes + offset);
      } else {
        low[g] = _mm512_setzero_si512();
        high[g] = _mm512_setzero_si512();
      }
    }
    const BitMatrices* forms = matrices;
    for (std::size_t c = 0; c < columns; ++c, forms += Group) {
      const __m512i l = _mm512_load_si512(inputs[c] + offset);
      const __m512i h = _mm512_load_si512(inputs[c] + planeBytes + offset);
#pragma GCC unroll 8
      for (int g = 0; g < Group; ++g) {
        const std::uint64_t* m = forms[g].blocks;
        low[g] = _mm512_ternarylogic_epi64(low[g], affine(l, m[0]), affine(h, m[1]), kXor3);
        high[g] = _mm512_ternarylogic_epi64(high[g], affine(l, m[2]), affine(h, m[3]), kXor3);
      }
    }
#pragma GCC unroll 8
    for (int g = 0; g < Group; ++g) {
      _mm512_store_si512(outputs[g] + offset, low[g]);
      _mm512_store_si512(outputs[g] + planeBytes + offset, high[g]);
    }
  }
}

// groupedForms with the four nibbles' forms XORed a vector at a time: the
// thousands of coefficients of a frame cost as much as the products otherwise.
__attribute__((target("avx2"))) void groupedBitMatricesAvx2(const NibbleForms& nibbles,
                                                           std::span<const std::uint16_t> coefficients,
                                                           std::size_t rows, std::size_t columns,
                                                           BitMatrices* forms) {
  // Must walk groups, inputs and outputs in the order gfniRows consumes them; out advances by one
  // form per coefficient.
  for (std::size_t first = 0; first < rows; first += kMatrixGroupRows) {
    const std::size_t group = std::min(kMatrixGroupRows, rows - first);
    BitMatrices* out = forms + first * columns;
    for (std::size_t c = 0; c < columns; ++c) {
      for (std::size_t g = 0; g < group; ++g, ++out) {
        const unsigned coefficient = coefficients[(first + g) * columns + c];
        __m256i sum = _mm256_setzero_si256();
        for (int q = 0; q < 4; ++q) {
          const BitMatrices& part = nibbles.matrices[q][(coefficient >> (4 * q)) & 15];
          // The four 64-bit blocks of a form fill exactly one 32-byte vector. BitMatrices promises
          // less than 32-byte alignment, hence the unaligned load and store.
          sum = _mm256_xor_si256(sum, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(part.blocks)));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out->blocks), sum);
      }
    }
  }
}

__attribute__((target("avx2"))) void groupedProductTablesAvx2(const NibbleForms& nibbles,
                                                             std::span<const std::uint16_t> coefficients,
                                                             std::size_t rows, std::size_t columns,
                                                             ProductTables* forms) {
  // Same order as groupedForms with kTableGroupRows, so avx2Rows can read the result just as
  // portableRows reads that of groupedForms.
  for (std::size_t first = 0; first < rows; first += kTableGroupRows) {
    const std::size_t group = std::min(kTableGroupRows, rows - first);
    ProductTables* out = forms + first * columns;
    for (std::size_t c = 0; c < columns; ++c) {
      for (std::size_t g = 0; g < group; ++g, ++out) {
        const unsigned coefficient = coefficients[(first + g) * columns + c];
        const std::uint8_t* parts[4];
        for (int q = 0; q < 4; ++q) parts[q] = nibbles.tables[q][(coefficient >> (4 * q)) & 15].bytes;
        // The 128 bytes of a table take four vector steps, and each step XORs the same 32 bytes of
        // the four nibbles' tables.
        for (std::size_t offset = 0; offset < sizeof out->bytes; offset += 32) {
          __m256i sum = _mm256_setzero_si256();
          for (const std::uint8_t* part : parts) {
            sum = _mm256_xor_si256(sum, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(part + offset)));
          }
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(out->bytes + offset), sum);
        }
      }
    }
  }
}

// The bytes of a 64-byte vector that lie before `end`, from `start`.
inline std::uint64_t bytesBefore(std::size_t start, std::size_t end) {
  if (end <= start) return 0;
  // A shift by 64 would be undefined, so the full vector is a case of its own. With end 70, start
  // 0 gives all ones, start 64 gives 0x3f for the last six bytes, and start 128 gives 0.
  return end - start >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << (end - start)) - 1;
}

// 64 symbols a step: within each 16-byte lane the low bytes are gathered
// before the high ones, then the lanes' halves are gathered across both
// vectors. Masked loads read past neither the words nor, on joining, write
// past them, and leave the planes' padding zero.
__attribute__((target("avx512f,avx512bw"))) void splitAvx512(std::span<const std::uint8_t> words,
                                                            std::uint8_t* block, std::size_t planeBytes) {
  // The arguments run from the highest element to the lowest, so in each lane the shuffle takes
  // bytes 0, 2, ... 14 first and then 1, 3, ... 15.
  const __m512i lowsFirst = _mm512_set4_epi64(0x0f0d0b0907050301, 0x0e0c0a0806040200, 0x0f0d0b0907050301,
                                             0x0e0c0a0806040200);
  // After the shuffle the even 64-bit elements hold low bytes and the odd ones high bytes; indexes
  // from 8 up select from the second vector.
  const __m512i lowHalves = _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14);
  const __m512i highHalves = _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15);
  // Runs to the end of the plane, not of the words: past the words the masks are zero and the
  // stores write zeros as padding.
  for (std::size_t symbol = 0; symbol < planeBytes; symbol += kVectorBytes) {
    const std::size_t start = 2 * symbol;
    const __m512i a = _mm512_shuffle_epi8(
        _mm512_maskz_loadu_epi8(bytesBefore(start, words.size()), words.data() + start), lowsFirst);
    const __m512i b = _mm512_shuffle_epi8(
        _mm512_maskz_loadu_epi8(bytesBefore(start + 64, words.size()), words.data() + start + 64), lowsFirst);
    _mm512_store_si512(block + symbol, _mm512_permutex2var_epi64(a, lowHalves, b));
    _mm512_store_si512(block + planeBytes + symbol, _mm512_permutex2var_epi64(a, highHalves, b));
  }
}

__attribute__((target("avx512f,avx512bw"))) void joinAvx512(const std::uint8_t* block, std::span<std::uint8_t> words,
                                                           std::size_t planeBytes) {
  // Undoes the grouping of the split within a lane: byte 0 of the low half, byte 0 of the high
  // half, byte 1 of each, and so on.
  const __m512i interleave = _mm512_set4_epi64(0x0f070e060d050c04, 0x0b030a0209010800, 0x0f070e060d050c04,
                                              0x0b030a0209010800);
  // Puts eight low bytes next to their eight high bytes in each lane, which the interleaving
  // shuffle needs because it cannot cross lanes.
  const __m512i firstHalves = _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11);
  const __m512i secondHalves = _mm512_setr_epi64(4, 12, 5, 13, 6, 14, 7, 15);
  // Stops at the end of the words, so the planes' padding is not written out; the masks cut off a
  // last partial vector.
  for (std::size_t symbol = 0; 2 * symbol < words.size(); symbol += kVectorBytes) {
    const std::size_t start = 2 * symbol;
    const __m512i low = _mm512_load_si512(block + symbol);
    const __m512i high = _mm512_load_si512(block + planeBytes + symbol);
    _mm512_mask_storeu_epi8(words.data() + start, bytesBefore(start, words.size()),
                            _mm512_shuffle_epi8(_mm512_permutex2var_epi64(low, firstHalves, high), interleave));
    _mm512_mask_storeu_epi8(words.data() + start + 64, bytesBefore(start + 64, words.size()),
                            _mm512_shuffle_epi8(_mm512_permutex2var_epi64(low, secondHalves, high), interleave));
  }
}

using Avx2Rows = void (*)(const ProductTables*, const std::uint8_t* const*, std::size_t, std::uint8_t* const*,
                          std::size_t, bool);
// Indexed by the group size, which is a template argument in the kernels. Entry 0 is never called,
// because a group is formed only while rows remain and so has at least one.
constexpr Avx2Rows kAvx2Rows[kTableGroupRows + 1] = {nullptr, avx2Rows<1>, avx2Rows<2>, avx2Rows<3>, avx2Rows<4>};

using GfniRows = void (*)(const BitMatrices*, const std::uint8_t* const*, std::size_t, std::uint8_t* const*,
                          std::size_t, bool);
constexpr GfniRows kGfniRows[kMatrixGroupRows + 1] = {nullptr,     gfniRows<1>, gfniRows<2>, gfniRows<3>, gfniRows<4>,
                                                      gfniRows<5>, gfniRows<6>, gfniRows<7>, gfniRows<8>};

#endif

// Tried from fastest to slowest; portable needs no check because it runs everywhere.
Gf16Kernel fastestSupported() {
  if (gf16KernelSupported(Gf16Kernel::gfni)) return Gf16Kernel::gfni;
  if (gf16KernelSupported(Gf16Kernel::avx2)) return Gf16Kernel::avx2;
  return Gf16Kernel::portable;
}

// The CPU is examined on the first use; after that the value changes only through useGf16Kernel.
std::atomic<Gf16Kernel>& chosenKernel() {
  static std::atomic<Gf16Kernel> kernel{fastestSupported()};
  return kernel;
}

}  // namespace

bool gf16KernelSupported(Gf16Kernel kernel) {
  switch (kernel) {
    case Gf16Kernel::portable:
      return true;
#if VESSA_GF16_X86
    case Gf16Kernel::avx2:
      // Fills in the CPU data the query reads, which matters if this runs during static
      // initialization; repeating the call is harmless.
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
    case Gf16Kernel::gfni:
      __builtin_cpu_init();
      // Its coefficient preparation is AVX2 code.
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("gfni");
#else
    case Gf16Kernel::avx2:
    case Gf16Kernel::gfni:
      return false;
#endif
  }
  return false;
}

// Relaxed order is enough, as the value is just a choice and does not announce other data to the
// reading thread.
Gf16Kernel gf16Kernel() { return chosenKernel().load(std::memory_order_relaxed); }

// An unsupported kernel is refused and the current choice stays, since its instructions would
// fault on this CPU. The choice applies to the whole process.
bool useGf16Kernel(Gf16Kernel kernel) {
  if (!gf16KernelSupported(kernel)) return false;
  chosenKernel().store(kernel, std::memory_order_relaxed);
  return true;
}

const char* gf16KernelName(Gf16Kernel kernel) {
  switch (kernel) {
    case Gf16Kernel::portable:
      return "portable";
    case Gf16Kernel::avx2:
      return "avx2";
    case Gf16Kernel::gfni:
      return "gfni";
  }
  return "unknown";
}

Gf16Blocks::Gf16Blocks(std::size_t count, std::size_t planeBytes) : planeBytes_(planeBytes) {
  // Room for count blocks of two planes, but at least one vector: a zero-size allocation may
  // return null, which would be mistaken for a failure below. The size should be a multiple of the
  // alignment, which holds if planeBytes is a multiple of 32. The bytes start uninitialized.
  const std::size_t bytes = std::max<std::size_t>(count * 2 * planeBytes, kVectorBytes);
  storage_.reset(static_cast<std::uint8_t*>(std::aligned_alloc(kVectorBytes, bytes)));
  if (!storage_) throw std::bad_alloc();
}

// Memory from aligned_alloc has to go back through free, not delete.
void Gf16Blocks::Free::operator()(std::uint8_t* storage) const { std::free(storage); }

// Even bytes of words go to the low plane and odd bytes to the high one, with zeros behind them up
// to planeBytes. words may hold at most 2 * planeBytes bytes; an odd length leaves the last
// symbol's high byte zero.
void gf16Split(std::span<const std::uint8_t> words, std::uint8_t* block, std::size_t planeBytes) {
#if VESSA_GF16_X86
  if (gf16Kernel() == Gf16Kernel::gfni) {
    splitAvx512(words, block, planeBytes);
    return;
  }
#endif
  std::uint8_t* low = block;
  std::uint8_t* high = block + planeBytes;
  std::size_t done = 0;
#if defined(__SSE2__)
  // 16 symbols a step: the low bytes by masking, the high by shifting, each
  // pair of halves packed into one plane's 16 bytes.
  const __m128i lowBytes = _mm_set1_epi16(0x00ff);
  for (; done + 32 <= words.size(); done += 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words.data() + done));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words.data() + done + 16));
    // The pack saturates signed 16-bit values to 0..255, so each must already be a single byte;
    // the mask and the shift see to that.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(low + done / 2),
                     _mm_packus_epi16(_mm_and_si128(a, lowBytes), _mm_and_si128(b, lowBytes)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(high + done / 2),
                     _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
  }
#endif
  // Clears the rest of both planes before the byte loop fills in the tail. With 37 bytes, done is
  // 32: the tail sets low[16] to low[18] and high[16] to high[17], and what follows stays zero.
  std::memset(low + done / 2, 0, planeBytes - done / 2);
  std::memset(high + done / 2, 0, planeBytes - done / 2);
  // The plane in a statement of its own: GCC 12 with AddressSanitizer
  // checks a wild address for the subscripted conditional.
  for (std::size_t i = done; i < words.size(); ++i) {
    std::uint8_t* plane = (i & 1) != 0 ? high : low;
    plane[i / 2] = words[i];
  }
}

// The inverse of gf16Split: words.size() alone decides how much is read back, so the original
// length must be known to the caller, and an odd one ends on a low byte.
void gf16Join(const std::uint8_t* block, std::span<std::uint8_t> words, std::size_t planeBytes) {
#if VESSA_GF16_X86
  if (gf16Kernel() == Gf16Kernel::gfni) {
    joinAvx512(block, words, planeBytes);
    return;
  }
#endif
  const std::uint8_t* low = block;
  const std::uint8_t* high = block + planeBytes;
  std::size_t done = 0;
#if defined(__SSE2__)
  for (; done + 32 <= words.size(); done += 32) {
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(low + done / 2));
    const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(high + done / 2));
    // Unpacking alternates bytes of l and h, low first; the lower halves give the first 16 bytes
    // and the upper halves the next 16.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(words.data() + done), _mm_unpacklo_epi8(l, h));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(words.data() + done + 16), _mm_unpackhi_epi8(l, h));
  }
#endif
  for (std::size_t i = done; i < words.size(); ++i) {
    const std::uint8_t* plane = (i & 1) != 0 ? high : low;
    words[i] = plane[i / 2];
  }
}

// Output r becomes the XOR over c of coefficients[r * columns + c] times input c, added to its old
// content if accumulate is set. coefficients must hold rows * columns entries, and each block 2 *
// planeBytes bytes.
void gf16MultiplyBlocks(std::span<const std::uint16_t> coefficients, std::span<const std::uint8_t* const> inputs,
                        std::span<std::uint8_t* const> outputs, std::size_t planeBytes, bool accumulate) {
  const std::size_t rows = outputs.size();
  const std::size_t columns = inputs.size();
  // A sum over no inputs is zero, so the outputs are cleared, or left as they are when
  // accumulating.
  if (columns == 0) {
    if (!accumulate) {
      for (std::uint8_t* output : outputs) std::memset(output, 0, 2 * planeBytes);
    }
    return;
  }
  const NibbleForms& forms = nibbleForms();
  // Read once, so that a concurrent useGf16Kernel cannot pair the forms of one kernel with the
  // loop of another.
  [[maybe_unused]] const Gf16Kernel kernel = gf16Kernel();
#if VESSA_GF16_X86
  if (kernel == Gf16Kernel::gfni) {
    const auto matrices = std::make_unique_for_overwrite<BitMatrices[]>(rows * columns);
    groupedBitMatricesAvx2(forms, coefficients, rows, columns, matrices.get());
    // With 10 outputs this makes one call for 8 rows and one for 2.
    for (std::size_t first = 0; first < rows; first += kMatrixGroupRows) {
      const std::size_t group = std::min(kMatrixGroupRows, rows - first);
      kGfniRows[group](matrices.get() + first * columns, inputs.data(), columns, outputs.data() + first, planeBytes,
                       accumulate);
    }
    return;
  }
  std::unique_ptr<ProductTables[]> tables;
  if (kernel == Gf16Kernel::avx2) {
    tables = std::make_unique_for_overwrite<ProductTables[]>(rows * columns);
    groupedProductTablesAvx2(forms, coefficients, rows, columns, tables.get());
  }
#else
  std::unique_ptr<ProductTables[]> tables;
#endif
  // Still null unless the avx2 branch filled it, so this prepares the same layout for the portable
  // kernel.
  if (!tables) {
    tables = groupedForms<ProductTables>(coefficients, rows, columns, kTableGroupRows,
                                         [&forms](std::uint16_t c) { return productTablesOf(forms, c); });
  }
  for (std::size_t first = 0; first < rows; first += kTableGroupRows) {
    const std::size_t group = std::min(kTableGroupRows, rows - first);
#if VESSA_GF16_X86
    if (kernel == Gf16Kernel::avx2) {
      kAvx2Rows[group](tables.get() + first * columns, inputs.data(), columns, outputs.data() + first, planeBytes,
                       accumulate);
      continue;
    }
#endif
    portableRows(tables.get() + first * columns, inputs.data(), columns, outputs.data() + first, group, planeBytes,
                 accumulate);
  }
}

}  // namespace vessa::transport
