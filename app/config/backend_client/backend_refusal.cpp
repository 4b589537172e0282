#include "config/backend_client/backend_refusal.h"

#include <string>
#include <string_view>

#include "config/backend_client/supabase_client.h"
#include "core/text/ascii_text.h"
#include "core/base/errors.h"

namespace vessa {
namespace {

struct Coded {
  std::string_view code;
  BackendRefusal refusal;
};

constexpr Coded kCodes[] = {
    {"invalid_or_expired_code", BackendRefusal::invalidOrExpiredCode},
    {"not_eligible", BackendRefusal::notEligible},
    {"device_session_mismatch", BackendRefusal::deviceSessionMismatch},
    {"seal_conflict", BackendRefusal::sealConflict},
    {"sealed_only_prerequisites_not_met", BackendRefusal::sealedOnlyPrerequisitesNotMet},
    {"device_retired", BackendRefusal::deviceRetired},
    {"session_revoked", BackendRefusal::sessionRevoked},
    {"session_superseded", BackendRefusal::sessionSuperseded},
    {"session_installation_conflict", BackendRefusal::sessionInstallationConflict},
};

enum class Match {
  // The whole message, in any letter case: a retirement "elsewhere" is not one.
  wholeFolded,
  // Within the message, in any letter case: sign-in answers add their reason.
  withinFolded,
  // Within the message, as sent.
  withinMessage,
  // Within the message or the details, as sent.
  withinMessageOrDetails,
};

struct Worded {
  std::string_view text;
  Match match;
  BackendRefusal refusal;
};

// How servers without codes word the refusals, older spellings included.
constexpr Worded kWordings[] = {
    {"device_retired", Match::wholeFolded, BackendRefusal::deviceRetired},
    {"device retired", Match::wholeFolded, BackendRefusal::deviceRetired},
    {"session_revoked", Match::withinFolded, BackendRefusal::sessionRevoked},
    {"session superseded", Match::withinFolded, BackendRefusal::sessionSuperseded},
    {"session_installation_conflict", Match::withinFolded, BackendRefusal::sessionInstallationConflict},
    {"installation_session_conflict", Match::withinFolded, BackendRefusal::sessionInstallationConflict},
    {"invalid or expired code", Match::withinMessage, BackendRefusal::invalidOrExpiredCode},
    {"cannot log out current device", Match::withinMessage, BackendRefusal::notEligible},
    {"not eligible", Match::withinMessage, BackendRefusal::notEligible},
    {"device session mismatch", Match::withinMessageOrDetails, BackendRefusal::deviceSessionMismatch},
    {"seal_conflict", Match::withinMessageOrDetails, BackendRefusal::sealConflict},
    {"sealed_only prerequisites not met", Match::withinMessageOrDetails,
     BackendRefusal::sealedOnlyPrerequisitesNotMet},
};

bool worded(const BackendApiError& refused, const std::string& folded, const Worded& wording) {
  switch (wording.match) {
    case Match::wholeFolded:
      return folded == wording.text;
    case Match::withinFolded:
      return folded.find(wording.text) != std::string::npos;
    case Match::withinMessage:
      return refused.message().find(wording.text) != std::string::npos;
    case Match::withinMessageOrDetails:
      return refused.message().find(wording.text) != std::string::npos ||
             (refused.details() && refused.details()->find(wording.text) != std::string::npos);
  }
  return false;
}

}  // namespace

BackendRefusal backendRefusalOf(const std::exception_ptr& error) {
  const auto* refused = errorAs<BackendApiError>(error);
  if (refused == nullptr) return BackendRefusal::other;
  if (!refused->errorCode().empty()) {
    for (const auto& coded : kCodes) {
      if (coded.code == refused->errorCode()) return coded.refusal;
    }
    return BackendRefusal::other;
  }
  const std::string folded = lowerCaseAscii(refused->message());
  for (const auto& wording : kWordings) {
    if (worded(*refused, folded, wording)) return wording.refusal;
  }
  return BackendRefusal::other;
}

}  // namespace vessa
