#include "domain/host_data/account_identity.h"

#include "core/text/json.h"
#include "domain/devices/device_envelope_crypto.h"

namespace vessa {

std::string accountAuthority(const std::string& transportAuthority, const std::string& authorityId) {
  return toJsonText(Json::array({transportAuthority, authorityId}));
}

std::string accountScope(const AccountIdentity& identity) {
  return seal_crypto::sha256Hex(toJsonText(Json::array({"account", identity.authority, identity.account})));
}

std::string accountDatabaseFileName(const AccountIdentity& identity) {
  return "account-" + accountScope(identity) + ".db";
}

std::string accountBindingFileName(const std::string& transportAuthority, const std::string& accountId,
                                   const std::string& token) {
  return "account-identity-" + seal_crypto::sha256Hex(toJsonText(Json::array({"account", transportAuthority, accountId, token}))) +
         ".private.json";
}

}  // namespace vessa
