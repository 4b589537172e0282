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

struct PasswordCheck {
  enum class Outcome { accepted, wrong, locked };
  Outcome outcome;
  // The account the password belongs to; set when accepted.
  std::string userId;
};

// Checks the address's password under a per-address guess limit that holds
// back right guesses too, so a reviewer password cannot be worked through. A wrong guess is recorded and
// committed at once, so it survives the failed answer that follows.
PasswordCheck checkPassword(Backend& backend, std::string_view email, std::string_view password);

}  // namespace vessa::backend
