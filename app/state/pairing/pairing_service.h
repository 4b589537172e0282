#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/errors.h"
#include "core/base/instant.h"
#include "core/text/json.h"
#include "core/providers/providers.h"
#include "core/async/task.h"

namespace vessa {

class AppLocalizations;
class HttpClient;

// A device that is signed in shows a short code; another device types it in
// and is signed in to the same account.
struct PairingCode {
  std::string code;
  Instant expiresAt = Instant::fromMicrosecondsSinceEpoch(0, true);
  bool operator==(const PairingCode&) const = default;
};

enum class PairingFailure { invalid, expired, rateLimited, network };

std::string_view pairingFailureName(PairingFailure failure);

class PairingException : public AppError {
 public:
  explicit PairingException(PairingFailure failure, std::optional<std::string> detail = std::nullopt);
  std::string_view kind() const noexcept override { return "pairing"; }
  PairingFailure failure() const noexcept { return failure_; }
  const std::optional<std::string>& detail() const noexcept { return detail_; }
  // "PairingException(PairingFailure.network: detail)".
  std::string text() const;

 protected:
  std::string_view prefix() const noexcept override { return "PairingException"; }

 private:
  PairingFailure failure_;
  std::optional<std::string> detail_;
};

std::string pairingFailureMessage(const AppLocalizations& texts, PairingFailure failure);

// The digits of a code as typed (blanks and hyphens between the groups
// dropped); invalid unless 6 or 9 remain.
std::string pairingCodeDigits(std::string_view typed);
// What a consume answer outside 2xx means.
PairingFailure pairingConsumeFailure(int status);
// The issue answer: text `code`, `expires_at` and `carrier`, else network.
PairingCode readIssuedPairingCode(const Json& answer);
// The consume answer's `token_hash`, else network.
std::string readPairingTokenHash(std::string_view body);

// Where the joining device posts its code: it has no session yet, so the
// request carries only the publishable key.
struct PairingEndpoint {
  std::shared_ptr<HttpClient> http;
  std::string projectUrl;
  std::string publishableKey;
};
extern const Provider<const PairingEndpoint> pairingEndpointProvider;

class PairingService {
 public:
  virtual ~PairingService() = default;
  // `carrier` says how the code travels: "qr", "screen", "email".
  virtual Task<PairingCode> issue(std::string carrier) = 0;
  // Signs this device in to the code's account.
  virtual Task<void> consume(std::string typed) = 0;
};

extern const Provider<PairingService> pairingProvider;

}  // namespace vessa
