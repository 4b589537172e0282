/*
 * Builds the lines of the transcript diagnostic card from one check result, keeping no state
 * between calls. The title and first hint are there for every input, and each later line depends
 * on what the check found. The file and folder helpers each give at most one fact, and give none
 * where a value they need is unknown. Lines are appended in display order, so the order of the
 * pushes is the layout.
 */
#include "state/timeline/transcript_diagnostic_card_model.h"

#include <optional>

#include "l10n/gen/app_localizations.h"

namespace vessa {
namespace {

// Existence, then readability, then size: the first failing or unknown answer decides. With an
// existing, readable file, size 0 gives the empty text, size 2048 the readable text with 2048, and
// no size gives no line.
std::optional<std::string> fileLine(const TranscriptDiagnostic& diagnostic, const AppLocalizations& texts) {
  if (diagnostic.fileExists == false) return std::string(texts.chatDiagMissing());
  if (diagnostic.fileExists != true) return std::nullopt;
  if (diagnostic.fileReadable == false) return texts.chatDiagUnreadable(diagnostic.user.value_or("?"));
  if (diagnostic.fileReadable != true || !diagnostic.size) return std::nullopt;
  if (*diagnostic.size == 0) return std::string(texts.chatDiagEmpty());
  return texts.chatDiagReadable(*diagnostic.size);
}

// Searchability counts only once the directory is known to exist. A searchable folder and an
// unknown one both give no line.
std::optional<std::string> folderLine(const TranscriptDiagnostic& diagnostic, const AppLocalizations& texts) {
  if (diagnostic.directoryExists == false) return std::string(texts.chatDiagDirMissing());
  if (diagnostic.directoryExists == true && diagnostic.directorySearchable == false) {
    return std::string(texts.chatDiagDirUnsearchable());
  }
  return std::nullopt;
}

}  // namespace

std::vector<DiagnosticCardLine> transcriptDiagnosticLines(const TranscriptDiagnostic& diagnostic,
                                                          const AppLocalizations& texts) {
  using Style = DiagnosticLineStyle;
  std::vector<DiagnosticCardLine> lines;
  lines.push_back({Style::title, std::string(texts.chatDataUnavailableTitle()), 0});
  lines.push_back({Style::hint, std::string(texts.chatDataUnavailableHint()), 6});
  if (!diagnostic.complete) lines.push_back({Style::hint, std::string(texts.chatDiagIncomplete()), 6});
  // An empty path counts as absent; label and path are added together, so no label stands without
  // its path.
  if (diagnostic.path && !diagnostic.path->empty()) {
    lines.push_back({Style::label, std::string(texts.chatDiagExpectedPath()) + ":", 10});
    lines.push_back({Style::path, *diagnostic.path, 0});
  }
  if (auto line = fileLine(diagnostic, texts)) lines.push_back({Style::fact, std::move(*line), 2});
  if (auto line = folderLine(diagnostic, texts)) lines.push_back({Style::fact, std::move(*line), 0});
  if (diagnostic.boundTranscriptPath && !diagnostic.boundTranscriptPath->empty()) {
    lines.push_back({Style::label, std::string(texts.chatDiagAgentPath()) + ":", 10});
    lines.push_back({Style::path, *diagnostic.boundTranscriptPath, 0});
  }
  // Independent conditions: both consequences can appear, the exit first.
  if (diagnostic.agentExited()) lines.push_back({Style::emphasis, std::string(texts.chatDiagAgentExited()), 10});
  if (diagnostic.pathMismatch()) lines.push_back({Style::emphasis, std::string(texts.chatDiagPathMismatch()), 6});
  return lines;
}

}  // namespace vessa
