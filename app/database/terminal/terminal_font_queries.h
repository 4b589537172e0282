#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/async/stream.h"
#include "core/async/task.h"
#include "database/tables/terminal_font_faces.h"

namespace vessa {

class AppDatabase;

// One imported font family as the settings list it.
struct TerminalFontFamilySummary {
  std::string family;
  std::int64_t faceCount = 0;
  std::int64_t totalBytes = 0;
  bool operator==(const TerminalFontFamilySummary&) const = default;
};

// The terminal's imported font files. Every operation waits for readiness.
class TerminalFontQueries {
 public:
  // The whole list or nothing; a face already imported (same family, weight
  // and style) is replaced in place and keeps its id.
  Task<void> upsertTerminalFontFaces(std::vector<TerminalFontFacesCompanion> faces);
  Task<std::vector<TerminalFontFace>> loadTerminalFontFaces();
  Task<void> deleteTerminalFontFamily(std::string family);
  // By family, letter case aside, the exact name breaking ties.
  Stream<std::vector<TerminalFontFamilySummary>> watchTerminalFontFamilies();

 private:
  friend class AppDatabase;  // the only class that derives from this
  TerminalFontQueries() = default;
  AppDatabase& database();
};

}  // namespace vessa
