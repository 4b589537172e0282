#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "transport/gf16_region.h"

namespace vessa::transport {

// GF(2^16) over x^16 + x^12 + x^3 + x + 1 by shifts, independent of the library.
inline std::uint16_t referenceMultiply(std::uint16_t a, std::uint16_t b) {
  std::uint32_t product = 0;
  std::uint32_t shifted = a;
  for (int bit = 0; bit < 16; ++bit) {
    if ((b >> bit) & 1) product ^= shifted;
    shifted <<= 1;
    if (shifted & 0x10000) shifted ^= 0x1100b;
  }
  return static_cast<std::uint16_t>(product);
}

// a^(2^16 - 2), the inverse in a field of 2^16 elements.
inline std::uint16_t referenceInverse(std::uint16_t a) {
  std::uint16_t result = 1;
  for (int bit = 15; bit >= 0; --bit) {
    result = referenceMultiply(result, result);
    if ((0xfffe >> bit) & 1) result = referenceMultiply(result, a);
  }
  return result;
}

inline void PrintTo(Gf16Kernel kernel, std::ostream* os) { *os << gf16KernelName(kernel); }

inline constexpr Gf16Kernel kEveryGf16Kernel[] = {Gf16Kernel::portable, Gf16Kernel::avx2, Gf16Kernel::gfni};

inline std::vector<Gf16Kernel> supportedGf16Kernels() {
  std::vector<Gf16Kernel> kernels;
  for (Gf16Kernel kernel : kEveryGf16Kernel) {
    if (gf16KernelSupported(kernel)) kernels.push_back(kernel);
  }
  return kernels;
}

// Region products run on `kernel` while this lives, then on the one before,
// so a failing test leaves the others on the fastest.
class ScopedGf16Kernel {
 public:
  explicit ScopedGf16Kernel(Gf16Kernel kernel) : previous_(gf16Kernel()), chosen_(useGf16Kernel(kernel)) {}
  ~ScopedGf16Kernel() { useGf16Kernel(previous_); }
  ScopedGf16Kernel(const ScopedGf16Kernel&) = delete;
  ScopedGf16Kernel& operator=(const ScopedGf16Kernel&) = delete;

  // False when the CPU cannot run the kernel, which is then not in use.
  bool chosen() const { return chosen_; }

 private:
  Gf16Kernel previous_;
  bool chosen_;
};

}  // namespace vessa::transport
