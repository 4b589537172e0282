#pragma once

#include <cstdint>
#include <string>

namespace vessa {

// Keeps remote foreground colours readable on the terminal's background,
// with at least the minimum contrast ratio.
class TerminalContrastFilter {
 public:
  explicit TerminalContrastFilter(double minimumContrast = 4.5) : minimumContrast_(minimumContrast) {}

  // Set before each chunk: the colours the chunk will be drawn on.
  void setColors(std::uint32_t background, std::uint32_t foreground);
  std::string process(std::string chunk);

  double minimumContrast() const { return minimumContrast_; }

 private:
  double minimumContrast_;
  std::uint32_t background_ = 0xFF000000;
  std::uint32_t foreground_ = 0xFFFFFFFF;
};

}  // namespace vessa
