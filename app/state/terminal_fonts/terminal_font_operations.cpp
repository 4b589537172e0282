/*
 * Takes picked font files through extension, size, read and parse checks, stores those that pass
 * in one write, and hands the affected families to the registry. Faces are read back from the
 * database before registration, so a family is registered whole and not just with its new files.
 * Metrics are measured last, since they need the family registered. Removal works on the database
 * alone.
 */
#include "state/terminal_fonts/terminal_font_operations.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <utility>

#include "core/async/event_loop.h"
#include "core/memory/gobject_ptr.h"
#include "domain/terminal_fonts/open_type_font_info.h"
#include "state/kit/pango_owned.h"

namespace vessa {
namespace {

// The width comes back in Pango units, 1024 to a pixel, so differences below one pixel stay
// visible to the caller.
std::int64_t layoutWidth(PangoContext* context, const PangoFontDescription* font, const char* text) {
  const GObjectPtr<PangoLayout> layout(pango_layout_new(context));
  pango_layout_set_font_description(layout.get(), font);
  pango_layout_set_text(layout.get(), text, -1);
  PangoRectangle logical{};
  pango_layout_get_extents(layout.get(), nullptr, &logical);
  return logical.width;
}

}  // namespace

Task<TerminalFontImportResult> importTerminalFontFiles(std::shared_ptr<AppDatabase> database,
                                                       std::shared_ptr<TerminalFontRegistry> registry,
                                                       std::vector<PickedFile> files) {
  // Read once, so all faces of one import carry the same time.
  const Instant startedAt = EventLoop::current().clock().now();
  std::vector<std::string> families;  // in the order they were first met
  std::vector<TerminalFontFacesCompanion> faces;
  std::vector<TerminalFontImportRejection> rejections;
  for (auto& file : files) {
    const auto reject = [&](std::string_view reason) { rejections.push_back({file.name, std::string(reason)}); };
    if (!hasTerminalFontExtension(file.name)) {
      reject(kTerminalFontWrongExtension);
      continue;
    }
    // The size the picker saw keeps a huge file from being read at all.
    if (file.size > kMaxTerminalFontFileBytes) {
      reject(kTerminalFontTooLarge);
      continue;
    }
    std::vector<std::uint8_t> bytes;
    // Stays false both when the file has no openRead and when reading throws, so the two cases end
    // in the same rejection and the loop goes on with the next file.
    bool read = false;
    try {
      if (file.openRead) {
        bytes = co_await file.openRead();
        read = true;
      }
    } catch (...) {
      logFailure("terminal fonts", "reading " + file.name, std::current_exception());
    }
    if (!read) {
      reject(kTerminalFontUnreadable);
      continue;
    }
    // The announced size need not match what was read, so the limit is applied again to the real
    // bytes.
    if (static_cast<std::int64_t>(bytes.size()) > kMaxTerminalFontFileBytes) {
      reject(kTerminalFontTooLarge);
      continue;
    }
    const auto info = parseOpenTypeFontInfo(bytes);
    if (!info) {
      reject(kTerminalFontInvalid);
      continue;
    }
    // A regular and a bold file of one family give one entry here and two faces below.
    if (std::find(families.begin(), families.end(), info->family) == families.end()) families.push_back(info->family);
    TerminalFontFacesCompanion italic;
    italic.italic = info->italic;
    faces.push_back(TerminalFontFacesCompanion::insert(info->family, info->weight, file.name, std::move(bytes),
                                                       startedAt, std::move(italic)));
  }
  // Counted now because the store below takes the vector's contents.
  const std::size_t faceCount = faces.size();
  if (!faces.empty()) co_await database->upsertTerminalFontFaces(std::move(faces));

  // With a regular face stored earlier and a bold one imported now, this yields both, and both are
  // registered.
  auto stored = co_await database->loadTerminalFontFaces();
  // One family after the other, each with every face now stored for it.
  for (const auto& family : families) {
    std::vector<TerminalFontFace> ofFamily;
    for (auto& face : stored) {
      if (face.family == family) ofFamily.push_back(std::move(face));
    }
    // Force is needed because the family may be registered already, and the registry would then
    // ignore the new faces. Waiting here also ensures the measurement below finds the family.
    co_await registry->loadFamily(family, std::move(ofFamily), true);
  }

  TerminalFontImportResult result;
  result.families = std::move(families);
  sortByUtf16(result.families);
  result.faceCount = faceCount;
  result.rejections = std::move(rejections);
  for (const auto& family : result.families) {
    const auto check = checkTerminalFontMetrics(family);
    // Only a family with at least one finding gets an entry, so an empty map means no warnings.
    if (check.any()) result.warnings.emplace(family, check);
  }
  co_return result;
}

Task<void> removeTerminalFontFamily(std::shared_ptr<AppDatabase> database, std::string family) {
  co_await database->deleteTerminalFontFamily(family);
  // The choice is compared after the delete, so a user who picked another family keeps it.
  const auto row = co_await database->devicePreferencesRow();
  if (row && row->terminalFontFamily == family) co_await database->setTerminalFontFamily(std::nullopt);
}

TerminalFontMetricsCheck checkTerminalFontMetrics(const std::string& family) {
  // This is the same default map the engine adds its files to, which is why an imported family can
  // be found here.
  const GObjectPtr<PangoContext> context(pango_font_map_create_context(pango_cairo_font_map_get_default()));
  pango_context_set_base_dir(context.get(), PANGO_DIRECTION_LTR);
  // Whole-pixel positions would make two advances a fraction apart look a
  // pixel apart at this small size.
  pango_context_set_round_glyph_positions(context.get(), FALSE);
  const PangoFontDescriptionPtr font(pango_font_description_new());
  pango_font_description_set_family(font.get(), family.c_str());
  // An absolute size does not depend on the screen's resolution: 13 pixels are 13 * 1024 = 13312
  // Pango units.
  pango_font_description_set_absolute_size(font.get(), 13 * PANGO_SCALE);
  return terminalFontMetricsCheckOf(family, layoutWidth(context.get(), font.get(), "m"),
                                    layoutWidth(context.get(), font.get(), "i"));
}

}  // namespace vessa
