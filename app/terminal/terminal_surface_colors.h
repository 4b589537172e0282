#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vessa {

struct ColorSeed;

// The colours the terminal sits on, as 32-bit ARGB, published by the root
// view on every build so the terminal can keep its text readable and answer
// colour queries. None before the first frame. Main thread only.
class TerminalSurfaceColors {
 public:
  std::optional<std::uint32_t> foreground() const { return foreground_; }
  std::optional<std::uint32_t> background() const { return background_; }
  void publish(std::uint32_t foreground, std::uint32_t background);
  // The colours a new agent session is given before its first colour query,
  // as the queries would be answered; none before the first frame.
  std::optional<ColorSeed> colorSeed() const;

 private:
  std::optional<std::uint32_t> foreground_;
  std::optional<std::uint32_t> background_;
};
// "rgb:rrrr/gggg/bbbb" of the colour's red, green and blue; alpha is dropped.
std::string xtermRgbSpec(std::uint32_t argb);

}  // namespace vessa
