#pragma once

// The lines of the card shown when a session's transcript cannot be read,
// from the host's check of it.

#include <string>
#include <vector>

#include "domain/transcripts/transcript_diagnostic.h"

namespace vessa {

class AppLocalizations;

enum class DiagnosticLineStyle {
  title,
  hint,
  // A label above a path.
  label,
  // A path, shown monospaced and selectable.
  path,
  // A fact about the file or folder, monospaced.
  fact,
  // A consequence, in the primary colour.
  emphasis,
};

struct DiagnosticCardLine {
  DiagnosticLineStyle style = DiagnosticLineStyle::hint;
  std::string text;
  // Space above the line, in pixels.
  int gapAbove = 0;

  bool operator==(const DiagnosticCardLine&) const = default;
};

// Top to bottom, without the title row's icon and the buttons.
std::vector<DiagnosticCardLine> transcriptDiagnosticLines(const TranscriptDiagnostic& diagnostic,
                                                          const AppLocalizations& texts);

}  // namespace vessa
