/*
 * Builds test fonts by handing a JSON listing to a Python script, reads files as bytes, and swaps
 * the fontconfig configuration of Pango's default font map for the lifetime of a
 * ScopedFontConfiguration. That object changes state shared by the whole process, so nested ones
 * must end in reverse order for the first configuration to come back.
 */
#include "test_fonts.h"

#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "test_paths.h"

namespace vessa::test {

void makeTestFonts(const std::filesystem::path& directory, const std::vector<std::string>& fonts) {
  const auto listing = directory / "fonts.json";
  {
    // The inner scope closes the stream, so the listing is written out before the script reads it.
    // Entries are already JSON text: a and b give [a,b], and no entries give [].
    std::ofstream out(listing, std::ios::binary);
    out << "[";
    for (std::size_t i = 0; i < fonts.size(); ++i) out << (i == 0 ? "" : ",") << fonts[i];
    out << "]";
  }
  // Debian's interpreter: fontTools is installed for it, not for whatever
  // python3 comes first on the PATH.
  const std::string script = VESSA_TESTS_DIR + "/support/make_test_fonts.py";
  std::string listingPath = listing.string();
  std::string directoryPath = directory.string();
  std::vector<char*> argv{const_cast<char*>("/usr/bin/python3"), const_cast<char*>(script.c_str()),
                          listingPath.data(), directoryPath.data(), nullptr};
  gchar* errors = nullptr;
  gint status = 0;
  GError* error = nullptr;
  const bool ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr, nullptr,
                                &errors, &status, &error);
  std::string message = errors != nullptr ? errors : "";
  g_free(errors);
  if (!ran) {
    message = error->message;
    g_error_free(error);
    throw std::runtime_error("cannot run /usr/bin/python3: " + message);
  }
  // A true result from g_spawn_sync only means the script was started; its own failure shows in
  // the wait status.
  if (!g_spawn_check_wait_status(status, nullptr)) throw std::runtime_error("make_test_fonts.py failed: " + message);
}

std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

PangoFcFontMap* defaultFontMap() {
  PangoFontMap* map = pango_cairo_font_map_get_default();
  if (!PANGO_IS_FC_FONT_MAP(map)) throw std::runtime_error("Pango does not use fontconfig");
  return PANGO_FC_FONT_MAP(map);
}

}  // namespace

ScopedFontConfiguration::ScopedFontConfiguration() {
  PangoFcFontMap* map = defaultFontMap();
  FcConfig* previous = pango_fc_font_map_get_config(map);
  // Takes a reference of its own, since the font map drops its one when the configuration is
  // replaced.
  if (previous != nullptr) previous_ = FcConfigReference(previous);
  FcConfig* config = FcConfigCreate();
  FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"));
  pango_fc_font_map_set_config(map, config);
  // The font map holds its own reference now, so only the one from FcConfigCreate goes here.
  FcConfigDestroy(config);
}

ScopedFontConfiguration::~ScopedFontConfiguration() {
  auto* previous = static_cast<FcConfig*>(previous_);
  pango_fc_font_map_set_config(defaultFontMap(), previous);
  if (previous != nullptr) FcConfigDestroy(previous);
}

}  // namespace vessa::test
