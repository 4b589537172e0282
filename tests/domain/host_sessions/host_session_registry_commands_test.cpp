/*
 * Checks that the lock commands refuse a token that is not a UUID, and that the revision is picked
 * out of the command's output even behind a greeting.
 */
#include "domain/host_sessions/host_session_registry_commands.h"

#include <gtest/gtest.h>

#include "core/base/errors.h"

namespace vessa {
namespace {

TEST(HostSessionRegistryLock, takes_only_a_uuid_as_its_token) {
  // The third token is one digit short and the fourth has spaces for hyphens.
  for (const char* token : {"'; rm -rf ~; '", "", "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeee", "aaaaaaaa bbbb 4ccc 8ddd eeeeeeeeeeee"}) {
    EXPECT_THROW(acquireHostSessionRegistryLockCommand(token), ArgumentError) << token;
    EXPECT_THROW(releaseHostSessionRegistryLockCommand(token), ArgumentError) << token;
  }
  // Upper-case digits are accepted and keep their case inside the single quotes.
  EXPECT_NE(acquireHostSessionRegistryLockCommand("AAAAAAAA-bbbb-4ccc-8ddd-eeeeeeeeeeee")
                .find("'AAAAAAAA-bbbb-4ccc-8ddd-eeeeeeeeeeee'"),
            std::string::npos);
}

TEST(HostSessionRegistryRevision, reads_the_first_marker) {
  // A marker with no digits after it gives no revision, which differs from revision 0.
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
      {"VCREG_REV:0", 0},
      {"motd\nVCREG_REV:17", 17},
      {"VCREG_BAD", std::nullopt},
      {"", std::nullopt},
      {"VCREG_REV:", std::nullopt},
  };
  for (const auto& [output, revision] : cases) EXPECT_EQ(parseHostSessionRegistryRevision(output), revision) << output;
}

}  // namespace
}  // namespace vessa
