// GF(2^16) region products: the split block layout and its conversion from
// little-endian words, and every kernel against arithmetic by shifts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "transport/gf16_reference.h"
#include "transport/gf16_region.h"

namespace vessa::transport {
namespace {

using Words = std::vector<std::uint8_t>;

// The length is in bytes and may be odd. The distribution draws int because the standard does not
// allow it a byte type. The generator is the caller's and moves on with each call, so successive
// buffers differ while a fixed seed keeps a run repeatable.
Words randomWords(std::size_t length, std::mt19937& random) {
  std::uniform_int_distribution<int> byte(0, 255);
  Words words(length);
  for (auto& b : words) b = static_cast<std::uint8_t>(byte(random));
  return words;
}

// Low byte first: the bytes 0x34, 0x12 give 0x1234. Both bytes must exist, so this does not suit
// the last symbol of an odd length.
std::uint16_t symbolOf(const Words& words, std::size_t s) {
  return static_cast<std::uint16_t>(words[2 * s] | (words[2 * s + 1] << 8));
}

class Gf16SplitTest : public ::testing::TestWithParam<Gf16Kernel> {};

TEST_P(Gf16SplitTest, puts_low_bytes_then_high_bytes_zero_pads_both_planes_and_joins_back) {
  // Puts the kernel used before back when the test ends, also when it is skipped or an assertion
  // returns early.
  const ScopedGf16Kernel kernel(GetParam());
  if (!kernel.chosen()) GTEST_SKIP() << "this CPU cannot run " << gf16KernelName(GetParam());
  // 555 symbols are the 1110 bytes of the longest case; the plane is rounded up to 576, which is
  // nine times 64.
  constexpr std::size_t kPlane = gf16PlaneBytes(555);
  static_assert(kPlane == 576);
  std::mt19937 random(29);
  // Around the 32-, 64- and 128-byte steps of the vector loops, odd ends and
  // a full shard.
  for (std::size_t length : {0, 1, 2, 31, 32, 33, 63, 64, 65, 127, 128, 129, 1109, 1110}) {
    SCOPED_TRACE(std::to_string(length) + " bytes");
    const Words words = randomWords(length, random);
    Gf16Blocks blocks(1, kPlane);
    // Stale non-zero bytes make sure that the zeros expected after the data were written by the
    // split and were not there already.
    std::fill(blocks.at(0), blocks.at(0) + 2 * kPlane, std::uint8_t{0xa5});
    gf16Split(words, blocks.at(0), kPlane);
    for (std::size_t s = 0; s < kPlane; ++s) {
      const std::uint8_t low = 2 * s < length ? words[2 * s] : 0;
      // With an odd length the last symbol has only a low byte. For 33 bytes, symbol 16 takes its
      // low byte from words[32] and its high byte must be zero.
      const std::uint8_t high = 2 * s + 1 < length ? words[2 * s + 1] : 0;
      ASSERT_EQ(blocks.at(0)[s], low) << "low byte of symbol " << s;
      ASSERT_EQ(blocks.at(0)[kPlane + s], high) << "high byte of symbol " << s;
    }
    // Joining writes the words' bytes and not one past them.
    Words joined(length + 64, 0x5a);
    gf16Join(blocks.at(0), std::span(joined).first(length), kPlane);
    EXPECT_TRUE(std::equal(words.begin(), words.end(), joined.begin()));
    // Counts only from the end of the data, so a random 0x5a among the words does not matter.
    EXPECT_EQ(std::count(joined.begin() + static_cast<std::ptrdiff_t>(length), joined.end(), 0x5a), 64);
  }
}

// Kernels the CPU lacks are listed too, so they are reported as skipped rather than left out
// unnoticed.
INSTANTIATE_TEST_SUITE_P(EveryKernel, Gf16SplitTest, ::testing::ValuesIn(kEveryGf16Kernel),
                         [](const ::testing::TestParamInfo<Gf16Kernel>& info) {
                           return std::string(gf16KernelName(info.param));
                         });

// Constants whose maps are easy to get wrong: none, the identity, a shift,
// the top bit that reduces, all bits, the polynomial's own low part.
constexpr std::uint16_t kEdgeCoefficients[] = {0, 1, 2, 0x8000, 0xffff, 0x100b, 0x0100, 0x00ff};

// Size of the coefficient matrix: one row for each output and one column for each input.
struct ProductShape {
  std::size_t rows;
  std::size_t columns;
};

class Gf16KernelTest : public ::testing::TestWithParam<Gf16Kernel> {};

TEST_P(Gf16KernelTest, multiplies_and_accumulates_like_the_reference_for_every_group_size) {
  const ScopedGf16Kernel kernel(GetParam());
  if (!kernel.chosen()) GTEST_SKIP() << "this CPU cannot run " << gf16KernelName(GetParam());
  // 100 symbols: two 64-symbol vectors with padding after. Row counts cover
  // full and partial groups of outputs of every kernel.
  constexpr std::size_t kSymbols = 100;
  constexpr std::size_t kPlane = gf16PlaneBytes(kSymbols);
  // With no columns at all, setting has to clear the outputs and accumulating has to leave them as
  // they were.
  const ProductShape shapes[] = {{1, 1}, {2, 0}, {3, 5}, {4, 4}, {5, 2}, {8, 3}, {9, 7}, {17, 2}};
  std::mt19937 random(31);
  std::uniform_int_distribution<int> anyCoefficient(0, 0xffff);
  for (const ProductShape& shape : shapes) {
    for (bool accumulate : {false, true}) {
      SCOPED_TRACE(std::to_string(shape.rows) + "x" + std::to_string(shape.columns) +
                   (accumulate ? " accumulated" : " set"));
      std::vector<std::uint16_t> coefficients(shape.rows * shape.columns);
      for (std::size_t i = 0; i < coefficients.size(); ++i) {
        // The edge constants fill the matrix first and random ones follow: 3 by 5 takes all eight
        // and then seven random ones, while 1 by 1 tests the zero constant alone.
        coefficients[i] = i < std::size(kEdgeCoefficients) ? kEdgeCoefficients[i]
                                                            : static_cast<std::uint16_t>(anyCoefficient(random));
      }
      // Inputs and outputs share one allocation, inputs first, so output r is block columns + r.
      Gf16Blocks blocks(shape.columns + shape.rows, kPlane);
      std::vector<Words> inputWords;
      std::vector<const std::uint8_t*> inputs;
      for (std::size_t c = 0; c < shape.columns; ++c) {
        inputWords.push_back(randomWords(2 * kSymbols, random));
        gf16Split(inputWords.back(), blocks.at(c), kPlane);
        inputs.push_back(blocks.at(c));
      }
      std::vector<Words> startWords;
      std::vector<std::uint8_t*> outputs;
      for (std::size_t r = 0; r < shape.rows; ++r) {
        // Outputs hold random data even when the product is to replace it, so a kernel that
        // wrongly adds to the old contents is caught.
        startWords.push_back(randomWords(2 * kSymbols, random));
        gf16Split(startWords.back(), blocks.at(shape.columns + r), kPlane);
        outputs.push_back(blocks.at(shape.columns + r));
      }

      gf16MultiplyBlocks(coefficients, inputs, outputs, kPlane, accumulate);

      for (std::size_t r = 0; r < shape.rows; ++r) {
        Words result(2 * kSymbols);
        gf16Join(outputs[r], result, kPlane);
        for (std::size_t s = 0; s < kSymbols; ++s) {
          std::uint16_t expected = accumulate ? symbolOf(startWords[r], s) : 0;
          for (std::size_t c = 0; c < shape.columns; ++c) {
            // Addition in this field is XOR, also onto the starting value. Coefficients lie row by
            // row: with 7 columns, output 2 and input 3 use number 2 * 7 + 3 = 17.
            expected ^= referenceMultiply(coefficients[r * shape.columns + c], symbolOf(inputWords[c], s));
          }
          ASSERT_EQ(symbolOf(result, s), expected) << "output " << r << ", symbol " << s;
        }
        // Padding must stay zero: the next product reads it as symbols.
        for (std::size_t s = kSymbols; s < kPlane; ++s) {
          ASSERT_EQ(outputs[r][s], 0) << "low padding " << s << " of output " << r;
          ASSERT_EQ(outputs[r][kPlane + s], 0) << "high padding " << s << " of output " << r;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, Gf16KernelTest, ::testing::ValuesIn(kEveryGf16Kernel),
                         [](const ::testing::TestParamInfo<Gf16Kernel>& info) {
                           return std::string(gf16KernelName(info.param));
                         });

TEST(Gf16KernelChoiceTest, the_fastest_supported_kernel_is_in_use_and_portable_always_runs) {
  EXPECT_TRUE(gf16KernelSupported(Gf16Kernel::portable));
  const std::vector<Gf16Kernel> supported = supportedGf16Kernels();
  // The last entry is the fastest only while kEveryGf16Kernel is ordered from slowest to fastest.
  // The check also needs earlier tests to have put back the kernel they found.
  EXPECT_EQ(gf16Kernel(), supported.back()) << gf16KernelName(gf16Kernel());
}

}  // namespace
}  // namespace vessa::transport
