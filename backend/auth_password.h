#pragma once

// Accounts that sign in with a password instead of an e-mail code: a
// reviewer address configured from the environment.

#include <optional>
#include <string>
#include <string_view>

#include "backend/backend.h"

namespace vessa::backend {

// Makes every configured account exist with a hash of its password. Runs
// once at start, in a transaction of its own.
void seedPasswordAccounts(Backend& backend);

// The user when the address has a password and it matches.
std::optional<std::string> userIdForPassword(Backend& backend, std::string_view email, std::string_view password);

}  // namespace vessa::backend
