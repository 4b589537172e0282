/*
 * Picks the localized headline and the matching remedy for an unreachable host by switching over
 * the same reasons in two functions. A new reason needs a case in both, or the two lines will not
 * fit together.
 */
#include "ui/diagnostics/host_health_copy.h"

#include "l10n/gen/app_localizations.h"

namespace vessa::ui {

std::string hostOfflineHeadline(const AppLocalizations& texts, HostOfflineReason reason, std::string_view hostName) {
  switch (reason) {
    case HostOfflineReason::asleep:
      // A sleeping host says nothing about itself, so the line names no host.
      return std::string(texts.commonMacAsleepOfflineShowing());
    case HostOfflineReason::appNotRunning:
      return texts.commonVessaLinkIsnT(hostName);
    case HostOfflineReason::remoteLoginOff:
      return texts.commonRemoteLoginOff(hostName);
    case HostOfflineReason::needsUpdate:
      return texts.commonNeedsUpdate(hostName);
  }
  // Reached only by a value outside the listed reasons, which then reads like a sleeping host;
  // hostOfflineFix falls back to the same case, so headline and step still agree.
  return std::string(texts.commonMacAsleepOfflineShowing());
}

// Takes no host name, since the steps are fixed texts for each reason.
std::string hostOfflineFix(const AppLocalizations& texts, HostOfflineReason reason) {
  switch (reason) {
    case HostOfflineReason::asleep:
      return std::string(texts.commonWakePlug());
    case HostOfflineReason::appNotRunning:
      return std::string(texts.commonOpenVessaLinkMac());
    case HostOfflineReason::remoteLoginOff:
      return std::string(texts.commonSystemSettingsGeneralSharing());
    case HostOfflineReason::needsUpdate:
      return std::string(texts.commonUpdateMacSMenu());
  }
  return std::string(texts.commonWakePlug());
}

}  // namespace vessa::ui
