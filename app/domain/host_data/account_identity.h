#pragma once

#include <string>

namespace vessa {

// Which authority serves an account: `authority` is the compact JSON array
// [transport authority, the probe API's authority id]. A replica file
// belongs to exactly one identity.
struct AccountIdentity {
  std::string authority;
  std::string account;

  bool operator==(const AccountIdentity&) const = default;
};

// The compact JSON array of the transport authority and the authority id.
std::string accountAuthority(const std::string& transportAuthority, const std::string& authorityId);
// Lowercase hex SHA-256 of ["account", authority, account]: names the
// replica file.
std::string accountScope(const AccountIdentity& identity);
// "account-" scope ".db".
std::string accountDatabaseFileName(const AccountIdentity& identity);
// "account-identity-" + hex SHA-256 of ["account", transport authority,
// account id, token] + ".private.json": one binding file per configuration,
// token included, so the token itself never appears in a file name.
std::string accountBindingFileName(const std::string& transportAuthority, const std::string& accountId,
                                   const std::string& token);

}  // namespace vessa
