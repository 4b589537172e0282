/*
 * Replaces Grok canvas colours set as background in a terminal stream with the default background.
 * The stream member finds the sequences and hands each to rewriteSgr, which appends its result to
 * the output.
 */
#include "terminal/grok_canvas_backgrounds.h"

#include "terminal/terminal_themes.h"

namespace vessa {

std::string GrokCanvasBackgrounds::process(std::string chunk) {
  return stream_.process(std::move(chunk),
                         [this](std::string_view sequence, std::string_view parameters, std::string& out) {
                           rewriteSgr(sequence, parameters, out);
                         });
}

void GrokCanvasBackgrounds::rewriteSgr(std::string_view sequence, std::string_view parameters, std::string& out) {
  const std::size_t start = out.size();
  out.append("\x1b[");
  if (parseSgrParameters(parameters, items_, texts_)) {
    bool replaced = false;
    for (std::size_t i = 0; i < items_.size();) {
      const std::size_t span = sgrItemSpan(items_, i);
      if (i > 0) out.push_back(';');
      // Only 48, the extended background, is looked up; a foreground in the same colour stays.
      const auto color = items_[i] == 48 ? sgrColorAt(items_, i) : std::nullopt;
      if (color && AppTerminalThemes::isGrokCanvasColor(*color)) {
        out.append("49");
        replaced = true;
      } else {
        for (std::size_t k = i; k < i + span; ++k) out.append(k > i ? ";" : "").append(texts_[k]);
      }
      i += span;
    }
    if (replaced) {
      out.push_back('m');
      return;
    }
  }
  // Unparsed or unaffected sequences drop the partial rewrite and pass through byte for byte.
  out.resize(start);
  out.append(sequence);
}

}  // namespace vessa
