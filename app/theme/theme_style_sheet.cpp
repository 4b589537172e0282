#include "theme/theme_style_sheet.h"

#include <cstdio>

namespace vessa {

std::string cssColor(Argb color) {
  char text[32];
  if ((color >> 24) == 0xFF) {
    std::snprintf(text, sizeof text, "#%06X", color & 0xFFFFFFu);
  } else {
    std::snprintf(text, sizeof text, "rgba(%u,%u,%u,%.3f)", color >> 16 & 0xFF, color >> 8 & 0xFF, color & 0xFF,
                  (color >> 24) / 255.0);
  }
  return text;
}

std::string themeStyleSheet(const AppTheme& theme) {
  const auto& scheme = theme.colorScheme;
  std::string fonts = "\"" + theme.fontFamily + "\"";
  for (const auto& family : AppTheme::fontFamilyFallback()) fonts += ", \"" + family + "\"";
  std::string css;
  css.reserve(2048);
  css += "window.vessa-root, .vessa-root { background-color: " + cssColor(theme.frameBackground) +
         "; color: " + cssColor(scheme.onSurface) + "; font-family: " + fonts + "; }\n";
  css += ".vessa-root .title { font-weight: bold; }\n";
  css += ".vessa-root .primary, .vessa-root .sign-in-legal-hint link { color: " + cssColor(scheme.primary) + "; }\n";
  css += ".vessa-root .sign-in-legal-hint { font-size: smaller; }\n";
  css += ".vessa-root headerbar { background: " + cssColor(theme.frameBackground) + "; min-height: 60px; }\n";
  css += ".vessa-root .card { background-color: " +
         cssColor(scheme.isDark() ? scheme.surfaceContainerHigh : scheme.surface) + "; border-radius: 12px; }\n";
  css += ".vessa-root separator { background-color: " + cssColor(scheme.outlineVariant) + "; min-height: 1px; min-width: 1px; }\n";
  css += ".vessa-root button.outlined { border: 1px solid " + cssColor((scheme.outline & 0xFFFFFFu) | 0x66000000u) +
         "; border-radius: 22px; padding: 0 20px; min-height: 44px; min-width: 64px; font-weight: 600; }\n";
  css += ".vessa-root button.text-button { border-radius: 20px; padding: 0 16px; min-height: 40px; min-width: 48px; "
         "font-weight: 600; }\n";
  css += "tooltip { background-color: " + cssColor((scheme.inverseSurface & 0xFFFFFFu) | 0xF5000000u) +
         "; border-radius: 8px; }\ntooltip label { color: " + cssColor(scheme.onInverseSurface) +
         "; font-size: 12px; font-weight: 500; padding: 6px 10px; }\n";
  css += ".vessa-root .success { color: " + cssColor(theme.statusColors.success) + "; }\n";
  css += ".vessa-root .warning { color: " + cssColor(theme.statusColors.warning) + "; }\n";
  css += ".vessa-root .info { color: " + cssColor(theme.statusColors.info) + "; }\n";
  return css;
}

}  // namespace vessa
