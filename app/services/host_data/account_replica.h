#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/text/json.h"
#include "core/async/task.h"
#include "domain/host_data/account_identity.h"

namespace vessa {

class AccountDatabase;

namespace account_identity {

// Asks the probe API which authority serves the configured account and
// records that binding for this configuration (token included) in the data
// directory. Throws ProbeAccessException for a denial, else "Account identity
// required", "Account identity HTTP " and the status, or "Invalid account
// identity".
Task<AccountIdentity> authenticate(std::string baseUrl, Json config, std::filesystem::path dataDirectory);
// The identity this configuration bound last, none when it never bound one.
// Throws FormatError "Invalid account binding" for a file that does not
// name the configured account.
std::optional<AccountIdentity> previous(const Json& config, const std::filesystem::path& dataDirectory);

}  // namespace account_identity

struct OpenedAccountReplica {
  std::shared_ptr<AccountDatabase> database;
  AccountIdentity identity;
};

// Authenticates, then opens and binds the replica file of exactly that
// identity. When the probe API says access was revoked, the replica the
// previous binding named loses the account's rows before the revocation is
// rethrown; a refused token touches no replica.
Task<OpenedAccountReplica> openAccountReplica(std::string baseUrl, Json config, std::filesystem::path dataDirectory);

}  // namespace vessa
