/*
 * Answers a program's colour query from the surface's colours: the foreground goes out as it is,
 * the background through reportedTerminalBackground first.
 */
#include "terminal/terminal_color_query.h"

#include <algorithm>
#include <cmath>

#include "core/text/text_trim.h"
#include "terminal/terminal_contrast.h"
#include "terminal/terminal_surface_colors.h"

namespace vessa {

std::uint32_t reportedTerminalBackground(std::uint32_t background) {
  if (!isLightTerminalBackground(background)) return background;
  std::uint32_t reported = 0xFF000000;
  for (int shift : {16, 8, 0}) {
    // A white channel becomes 242 (255 * 0.95 = 242.25), so FFFFFFFF is reported as FFF2F2F2.
    const auto darker = std::lround(static_cast<double>((background >> shift) & 0xFF) * 0.95);
    reported |= static_cast<std::uint32_t>(std::clamp<long>(darker, 0, 255)) << shift;
  }
  return reported;
}

std::optional<std::string> terminalColorQueryReply(const std::vector<std::string>& args,
                                                   std::optional<std::uint32_t> background, const std::string& code,
                                                   std::optional<std::uint32_t> foreground) {
  if (args.size() != 1 || trimWhiteSpace(args[0]) != "?") return std::nullopt;
  std::optional<std::uint32_t> color;
  if (code == "10") color = foreground;
  if (code == "11" && background) color = reportedTerminalBackground(*background);
  if (!color) return std::nullopt;
  // The reply repeats the code it was asked with and ends with BEL, since the query's own
  // terminator is not known here.
  return "\x1b]" + code + ";" + xtermRgbSpec(*color) + "\x07";
}

}  // namespace vessa
