#pragma once

// Accounts, sessions and one-time codes, shared by the auth routes, the
// database functions and the edge functions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "backend/backend.h"

namespace vessa::backend {

inline constexpr std::int64_t kAccessTokenSeconds = 3600;
inline constexpr std::int64_t kCodeLifetimeMicros = 10LL * 60 * 1000000;
inline constexpr int kCodeAttemptLimit = 5;

// Addresses compare trimmed and in lower case.
std::string normalizedEmail(std::string_view email);
bool plausibleEmail(std::string_view email);

std::optional<std::string> userIdForEmail(Backend& backend, std::string_view email);
// The account of the address, created with its profile and seal state when
// new.
std::string ensureUser(Backend& backend, std::string_view email);
// The user object the auth routes answer with.
Json userJson(Backend& backend, const std::string& userId);

// A new session: its row, a refresh token, and the session JSON
// {access_token, token_type, expires_in, expires_at, refresh_token, user}.
// `amrMethod` is "otp" for e-mail codes and magic links, else "password".
Json createSession(Backend& backend, const std::string& userId, std::string_view amrMethod);
// A fresh access token and a rotated refresh token for a live session.
Json sessionJson(Backend& backend, const std::string& sessionId, const std::string& refreshToken);
bool sessionIsLive(Backend& backend, const std::string& sessionId);
void revokeSession(Backend& backend, const std::string& sessionId, std::string_view reason);
void revokeUserSessions(Backend& backend, const std::string& userId, std::string_view reason);
// Every live session of the user except `keptSessionId`.
void revokeOtherSessions(Backend& backend, const std::string& userId, const std::string& keptSessionId,
                         std::string_view reason);
// Trades a refresh token for a new session JSON with the next refresh token;
// the traded one is spent. A spent token presented again revokes its session.
// Throws AuthError 400 for an unknown, spent or revoked one, and for one
// older than the configured refresh token lifetime.
Json refreshSession(Backend& backend, std::string_view refreshToken);

// One-time codes. Purposes: "signin", "reauth", "magiclink". Issuing a code
// retires the user's earlier live codes of the purpose.
std::string issueCode(Backend& backend, const std::string& userId, std::string_view purpose, int digits,
                      std::int64_t lifetimeMicros = kCodeLifetimeMicros);
// Stores a code made elsewhere (a magic-link token), hashed like the others.
void storeCode(Backend& backend, const std::string& userId, std::string_view purpose, std::string_view code,
               std::int64_t lifetimeMicros);
enum class CodeCheck { accepted, wrong, noLiveCode, expired, exhausted };
// Accepting consumes the code. A wrong guess counts against the live code;
// after kCodeAttemptLimit guesses it is spent.
CodeCheck consumeCode(Backend& backend, const std::string& userId, std::string_view purpose, std::string_view code);
// A magic-link token names its user itself; none when unknown or spent.
std::optional<std::string> consumeTokenHash(Backend& backend, std::string_view tokenHash);

// Wrong guesses at codes, counted per subject (an installation, or everyone
// at once). A subject is locked for ten minutes from the guess that made
// `limit` within ten minutes; while locked, right guesses are refused too,
// or a guesser would simply keep going.
bool guessesLocked(Backend& backend, std::string_view subject, int limit);
// The caller commits before answering, so the count outlives the failure.
void countWrongGuess(Backend& backend, std::string_view subject);

}  // namespace vessa::backend
