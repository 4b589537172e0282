/*
 * Issues pairing codes on a signed-in device and redeems them on another, both through one backend
 * function. issue() goes through the signed-in client. consume() posts the digits with the
 * publishable key, gets a token hash back and has the client verify it, which signs the device in.
 * Failures of either call leave as a PairingException, whose PairingFailure selects the message
 * for the user and the reason in the event log.
 */
#include "state/pairing/pairing_service.h"

#include <cctype>
#include <exception>
#include <utility>

#include "config/backend_client/backend_client.h"
#include "config/backend_client/supabase_http_client.h"
#include "config/backend_client/supabase_runtime.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "database/app_database.h"
#include "l10n/gen/app_localizations.h"
#include "state/app_core/core_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/diagnostics/client_events.h"

namespace vessa {

namespace {

constexpr std::string_view kFunction = "vessa_link-pairing";

// Builds the text for both the base error and text(): network with detail "timeout" gives
// "PairingException(PairingFailure.network: timeout)", and without detail the colon is left out.
std::string failureText(PairingFailure failure, const std::optional<std::string>& detail) {
  std::string text = "PairingException(PairingFailure." + std::string(pairingFailureName(failure));
  if (detail) text += ": " + *detail;
  return text + ")";
}

class PairingServiceImpl final : public PairingService {
 public:
  explicit PairingServiceImpl(Ref ref) : ref_(std::move(ref)) {}

  Task<PairingCode> issue(std::string carrier) override {
    // A copy in the coroutine frame, so that the code after a wait does not reach through `this`.
    const Ref ref = ref_;
    std::exception_ptr failure;
    try {
      const std::shared_ptr<BackendClient> client = co_await ref.read(backendClientProvider)->ready();
      Json body = Json::object();
      body["action"] = "issue";
      body["carrier"] = carrier;
      const FunctionResponse answer = co_await client->invokeFunction(std::string(kFunction), std::move(body));
      // Thrown inside the try on purpose: the handler below keeps it, and the check after it
      // passes it on unchanged.
      if (answer.status < 200 || answer.status > 299) throw PairingException(PairingFailure::network);
      PairingCode code = readIssuedPairingCode(answer.body);
      Json props = Json::object();
      props["carrier"] = carrier;
      co_await ref.read(clientEventsProvider)->log("pairing_issued", std::move(props));
      co_return code;
    } catch (...) {
      failure = std::current_exception();
    }
    // A PairingException keeps its own reason. Other errors, such as a failed connection, become
    // network with their description as the detail.
    if (errorAs<PairingException>(failure) != nullptr) std::rethrow_exception(failure);
    throw PairingException(PairingFailure::network, describeError(failure));
  }

  Task<void> consume(std::string typed) override {
    const Ref ref = ref_;
    // Fetched before the try because the success and the failure path both log through it.
    const std::shared_ptr<ClientEvents> events = ref.read(clientEventsProvider);
    // C++ allows no co_await inside a catch handler. The exception is therefore stored here and
    // the failure event is logged after the handler.
    std::exception_ptr failure;
    try {
      // Checked before anything is sent: a code of the wrong length makes no request, but is still
      // logged as a failure with the reason "invalid".
      std::string digits = pairingCodeDigits(typed);
      const std::string installation = co_await ref.read(databaseProvider)->installationId();
      const std::shared_ptr<const PairingEndpoint> endpoint = ref.read(pairingEndpointProvider);
      Json body = Json::object();
      body["action"] = "consume";
      body["installation_id"] = installation;
      body["code"] = std::move(digits);
      HttpRequest request;
      request.method = "POST";
      request.url = endpoint->projectUrl + "/functions/v1/" + std::string(kFunction);
      request.headers = {{"apikey", endpoint->publishableKey},
                         {"authorization", "Bearer " + endpoint->publishableKey},
                         {"content-type", "application/json"}};
      request.body = toJsonText(body);
      // Sent over plain HTTP requests rather than the backend client, which is needed only once a
      // token hash has come back.
      const HttpResponse answer = co_await endpoint->http->send(std::move(request));
      if (answer.status < 200 || answer.status > 299) throw PairingException(pairingConsumeFailure(answer.status));
      std::string tokenHash = readPairingTokenHash(answer.body);
      const std::shared_ptr<BackendClient> client = co_await ref.read(backendClientProvider)->ready();
      // The sign-in itself. It must follow the accepted code, since the hash comes from that
      // answer, and the success event is logged only after it.
      co_await client->verifyOtpTokenHash(std::move(tokenHash));
      co_await events->log("pairing_consumed", Json::object());
      co_await events->flush();
      co_return;
    } catch (...) {
      failure = std::current_exception();
    }
    // Points into the exception that `failure` holds, so it stays valid through the wait below. It
    // is null for errors of other kinds, which are logged and thrown as network.
    const auto* pairing = errorAs<PairingException>(failure);
    Json props = Json::object();
    props["reason"] = pairingFailureName(pairing != nullptr ? pairing->failure() : PairingFailure::network);
    co_await events->log("pairing_failed", std::move(props));
    if (pairing != nullptr) std::rethrow_exception(failure);
    throw PairingException(PairingFailure::network, describeError(failure));
  }

 private:
  Ref ref_;
};

}  // namespace

std::string_view pairingFailureName(PairingFailure failure) {
  // There is no default case, so a compiler that warns about unhandled enumerators points here
  // when one is added. Until it has a case, such a value would read "network".
  switch (failure) {
    case PairingFailure::invalid:
      return "invalid";
    case PairingFailure::expired:
      return "expired";
    case PairingFailure::rateLimited:
      return "rateLimited";
    case PairingFailure::network:
      break;
  }
  return "network";
}

// The base class is initialised before the members, so failureText reads `detail` before it is
// moved into detail_.
PairingException::PairingException(PairingFailure failure, std::optional<std::string> detail)
    : AppError(failureText(failure, detail)), failure_(failure), detail_(std::move(detail)) {}

std::string PairingException::text() const { return failureText(failure_, detail_); }

// The message for the user, in the app's language. Network has the general wording, which also
// serves answers that fit no other reason.
std::string pairingFailureMessage(const AppLocalizations& texts, PairingFailure failure) {
  switch (failure) {
    case PairingFailure::invalid:
      return std::string(texts.commonCodeDidnTMatch());
    case PairingFailure::expired:
      return std::string(texts.commonCodeExpiredShowNew());
    case PairingFailure::rateLimited:
      return std::string(texts.commonTooManyTriesWait());
    case PairingFailure::network:
      break;
  }
  return std::string(texts.commonCouldnTReachVessa());
}

// Drops every character that is not an ASCII digit, letters included, and then checks the count:
// "123-456 789" gives "123456789", while "12345" throws invalid.
std::string pairingCodeDigits(std::string_view typed) {
  std::string digits;
  for (const char c : typed) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  if (digits.size() != 6 && digits.size() != 9) throw PairingException(PairingFailure::invalid);
  return digits;
}

// Three statuses have a meaning of their own. The rest, for example 500, count as network and so
// do not blame the typed code.
PairingFailure pairingConsumeFailure(int status) {
  switch (status) {
    case 404:
      return PairingFailure::invalid;
    case 410:
      return PairingFailure::expired;
    case 429:
      return PairingFailure::rateLimited;
    default:
      return PairingFailure::network;
  }
}

PairingCode readIssuedPairingCode(const Json& answer) {
  // Gives a pointer into `answer`, or null when the key is missing or its value is not text. The
  // object check below runs first, and the pointers hold only as long as `answer` does.
  const auto text = [&answer](const char* key) -> const std::string* {
    const auto found = answer.find(key);
    return found != answer.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
  };
  // The carrier must be present as text but is not returned or compared with the one requested.
  if (!answer.is_object() || !text("code") || !text("expires_at") || !text("carrier")) {
    throw PairingException(PairingFailure::network);
  }
  const auto expiresAt = Instant::parseIso8601(*text("expires_at"));
  if (!expiresAt) throw PairingException(PairingFailure::network, "expires_at is not a date-time");
  return {*text("code"), *expiresAt};
}

std::string readPairingTokenHash(std::string_view body) {
  Json answer;
  try {
    answer = parseJson(body);
  } catch (const FormatError&) {
    throw PairingException(PairingFailure::network);
  }
  // Only an object is searched. An answer such as [] or {} parses as JSON but ends in the same
  // network failure as text that does not parse.
  const auto found = answer.is_object() ? answer.find("token_hash") : answer.end();
  if (!answer.is_object() || found == answer.end() || !found->is_string()) {
    throw PairingException(PairingFailure::network);
  }
  return found->get<std::string>();
}

const Provider<const PairingEndpoint> pairingEndpointProvider("pairingEndpoint", [](Ref) {
  // The address and key are taken from the environment when the provider is built, and later
  // requests use that stored endpoint.
  const SupabaseClientEnvironment environment = supabaseClientConfigFromEnvironment();
  return std::make_shared<const PairingEndpoint>(
      PairingEndpoint{supabaseHttpClient(), environment.projectUrl, environment.publishableKey});
});

const Provider<PairingService> pairingProvider("pairing", [](Ref ref) -> std::shared_ptr<PairingService> {
  return std::make_shared<PairingServiceImpl>(std::move(ref));
});

}  // namespace vessa
