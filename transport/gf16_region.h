#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

// Products of GF(2^16) constants (polynomial x^16 + x^12 + x^3 + x + 1) with
// whole regions, the erasure code's inner loop. A region is held as a block
// of two planes, the symbols' low bytes then their high bytes, each padded
// with zeros to whole 64-byte vectors: multiplying by a constant is then a
// linear map on bytes (four 8x8 bit matrices, or eight nibble lookups) that
// the vector units apply to 64 symbols at a time.
namespace vessa::transport {

// The instruction sets a region product can run on. Every one gives the
// same bytes; the fastest the CPU supports is used unless one is chosen.
enum class Gf16Kernel { portable, avx2, gfni };

// Whether this CPU, and the OS's saving of its registers, can run `kernel`.
bool gf16KernelSupported(Gf16Kernel kernel);
// The kernel every region product uses now.
Gf16Kernel gf16Kernel();
// Makes later products (in every thread) use `kernel`, to compare the paths;
// false, and no change, when the CPU cannot run it.
bool useGf16Kernel(Gf16Kernel kernel);
const char* gf16KernelName(Gf16Kernel kernel);

// The bytes of one plane of a region of `symbols` symbols.
constexpr std::size_t gf16PlaneBytes(std::size_t symbols) { return (symbols + 63) / 64 * 64; }

// `count` blocks of `planeBytes` per plane in one vector-aligned buffer.
class Gf16Blocks {
 public:
  Gf16Blocks(std::size_t count, std::size_t planeBytes);

  std::uint8_t* at(std::size_t index) const { return storage_.get() + index * 2 * planeBytes_; }
  std::size_t planeBytes() const { return planeBytes_; }

 private:
  struct Free {
    void operator()(std::uint8_t* storage) const;
  };
  std::size_t planeBytes_;
  std::unique_ptr<std::uint8_t[], Free> storage_;
};

// Fills `block` from little-endian 16-bit words; bytes past `words` (an odd
// last byte is a low byte) are zero.
void gf16Split(std::span<const std::uint8_t> words, std::uint8_t* block, std::size_t planeBytes);
// The first words.size() bytes of the block's words, little-endian.
void gf16Join(const std::uint8_t* block, std::span<std::uint8_t> words, std::size_t planeBytes);

// outputs[r] = sum over c of coefficients[r * inputs.size() + c] * inputs[c],
// added to what the outputs hold when `accumulate`. No output may be an input.
void gf16MultiplyBlocks(std::span<const std::uint16_t> coefficients, std::span<const std::uint8_t* const> inputs,
                        std::span<std::uint8_t* const> outputs, std::size_t planeBytes, bool accumulate);

}  // namespace vessa::transport
