/*
 * Builds text signatures from timeline and live-tool reports and replaces what is stored only when
 * the signature differs from the last one kept. The answer of each handler tells the caller
 * whether to rebuild. Timeline signatures rest on the footer label, so a change in the data that
 * leaves the label alone also leaves the older data in place.
 */
#include "state/chat_screen/chat_screen_state.h"

#include "l10n/gen/app_localizations.h"
#include "state/chat_screen/usage_footer_labels.h"

namespace vessa {
namespace {

// A change signature only, so one fixed language serves every screen.
const AppLocalizations& signatureTexts() { return englishAppLocalizations(); }

}  // namespace

std::string chatScreenMainSig(const ChatSessionData& data) {
  // The label is made without live status or overrides, so it follows the session data; one
  // running sub-agent becoming two changes it.
  return data.sessionId + "|" + chatUsageFooterLabel(data, signatureTexts());
}

std::string chatScreenSubSig(std::string_view transcriptPath, const ChatSessionData& data) {
  // The path keeps two sub-agents with equal footers apart, so moving between them rebuilds.
  return std::string(transcriptPath) + "|" + chatUsageFooterLabel(data, signatureTexts());
}

std::string chatScreenLiveToolsSig(std::string_view sessionId, const LiveToolsProjection& projection) {
  return std::string(sessionId) + "|" + projection.key;
}

bool ChatScreenState::onTimelineData(const std::shared_ptr<const ChatSessionData>& data) {
  if (!data) return false;
  std::string sig = chatScreenMainSig(*data);
  // mainSig starts empty while a signature always holds "|", so the first report counts as a
  // change.
  if (sig == mainSig) {
    if (!mainData) mainData = data;
    return false;
  }
  mainSig = std::move(sig);
  mainData = data;
  return true;
}

bool ChatScreenState::onSubTimelineData(const std::string& transcriptPath,
                                        const std::shared_ptr<const ChatSessionData>& data) {
  if (!data) return false;
  std::string sig = chatScreenSubSig(transcriptPath, *data);
  if (sig == subSig) {
    if (!subData) subData = data;
    if (!subPath) subPath = transcriptPath;
    return false;
  }
  subSig = std::move(sig);
  subData = data;
  subPath = transcriptPath;
  return true;
}

bool ChatScreenState::onLiveTools(const std::string& sessionId, const LiveToolsProjection& projection) {
  std::string sig = chatScreenLiveToolsSig(sessionId, projection);
  if (sig == liveToolsSig) return false;
  liveToolsSig = std::move(sig);
  liveTools = projection;
  liveToolsSessionId = sessionId;
  return true;
}

bool ChatScreenState::onSubagentRecentActivity(bool recent) {
  if (recent == subagentsRecent) return false;
  subagentsRecent = recent;
  return true;
}

std::optional<LiveToolsProjection> ChatScreenState::currentLiveTools() const {
  // An unset liveToolsSessionId equals no id. Tools reported for another session stay stored but
  // are not returned.
  if (!mainData || liveToolsSessionId != mainData->sessionId) return std::nullopt;
  return liveTools;
}

}  // namespace vessa
