/*
 * Builds a fontconfig configuration from a fixed list of font files and installs it in Pango's
 * default Cairo font map, reporting the reason on stderr when a step fails.
 */
#include "pinned_fonts.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <cstdio>

namespace vessa::test {

bool pinTestFonts() {
  // Runs once per process; later calls return the stored result, a failure included.
  static const bool pinned = [] {
    const char* files[] = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
        "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf",
    };
    // An empty configuration: no system fonts, no user rules.
    FcConfig* config = FcConfigCreate();
    for (const char* file : files) {
      if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file))) {
        std::fprintf(stderr, "pinned fonts: cannot load %s\n", file);
        FcConfigDestroy(config);
        return false;
      }
    }
    PangoFontMap* map = pango_cairo_font_map_get_default();
    // The default map can belong to another backend, which has no fontconfig configuration to
    // replace.
    if (!PANGO_IS_FC_FONT_MAP(map)) {
      std::fprintf(stderr, "pinned fonts: Pango does not use fontconfig\n");
      FcConfigDestroy(config);
      return false;
    }
    // The font map takes its own reference, so ours can be dropped right after.
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
    FcConfigDestroy(config);
    return true;
  }();
  return pinned;
}

}  // namespace vessa::test
