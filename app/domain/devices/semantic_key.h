#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "core/text/json.h"

namespace vessa {

using SemanticKeyBytes = std::array<std::uint8_t, 32>;

// A computer's symmetric key for content that names what lies on it; a
// rotation raises the version so older seals can be told apart.
struct SemanticKey {
  SemanticKeyBytes key{};
  std::int64_t version = 1;

  bool operator==(const SemanticKey&) const = default;
};

// Shows the version only, so a failed comparison never prints the key.
std::ostream& operator<<(std::ostream& out, const SemanticKey& key);

// A fresh random key of the given version (1 or more).
SemanticKey newSemanticKey(std::int64_t version);

// Compact {"v":<version>,"key":"<base64>"}, the key file and cache form.
std::string encodeSemanticKeyJson(const SemanticKey& key);
// Takes the serialised text (as a JSON string) or the decoded object; gives
// nothing unless `v` is an integer above 0 and `key` base64 of 32 bytes.
std::optional<SemanticKey> parseSemanticKeyJson(const Json& serialisedOrDecoded);

// Compact {"n":...,"c":...}: the secret box of the object's compact JSON
// under a fresh nonce. ArgumentError when `object` is not a JSON object.
std::string sealJson(const Json& object, const SemanticKeyBytes& key);
// The opened object, or nothing for a wrong key, altered bytes or any other
// shape; never raises.
std::optional<Json> unsealJson(const Json& sealed, const SemanticKeyBytes& key);

// Name of a machine's cached key in the secret store.
std::string semanticKeyStoreId(std::string_view machineId);

}  // namespace vessa
