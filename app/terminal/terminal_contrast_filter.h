#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/sgr_stream.h"
#include "terminal/terminal_contrast.h"

namespace vessa {

// Rewrites the colour sequences of a terminal's output so that true-colour
// and 256-colour foregrounds, and the default foreground on a background the
// program set, stay readable on the surface the terminal is drawn on. The
// sixteen palette colours are left to the palette. One per terminal session:
// it follows the program's colour state across chunks. Main loop only.
class TerminalContrastFilter {
 public:
  explicit TerminalContrastFilter(double minimumContrast = kReadableContrast) : minimumContrast_(minimumContrast) {}

  // Refreshed before each chunk, so a theme change applies to the next one.
  void setColors(std::uint32_t background, std::optional<std::uint32_t> defaultForeground);
  // May come out shorter by a sequence cut off at its end; that comes out
  // with the next chunk.
  std::string process(std::string chunk);

  double minimumContrast() const { return minimumContrast_; }

 private:
  void rewriteSgr(std::string_view sequence, std::string_view parameters, std::string& out);
  // Follows the program's colours; true when the background changed.
  bool applyBackground();
  std::uint32_t readableOn(std::uint32_t foreground, std::uint32_t background);

  std::uint32_t background_ = 0xFF000000;
  std::optional<std::uint32_t> defaultForeground_;
  double minimumContrast_;
  bool foregroundExplicit_ = false;
  bool defaultForegroundAdjusted_ = false;
  std::optional<std::uint32_t> explicitBackground_;
  SgrStream stream_;
  static constexpr int kReadableCacheBits = 9;
  struct ReadableEntry {
    bool filled = false;
    std::uint32_t foreground = 0;
    std::uint32_t background = 0;
    std::uint32_t readable = 0;
  };
  std::array<ReadableEntry, 1u << kReadableCacheBits> readableCache_{};
  // Reused for every sequence.
  std::vector<int> items_;
  std::vector<std::string_view> itemTexts_;
};

}  // namespace vessa
