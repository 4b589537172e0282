#include "state/browser/browser_record_errors.h"

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "config/backend_client/supabase_client.h"
#include "core/base/errors.h"

namespace vessa {
namespace {

template <class E>
std::exception_ptr raised(E error) {
  return std::make_exception_ptr(std::move(error));
}

std::exception_ptr backendError(std::string message, std::optional<std::string> details = std::nullopt) {
  return raised(BackendApiError(409, "40001", std::move(message), std::move(details), std::nullopt));
}

TEST(BrowserRecordErrorsTest, keeps_the_backends_message_and_finds_its_conflicts) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    std::string text;
    bool landingConflict;
    bool linkConflict;
  };
  const std::vector<Case> cases = {
      {"landing conflict", backendError("browser_navigation_conflict", "current version 4"),
       "browser_navigation_conflict", true, false},
      {"empty message, link conflict in the details", backendError("", "pinned_link_conflict"), "sync_failed", false,
       true},
      {"another refusal", backendError("permission denied"), "permission denied", false, false},
      {"locked row", raised(StateError("Browser address is locked")), "sync_failed", false, false},
      {"invalid content", raised(ArgumentError("Invalid browser navigation content")), "sync_failed", false, false},
      {"malformed reply", raised(FormatError("Invalid pinned link response")), "sync_failed", false, false},
      {"the marker outside a backend error", raised(StateError("browser_navigation_conflict")), "sync_failed", false,
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(syncErrorText(c.error), c.text) << c.name;
    EXPECT_EQ(isBrowserNavigationConflict(c.error), c.landingConflict) << c.name;
    EXPECT_EQ(isPinnedLinkConflict(c.error), c.linkConflict) << c.name;
  }
}

}  // namespace
}  // namespace vessa
