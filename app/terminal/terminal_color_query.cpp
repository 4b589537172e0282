#include "terminal/terminal_color_query.h"

#include <algorithm>
#include <cmath>

#include "core/text/text_trim.h"
#include "terminal/terminal_surface_colors.h"

namespace vessa {
namespace {

double linearChannel(std::uint32_t argb, int shift) {
  const double c = static_cast<double>((argb >> shift) & 0xFF) / 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

bool isLightBackground(std::uint32_t argb) {
  const double luminance =
      0.2126 * linearChannel(argb, 16) + 0.7152 * linearChannel(argb, 8) + 0.0722 * linearChannel(argb, 0);
  return luminance * 255.0 > 140.0;
}

}  // namespace

std::uint32_t reportedTerminalBackground(std::uint32_t background) {
  if (!isLightBackground(background)) return background;
  std::uint32_t reported = 0xFF000000;
  for (int shift : {16, 8, 0}) {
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
  return "\x1b]" + code + ";" + x11ColorSpec(*color) + "\x07";
}

}  // namespace vessa
