/*
 * Opens the local account database once the server has confirmed the account's identity.
 * authenticate asks the server and records the answer in a binding file; previous reads that file
 * back without the network. When the server reports access as revoked, openAccountReplica uses the
 * recorded identity to find and clear the earlier database, then fails. The binding must therefore
 * outlive a failed authentication.
 */
#include "services/host_data/account_replica.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <system_error>

#include "core/io/file_io.h"
#include "database/host_data/account_database.h"
#include "domain/host_data/probe_transport_config.h"
#include "services/host_data/probe_errors.h"
#include "services/host_data/probe_http_client.h"

namespace vessa {
namespace {

constexpr Duration kIdentityLimit = seconds(20);

// The order of the tests matters: a non-object config is never searched, and the value is read as
// a string only after its type is known.
std::string configuredAccount(const Json& config) {
  const auto found = config.is_object() ? config.find("account_id") : config.end();
  if (!config.is_object() || found == config.end() || !found->is_string() ||
      found->get_ref<const std::string&>().empty()) {
    throw FormatError("Account identity required");
  }
  return found->get<std::string>();
}

std::string configuredToken(const Json& config) {
  return JsonObjectReader(config, "host data experiment configuration").requireString("token");
}

// Writer and reader both get the name here, so previous finds what authenticate wrote as long as
// authority, account and token are unchanged.
std::filesystem::path bindingPath(const Json& config, const std::filesystem::path& dataDirectory) {
  const auto authority = transportAuthority(parseProbeTransportConfig(config));
  return dataDirectory / accountBindingFileName(authority, configuredAccount(config), configuredToken(config));
}

// The data directory holds tokens' bindings and account data: this user's
// only.
void ensurePrivateDirectory(const std::filesystem::path& directory) {
  std::filesystem::create_directories(directory);
  // create_directories leaves an existing directory's mode alone, so the mode is set on every
  // call, for new and old directories alike.
  if (::chmod(directory.c_str(), 0700) != 0) {
    throw PlatformError("private_directory_failed", "Cannot make the host data directory private",
                        directory.string());
  }
}

Task<void> clearPreviousReplica(const Json& config, const std::filesystem::path& dataDirectory) {
  const auto earlier = account_identity::previous(config, dataDirectory);
  if (!earlier) co_return;
  const auto file = dataDirectory / accountDatabaseFileName(*earlier);
  std::error_code missing;
  if (!std::filesystem::exists(file, missing)) co_return;
  auto database = std::make_shared<AccountDatabase>(file);
  // A coroutine cannot co_await inside a catch handler, so the error is kept until the database
  // has been closed, then rethrown.
  std::exception_ptr failure;
  try {
    co_await database->opened();
    co_await database->bindIdentity(*earlier);
    co_await database->clearScope(earlier->account);
  } catch (...) {
    failure = std::current_exception();
  }
  co_await database->close();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

namespace account_identity {

Task<AccountIdentity> authenticate(std::string baseUrl, Json config, std::filesystem::path dataDirectory) {
  // A config without a usable account, token or transport fails here, before any request is sent.
  const auto account = configuredAccount(config);
  const auto token = configuredToken(config);
  const auto authority = transportAuthority(parseProbeTransportConfig(config));
  const auto url = probeUrl(baseUrl, "/account/identity", {{"account_id", account}});
  auto client = createProbeHttpClient();
  ProbeResponse response;
  try {
    response = co_await client->get(url, token, kIdentityLimit);
  } catch (...) {
    client->close();
    throw;
  }
  client->close();
  // Comes before the general status test so that a refusal thrown here keeps its own type;
  // openAccountReplica acts on ProbeAccessException, not on StateError.
  checkAccessResponse(response.status, response.body);
  if (response.status != 200) throw StateError("Account identity HTTP " + std::to_string(response.status));
  Json answer;
  try {
    answer = parseJson(response.body);
  } catch (const FormatError&) {
    throw FormatError("Invalid account identity");
  }
  const auto field = [&answer](const char* key) -> const Json* {
    const auto found = answer.find(key);
    return found == answer.end() ? nullptr : &*found;
  };
  if (!answer.is_object()) throw FormatError("Invalid account identity");
  const Json* version = field("schema_version");
  const Json* answeredAccount = field("account_id");
  const Json* authorityId = field("authority_id");
  // The version must be the integer 2, so 2.0 or "2" is refused. The account must be the very
  // string that was asked for, and an authority id of blanks alone does not count.
  const bool valid = version != nullptr && version->is_number_integer() && version->get<std::int64_t>() == 2 &&
                     answeredAccount != nullptr && *answeredAccount == account && authorityId != nullptr &&
                     authorityId->is_string() &&
                     authorityId->get_ref<const std::string&>().find_first_not_of(" \t\r\n\f\v") != std::string::npos;
  if (!valid) throw FormatError("Invalid account identity");
  AccountIdentity identity{accountAuthority(authority, authorityId->get<std::string>()), account};
  ensurePrivateDirectory(dataDirectory);
  Json binding = Json::object();
  binding["authority"] = identity.authority;
  binding["account"] = identity.account;
  const auto path = bindingPath(config, dataDirectory);
  // Written only after every check has passed, so a refused or malformed answer leaves the earlier
  // binding in place for clearPreviousReplica. The directory is made private first.
  writePrivateFileAtomically(dataDirectory, path.filename(), toJsonText(binding), 0600);
  co_return identity;
}

std::optional<AccountIdentity> previous(const Json& config, const std::filesystem::path& dataDirectory) {
  const auto path = bindingPath(config, dataDirectory);
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::error_code missing;
    // No binding is an ordinary case with nothing to return, but a file that exists and will not
    // open is an error.
    if (!std::filesystem::exists(path, missing)) return std::nullopt;
    throw FormatError("Invalid account binding");
  }
  std::ostringstream text;
  text << file.rdbuf();
  Json binding;
  try {
    binding = parseJson(text.str());
  } catch (const FormatError&) {
    throw FormatError("Invalid account binding");
  }
  const auto authority = binding.is_object() ? binding.find("authority") : binding.end();
  const auto account = binding.is_object() ? binding.find("account") : binding.end();
  // Equality with the configured account also proves the stored value is a string, which the
  // conversion below depends on.
  if (!binding.is_object() || authority == binding.end() || !authority->is_string() || account == binding.end() ||
      *account != configuredAccount(config)) {
    throw FormatError("Invalid account binding");
  }
  return AccountIdentity{authority->get<std::string>(), account->get<std::string>()};
}

}  // namespace account_identity

Task<OpenedAccountReplica> openAccountReplica(std::string baseUrl, Json config, std::filesystem::path dataDirectory) {
  AccountIdentity identity;
  bool revoked = false;
  try {
    identity = co_await account_identity::authenticate(baseUrl, config, dataDirectory);
  } catch (const ProbeAccessException& denial) {
    // Any other denial, like a network or format error, passes on and leaves the local data
    // untouched.
    if (!denial.revoked()) throw;
    revoked = true;
  }
  if (revoked) {
    co_await clearPreviousReplica(config, dataDirectory);
    // Thrown only once clearing has finished; if clearing fails, the caller sees that error
    // instead.
    throw ProbeAccessException(true);
  }
  auto database = std::make_shared<AccountDatabase>(dataDirectory / accountDatabaseFileName(identity));
  std::exception_ptr failure;
  try {
    co_await database->opened();
    co_await database->bindIdentity(identity);
  } catch (...) {
    failure = std::current_exception();
  }
  // Closed here only on failure. On success the caller receives the database open and bound to the
  // identity.
  if (failure) {
    co_await database->close();
    std::rethrow_exception(failure);
  }
  co_return OpenedAccountReplica{std::move(database), std::move(identity)};
}

}  // namespace vessa
