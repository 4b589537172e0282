#include "state/timeline/transcript_diagnostic_card_model.h"

#include "l10n/gen/app_localizations.h"

namespace vessa {

std::vector<DiagnosticCardLine> transcriptDiagnosticLines(const TranscriptDiagnostic&, const AppLocalizations&) {
  return {};
}

}  // namespace vessa
