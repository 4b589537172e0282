/*
 * Runs a table of errors through backendRefusalOf and compares the refusal each is read as. A code
 * outranks the message; the words, and after them the details, count only when the error has no
 * code.
 */
#include "config/backend_client/backend_refusal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/backend_client/supabase_client.h"
#include "core/base/errors.h"

namespace vessa {
namespace {

// The status and the SQL state are the same for every case, so only the message, the code and the
// details can make the difference. Leaving out errorCode stands for a server that sends no codes.
std::exception_ptr refusal(std::string message, std::string errorCode = {},
                           std::optional<std::string> details = std::nullopt) {
  return std::make_exception_ptr(
      BackendApiError(400, "P0001", std::move(message), std::move(details), std::nullopt, std::move(errorCode)));
}

TEST(BackendRefusal, the_code_decides_and_only_a_server_without_codes_is_read_by_its_words) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    BackendRefusal expected;
  };
  // Several rows work as pairs. "invalid or expired code" is recognised alone but gives other
  // beside an unknown code, so words never rescue a code. "Device Retired" matches while
  // "device_retired elsewhere" does not, so the whole message counts; yet the session mismatch
  // must keep its exact letters. The StateError row shows that the right words in another type of
  // error mean nothing.
  const std::vector<Case> cases = {
      {"a coded refusal", refusal("any words", "seal_conflict"), BackendRefusal::sealConflict},
      {"a code over misleading words", refusal("device_retired", "session_superseded"),
       BackendRefusal::sessionSuperseded},
      {"a code the client does not know", refusal("invalid or expired code", "code_of_a_newer_server"),
       BackendRefusal::other},
      {"a code without words", refusal("", "sealed_only_prerequisites_not_met"),
       BackendRefusal::sealedOnlyPrerequisitesNotMet},
      {"a retirement without a code", refusal("device_retired"), BackendRefusal::deviceRetired},
      {"a retirement in other letters", refusal("Device Retired"), BackendRefusal::deviceRetired},
      {"more than a retirement", refusal("device_retired elsewhere"), BackendRefusal::other},
      {"a reason after a sign-in answer", refusal("Session superseded by a newer sign-in"),
       BackendRefusal::sessionSuperseded},
      {"the older spelling of a conflict", refusal("installation_session_conflict"),
       BackendRefusal::sessionInstallationConflict},
      {"a revoked session", refusal("session_revoked"), BackendRefusal::sessionRevoked},
      {"a wrong code", refusal("invalid or expired code"), BackendRefusal::invalidOrExpiredCode},
      {"the older words of a refused sign-out", refusal("cannot log out current device"),
       BackendRefusal::notEligible},
      {"a conflict named only in the details", refusal("conflict", "", "seal_conflict: revision 2"),
       BackendRefusal::sealConflict},
      {"a mismatch", refusal("device session mismatch"), BackendRefusal::deviceSessionMismatch},
      {"a seal word in other letters", refusal("Device Session Mismatch"), BackendRefusal::other},
      {"another refusal", refusal("permission denied"), BackendRefusal::other},
      {"not the backend's answer", std::make_exception_ptr(StateError("device_retired")), BackendRefusal::other},
      {"no error", std::exception_ptr(), BackendRefusal::other},
  };
  for (const auto& c : cases) {
    // Names the row in a failure; the remaining rows are still checked.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(backendRefusalOf(c.error), c.expected);
  }
}

}  // namespace
}  // namespace vessa
