/*
 * Turns passwords into salted libsodium hash strings and checks sign-in attempts against them.
 * Seeding writes a hash for each usable configured account; checking first counts the address's
 * recent failures, then compares the password with the stored hash. The two meet only in the
 * password_hash column of users, and the limit lives in password_failures rows, so it carries over
 * a restart.
 */
#include "backend/auth_password.h"

#include <sodium.h>

#include "backend/auth_core.h"
#include "backend/tokens.h"
#include "core/base/errors.h"
#include "core/base/log.h"

namespace vessa::backend {

namespace {

constexpr std::int64_t kFailureWindowMicros = 10LL * 60 * 1000000;
constexpr int kFailuresPerWindow = 5;

bool hashMatches(const std::string& hash, std::string_view password) {
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

// The result holds the salt and the cost settings beside the hash, so verifying needs nothing else
// stored, and hashing one password twice gives two different strings. Compare through hashMatches,
// never with ==.
std::string passwordHash(std::string_view password) {
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    throw PlatformError("password_hash_failed", "not enough memory to hash a password");
  }
  return hash;
}

}  // namespace

void seedPasswordAccounts(Backend& backend) {
  if (backend.config().passwordAccounts.empty()) return;
  auto& store = backend.store();
  // One transaction covers all accounts: a failure at the third also undoes the first two.
  store.begin();
  try {
    for (const auto& [address, password] : backend.config().passwordAccounts) {
      const std::string email = normalizedEmail(address);
      if (!plausibleEmail(email) || password.empty()) {
        logLine("auth: skipped a password account that is not an address with a password: " + email);
        continue;
      }
      const std::string userId = ensureUser(backend, email);
      const auto row = store.selectOne("SELECT password_hash FROM users WHERE id = ?", {userId});
      const auto stored = row ? textOf(*row, "password_hash") : std::nullopt;
      // Hashing is slow on purpose; a restart with the same password keeps the hash.
      if (stored && hashMatches(*stored, password)) continue;
      store.execute("UPDATE users SET password_hash = ?, updated_at = ? WHERE id = ?",
                    {passwordHash(password), backend.clock().stamp(), userId});
    }
    store.commit();
  } catch (...) {
    store.rollback();
    throw;
  }
}

PasswordCheck checkPassword(Backend& backend, std::string_view email, std::string_view password) {
  auto& store = backend.store();
  const std::string address = normalizedEmail(email);
  const std::int64_t now = backend.clock().nowMicros();
  // With failures at 12:00, 12:01, 12:02, 12:03 and 12:04, a try at 12:05 finds five and is
  // locked. At 12:10 the first no longer satisfies `at > ?`, four remain, and guessing reopens.
  // Locked tries add no row, so they don't prolong the lock.
  const auto failures = store.selectOne("SELECT COUNT(*) AS failed FROM password_failures WHERE email = ? AND at > ?",
                                        {address, now - kFailureWindowMicros});
  if (failures && integerOf(*failures, "failed").value_or(0) >= kFailuresPerWindow) {
    return {PasswordCheck::Outcome::locked, {}};
  }
  const auto row = store.selectOne("SELECT id, password_hash FROM users WHERE email = ?", {address});
  const auto hash = row ? textOf(*row, "password_hash") : std::nullopt;
  if (hash && !password.empty()) {
    // Hashing is slow on purpose, so it runs off the store thread; the key
    // names the stored hash too, so a password changed meanwhile is checked
    // again.
    const std::string verdict = backend.offStore(
        "password " + sha256Hex(*hash + '\n' + std::string(password)),
        [hash = *hash, password = std::string(password)] { return hashMatches(hash, password) ? "match" : "wrong"; });
    if (verdict == "match") return {PasswordCheck::Outcome::accepted, *textOf(*row, "id")};
  }
  // Unknown addresses, accounts without a hash and empty passwords are recorded here too.
  store.execute("INSERT INTO password_failures (email, at) VALUES (?, ?)", {address, now});
  backend.commitSoFar();
  return {PasswordCheck::Outcome::wrong, {}};
}

}  // namespace vessa::backend
