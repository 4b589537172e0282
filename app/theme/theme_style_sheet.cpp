/*
 * Writes a theme as one string of GTK CSS, with colours passed through cssColor and design lengths
 * through a scaling helper. Rules for the root view come first, followed by those for dialogs,
 * menus and popovers, then the stock widgets' sizes, and last their dark colours. Where selectors
 * overlap, the more specific one wins wherever it stands, and only between equals does the later
 * rule win, so both the selectors and the order of the appended blocks matter.
 */
#include "theme/theme_style_sheet.h"

#include <cstdio>

#include "core/text/ascii_text.h"

namespace vessa {


std::string cssColor(Argb color) {
  char text[32];
  // Opaque colours take the short form: 0xFF1A73E8 becomes #1A73E8. CSS hex has no place for a
  // leading alpha byte, so it is masked off here and other alphas go through rgba().
  if ((color >> 24) == 0xFF) {
    std::snprintf(text, sizeof text, "#%06X", color & 0xFFFFFFu);
    return text;
  }
  std::snprintf(text, sizeof text, "rgba(%u,%u,%u,", color >> 16 & 0xFF, color >> 8 & 0xFF, color & 0xFF);
  // CSS wants alpha as a fraction: 0x99 is 153 / 255, written 0.600. It does not go through
  // snprintf's %f, whose decimal mark follows the C locale and may be a comma.
  return text + formatAsciiDouble((color >> 24) / 255.0, std::chars_format::fixed, 3) + ")";
}

namespace {

// Replaces the colour's own alpha rather than multiplying it, so a colour already translucent does
// not become more so. `alpha` is a byte, 0 to 255.
Argb withAlpha(Argb color, Argb alpha) { return (color & 0xFFFFFFu) | alpha << 24; }

// A length of the design at the interface scale.
class Lengths {
 public:
  // Zero, negative and NaN scales all fail the comparison and count as 1, so no length collapses
  // or turns negative.
  explicit Lengths(double scale) : scale_(scale > 0 ? scale : 1) {}
  std::string operator()(double length) const {
    // Four significant digits: 14 at scale 1.25 gives 17.5px. A scale of 1 leaves the design's
    // number as it is.
    return formatAsciiDouble(length * scale_, std::chars_format::general, 4) + "px";
  }

 private:
  double scale_;
};

// GTK's own theme sizes its stock widgets in pixels, which the inherited
// font size does not reach; restated at the scale below the root.
std::string stockWidgetRules(double scale) {
  // At scale 1 nothing is restated and GTK's own sizes stand. The test needs the plain number,
  // which is why this takes the scale and not a Lengths.
  if (scale == 1) return {};
  const Lengths px(scale);
  std::string css;
  // GTK's min-height leaves out the padding, so a button comes to 24 + 2 × 4 = 32, level with the
  // entry below. These selectors are weaker than button.outlined, button.text-button and
  // button.pill, which therefore keep their own sizes although this block comes later.
  css += ".vessa-root button { min-height: " + px(24) + "; min-width: " + px(16) + "; padding: " + px(4) + " " + px(9) +
         "; }\n";
  css +=
      ".vessa-root entry { min-height: " + px(32) + "; padding-left: " + px(8) + "; padding-right: " + px(8) + "; }\n";
  css += ".vessa-root check, .vessa-root radio { min-height: " + px(14) + "; min-width: " + px(14) + "; }\n";
  css += ".vessa-root checkbutton.text-button, .vessa-root radiobutton.text-button { padding: " + px(2) + " 0; }\n";
  return css;
}

// Dialogs and menus are top-level windows of their own, outside the root
// view, so these rules are not scoped to it. Flat: no shadows anywhere.
std::string overlayRules(const AppTheme& theme, const Lengths& px) {
  const auto& scheme = theme.colorScheme;
  auto side = AppTheme::overlayBorderSide(scheme);
  // With no side the border is still spelled out as none: leaving the declaration out would let
  // the stock theme's border show through.
  const std::string border =
      side ? "border: " + px(side->width) + " solid " + cssColor(side->color) : std::string("border: none");
  const std::string surface = cssColor(AppTheme::overlaySurfaceColor(scheme));
  const std::string text = cssColor(scheme.onSurface);
  std::string css;
  // A top-level window rounds only through its decoration, which GTK draws
  // square where nothing composites; a rounded window node would leave
  // black corners there.
  css += "dialog, messagedialog { background-color: " + surface + "; color: " + text + "; box-shadow: none; }\n";
  // Radius and border go on the decoration node together, so that the line follows the rounded
  // corners.
  css += "dialog decoration, messagedialog decoration { border-radius: " + px(16) + "; " + border +
         "; box-shadow: none; }\n";
  css += "dialog headerbar, messagedialog headerbar { background: " + surface + "; box-shadow: none; }\n";
  // The four radii run clockwise from the top left, so only the top corners are rounded and the
  // bottom edge stays square.
  css += ".sheet { background-color: " + surface + "; color: " + text + "; border-radius: " + px(16) + " " + px(16) +
         " 0 0; " + border + "; box-shadow: none; }\n";
  // The panels of the window's own overlay stack: rounded by 24, drawn
  // inside the window.
  css += ".overlay-panel { background-color: " + surface + "; color: " + text + "; border-radius: " + px(24) + "; " +
         border + "; box-shadow: none; }\n";
  css += ".overlay-title { font-size: " + px(24) + "; font-weight: 600; color: " + text + "; }\n";
  css += ".overlay-description { font-size: " + px(14) + "; color: " + cssColor(withAlpha(scheme.onSurface, 0xB3)) +
         "; }\n";
  css += "button.overlay-cancel { background: none; border: none; box-shadow: none; border-radius: " + px(20) +
         "; min-height: " + px(40) + "; padding: 0 " + px(12) + "; }\n";
  css += "button.overlay-cancel label { color: " + cssColor(withAlpha(scheme.onSurface, 0x99)) +
         "; font-size: " + px(14) + "; font-weight: 500; }\n";
  // Menus and popovers use surfaceContainer rather than the overlay surface, and carry no border
  // even where dialogs have one.
  const std::string menuSurface = cssColor(scheme.surfaceContainer);
  css += "menu, .menu, .context-menu { background-color: " + menuSurface + "; color: " + text +
         "; border: none; box-shadow: none; }\n";
  css += "window.popup decoration { border-radius: " + px(8) + "; box-shadow: none; }\n";
  // 0x14 is 20 / 255, about 8% of the text colour, so the hover tint darkens a light menu and
  // lightens a dark one.
  css += "menuitem:hover { background-color: " + cssColor(withAlpha(scheme.onSurface, 0x14)) + "; }\n";
  css += "popover { background-color: " + menuSurface + "; color: " + text + "; border-radius: " + px(8) +
         "; border: none; box-shadow: none; }\n";
  return css;
}

// GTK's own theme stays light whatever the app's scheme is: on a dark
// surface its fields and drop-downs would stand out white. Light keeps the
// stock look.
std::string darkStockWidgetRules(const ColorScheme& scheme, const Lengths& px) {
  if (!scheme.isDark()) return {};
  const std::string field = cssColor(scheme.surfaceContainerHigh);
  const std::string text = cssColor(scheme.onSurface);
  const std::string edge = cssColor(withAlpha(scheme.outline, 0x99));
  std::string css;
  css += ".vessa-root entry, .vessa-root textview text, .vessa-root textview { background-color: " + field +
         "; color: " + text + "; }\n";
  // A background image is painted over the background colour, so it has to be cleared for the
  // field colour set above to show.
  css += ".vessa-root entry { background-image: none; border: " + px(1) + " solid " + edge +
         "; box-shadow: none; caret-color: " + text + "; }\n";
  // Only the colour changes on focus; width and style come from the border rule above, so the
  // entry does not shift.
  css += ".vessa-root entry:focus { border-color: " + cssColor(scheme.primary) + "; }\n";
  css += ".vessa-root entry:disabled { color: " + cssColor(withAlpha(scheme.onSurface, 0x61)) + "; }\n";
  css += ".vessa-root entry selection, .vessa-root textview text selection { background-color: " +
         cssColor(scheme.primary) + "; color: " + cssColor(scheme.onPrimary) + "; }\n";
  // Drop-downs get the entries' field, text and edge colours so that the two look alike side by
  // side.
  css += ".vessa-root combobox button, .vessa-root button.combo { background-image: none; background-color: " + field +
         "; color: " + text + "; border: " + px(1) + " solid " + edge + "; box-shadow: none; text-shadow: none; }\n";
  return css;
}

}  // namespace

std::string themeStyleSheet(const AppTheme& theme, double uiScale) {
  const Lengths px(uiScale);
  const auto& scheme = theme.colorScheme;
  // The theme's family comes first and the fallbacks follow in order of preference. Each is quoted
  // because a family name may contain spaces.
  std::string fonts = "\"" + theme.fontFamily + "\"";
  for (const auto& family : AppTheme::fontFamilyFallback()) fonts += ", \"" + family + "\"";
  std::string css;
  // Only a starting capacity to spare reallocations; the sheet may outgrow it.
  css.reserve(4096);
  css += "window.vessa-root, .vessa-root { background-color: " + cssColor(theme.frameBackground) +
         "; color: " + cssColor(scheme.onSurface) + "; font-family: " + fonts + "; }\n";
  css += ".vessa-root .title { font-weight: bold; }\n";
  css += ".vessa-root .primary, .vessa-root .sign-in-legal-hint link { color: " + cssColor(scheme.primary) + "; }\n";
  // Relative to the inherited font size, so it needs no scaling of its own.
  css += ".vessa-root .sign-in-legal-hint { font-size: smaller; }\n";
  css += ".vessa-root .app-bar-title { font-size: " + px(14) + "; font-weight: 500; }\n";
  css += ".vessa-root headerbar { background: " + cssColor(theme.frameBackground) + "; min-height: " + px(60) + "; }\n";
  css += ".vessa-root .card { background-color: " +
         cssColor(scheme.isDark() ? scheme.surfaceContainerHigh : scheme.surface) + "; border-radius: " + px(12) +
         "; }\n";
  // Both minimums are set so that one rule serves horizontal and vertical separators: whichever is
  // the thin direction gets the line's width.
  css += ".vessa-root separator { background-color: " + cssColor(scheme.outlineVariant) + "; min-height: " + px(1) +
         "; min-width: " + px(1) + "; }\n";
  // The radius is half the minimum height (22 of 44), which makes the ends round; text-button (20
  // of 40) and pill (12 of 24) do the same. Change the two numbers together.
  css += ".vessa-root button.outlined { border: " + px(1) + " solid " + cssColor(withAlpha(scheme.outline, 0x66)) +
         "; border-radius: " + px(22) + "; padding: 0 " + px(20) + "; min-height: " + px(44) +
         "; min-width: " + px(64) + "; font-weight: 600; }\n";
  css += ".vessa-root button.text-button { border-radius: " + px(20) + "; padding: 0 " + px(16) +
         "; min-height: " + px(40) + "; min-width: " + px(48) + "; font-weight: 600; }\n";
  // A small raised pill laid over content, such as a clipped prompt's "Show more".
  css += ".vessa-root button.pill { border-radius: " + px(12) + "; padding: 0 " + px(10) + "; min-height: " + px(24) +
         "; min-width: 0; font-size: " + px(12) + "; font-weight: 500; background: " +
         cssColor(scheme.isDark() ? scheme.surfaceContainerHighest : scheme.surfaceContainerHigh) +
         "; border: none; box-shadow: 0 " + px(1) + " " + px(3) + " " + cssColor(withAlpha(scheme.shadow, 0x40)) +
         "; margin: " + px(4) + "; }\n";
  // A tooltip shown on demand is a popover dressed as one.
  css += "tooltip, popover.kit-tooltip { background-color: " + cssColor(withAlpha(scheme.inverseSurface, 0xF5)) +
         "; border-radius: " + px(8) + "; border: none; box-shadow: none; }\n";
  // Tooltips are windows of their own, so like the overlay rules these are not scoped to the root
  // and must state their text size themselves.
  css += "tooltip label, popover.kit-tooltip label { color: " + cssColor(scheme.onInverseSurface) +
         "; font-size: " + px(12) + "; font-weight: 500; padding: " + px(6) + " " + px(10) + "; }\n";
  css += ".vessa-root .success { color: " + cssColor(theme.statusColors.success) + "; }\n";
  css += ".vessa-root .warning { color: " + cssColor(theme.statusColors.warning) + "; }\n";
  css += ".vessa-root .info { color: " + cssColor(theme.statusColors.info) + "; }\n";
  css += overlayRules(theme, px);
  // Takes the raw scale; an invalid one such as 0 still writes the rules, at scale 1.
  css += stockWidgetRules(uiScale);
  css += darkStockWidgetRules(scheme, px);
  return css;
}

}  // namespace vessa
