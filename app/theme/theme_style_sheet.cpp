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

namespace {

Argb withAlpha(Argb color, Argb alpha) { return (color & 0xFFFFFFu) | alpha << 24; }

// Dialogs and menus are top-level windows of their own, outside the root
// view, so these rules are not scoped to it. Flat: no shadows anywhere.
std::string overlayRules(const AppTheme& theme) {
  const auto& scheme = theme.colorScheme;
  auto side = AppTheme::overlayBorderSide(scheme);
  const std::string border = side ? "border: " + std::to_string(static_cast<int>(side->width)) + "px solid " +
                                        cssColor(side->color)
                                  : std::string("border: none");
  const std::string surface = cssColor(AppTheme::overlaySurfaceColor(scheme));
  const std::string text = cssColor(scheme.onSurface);
  std::string css;
  // A top-level window rounds only through its decoration, which GTK draws
  // square where nothing composites; a rounded window node would leave
  // black corners there.
  css += "dialog, messagedialog { background-color: " + surface + "; color: " + text + "; box-shadow: none; }\n";
  css += "dialog decoration, messagedialog decoration { border-radius: 16px; " + border + "; box-shadow: none; }\n";
  css += "dialog headerbar, messagedialog headerbar { background: " + surface + "; box-shadow: none; }\n";
  css += ".sheet { background-color: " + surface + "; color: " + text + "; border-radius: 16px 16px 0 0; " + border +
         "; box-shadow: none; }\n";
  // The panels of the window's own overlay stack: rounded by 24, drawn
  // inside the window.
  css += ".overlay-panel { background-color: " + surface + "; color: " + text + "; border-radius: 24px; " + border +
         "; box-shadow: none; }\n";
  css += ".overlay-title { font-size: 24px; font-weight: 600; color: " + text + "; }\n";
  css += ".overlay-description { font-size: 14px; color: " + cssColor(withAlpha(scheme.onSurface, 0xB3)) + "; }\n";
  css += "button.overlay-cancel { background: none; border: none; box-shadow: none; border-radius: 20px; "
         "min-height: 40px; padding: 0 12px; }\n";
  css += "button.overlay-cancel label { color: " + cssColor(withAlpha(scheme.onSurface, 0x99)) +
         "; font-size: 14px; font-weight: 500; }\n";
  const std::string menuSurface = cssColor(scheme.surfaceContainer);
  css += "menu, .menu, .context-menu { background-color: " + menuSurface + "; color: " + text +
         "; border: none; box-shadow: none; }\n";
  css += "window.popup decoration { border-radius: 8px; box-shadow: none; }\n";
  css += "menuitem:hover { background-color: " + cssColor(withAlpha(scheme.onSurface, 0x14)) + "; }\n";
  css += "popover { background-color: " + menuSurface + "; color: " + text +
         "; border-radius: 8px; border: none; box-shadow: none; }\n";
  return css;
}

}  // namespace

std::string themeStyleSheet(const AppTheme& theme) {
  const auto& scheme = theme.colorScheme;
  std::string fonts = "\"" + theme.fontFamily + "\"";
  for (const auto& family : AppTheme::fontFamilyFallback()) fonts += ", \"" + family + "\"";
  std::string css;
  css.reserve(4096);
  css += "window.vessa-root, .vessa-root { background-color: " + cssColor(theme.frameBackground) +
         "; color: " + cssColor(scheme.onSurface) + "; font-family: " + fonts + "; }\n";
  css += ".vessa-root .title { font-weight: bold; }\n";
  css += ".vessa-root .primary, .vessa-root .sign-in-legal-hint link { color: " + cssColor(scheme.primary) + "; }\n";
  css += ".vessa-root .sign-in-legal-hint { font-size: smaller; }\n";
  css += ".vessa-root .app-bar-title { font-size: 14px; font-weight: 500; }\n";
  css += ".vessa-root headerbar { background: " + cssColor(theme.frameBackground) + "; min-height: 60px; }\n";
  css += ".vessa-root .card { background-color: " +
         cssColor(scheme.isDark() ? scheme.surfaceContainerHigh : scheme.surface) + "; border-radius: 12px; }\n";
  css += ".vessa-root separator { background-color: " + cssColor(scheme.outlineVariant) + "; min-height: 1px; min-width: 1px; }\n";
  css += ".vessa-root button.outlined { border: 1px solid " + cssColor(withAlpha(scheme.outline, 0x66)) +
         "; border-radius: 22px; padding: 0 20px; min-height: 44px; min-width: 64px; font-weight: 600; }\n";
  css += ".vessa-root button.text-button { border-radius: 20px; padding: 0 16px; min-height: 40px; min-width: 48px; "
         "font-weight: 600; }\n";
  css += "tooltip { background-color: " + cssColor(withAlpha(scheme.inverseSurface, 0xF5)) +
         "; border-radius: 8px; }\ntooltip label { color: " + cssColor(scheme.onInverseSurface) +
         "; font-size: 12px; font-weight: 500; padding: 6px 10px; }\n";
  css += ".vessa-root .success { color: " + cssColor(theme.statusColors.success) + "; }\n";
  css += ".vessa-root .warning { color: " + cssColor(theme.statusColors.warning) + "; }\n";
  css += ".vessa-root .info { color: " + cssColor(theme.statusColors.info) + "; }\n";
  css += overlayRules(theme);
  return css;
}

}  // namespace vessa
