#pragma once

#include <cstdint>
#include <optional>

namespace vessa {

// Terminal colours are 32-bit ARGB; luminance and contrast are the WCAG ones.

inline constexpr double kReadableContrast = 4.5;

// 0 (black) to 1 (white); alpha is ignored.
double relativeLuminance(std::uint32_t argb);
// 1 (equal luminance) to 21 (black on white), whichever colour is lighter.
double contrastRatio(std::uint32_t first, std::uint32_t second);

// The foreground itself when it already reaches the contrast, else the
// closest mix of it towards white or black (whichever contrasts more) that
// does; when even that end falls short, the end itself. Always opaque.
std::uint32_t ensureReadableForeground(std::uint32_t foreground, std::uint32_t background,
                                       double minimumContrast = kReadableContrast);

// The relative luminance on a 0..255 scale.
double terminalBackgroundLuminance(std::uint32_t argb);
// Above 140 on that scale.
bool isLightTerminalBackground(std::uint32_t argb);

// An index of the 256-colour table as an opaque colour: the 6x6x6 cube and
// the grey ramp. The sixteen palette entries (0..15) belong to the palette
// and are left unresolved, as are numbers outside the table.
std::optional<std::uint32_t> resolveXterm256Color(int index);

}  // namespace vessa
