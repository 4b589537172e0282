/*
 * Adds font files to the fontconfig configuration that Pango's default font map reads, and
 * remembers them so they survive a change of configuration. addFontFile first goes through
 * reassert, which moves every remembered file to the configuration now in use. Layouts are told to
 * look again by refresh, a separate step the caller makes after adding.
 */
#include "state/terminal_fonts/terminal_font_engine.h"

#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include "core/base/errors.h"

namespace vessa {
namespace {

PangoFcFontMap* defaultFontMap() {
  PangoFontMap* map = pango_cairo_font_map_get_default();
  if (!PANGO_IS_FC_FONT_MAP(map)) throw PlatformError("font_map_unsupported", "Pango does not use fontconfig");
  return PANGO_FC_FONT_MAP(map);
}

// The map's own configuration when one was set on it, else fontconfig's
// current one, which the map reads then.
FcConfig* configInUse(PangoFcFontMap* map) {
  FcConfig* config = pango_fc_font_map_get_config(map);
  return config != nullptr ? config : FcConfigGetCurrent();
}

void addTo(FcConfig* config, const std::filesystem::path& file) {
  if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()))) {
    throw PlatformError("font_add_failed", "fontconfig cannot read the font file " + file.filename().string());
  }
}

}  // namespace

void TerminalFontEngine::addFontFile(const std::filesystem::path& file) {
  // Comes before the add because config_ starts out null and is set only here.
  reassert();
  addTo(config_.get(), file);
  files_.push_back(file);
}

void TerminalFontEngine::refresh() { pango_fc_font_map_config_changed(defaultFontMap()); }

bool TerminalFontEngine::reassert() {
  FcConfig* config = configInUse(defaultFontMap());
  if (config == config_.get()) return false;
  config_.reset(FcConfigReference(config));
  for (const auto& file : files_) addTo(config, file);
  // On the very first call no file has been added yet, so this is false although the configuration
  // was just taken.
  return !files_.empty();
}

}  // namespace vessa
