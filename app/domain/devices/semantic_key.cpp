/*
 * Makes semantic keys, moves them to and from JSON, and seals JSON objects under them, with the
 * cipher work left to seal_crypto. Binary parts travel as base64 text in both the key form and the
 * sealed form. Parsing and opening answer unusable input with none, while newSemanticKey and
 * sealJson throw ArgumentError. Sealed text holds only nonce and box, not the key version, so the
 * caller must already know which key opens it.
 */
#include "domain/devices/semantic_key.h"

#include <limits>
#include <ostream>

#include "core/text/base64.h"
#include "core/base/errors.h"
#include "domain/devices/device_envelope_crypto.h"

namespace vessa {
namespace {

// Unsigned numbers are checked apart because a value above the int64 maximum has no signed
// counterpart: 9223372036854775808 is refused here, before the cast.
std::optional<std::int64_t> positiveInteger(const Json& value) {
  if (value.is_number_unsigned()) {
    auto number = value.get<std::uint64_t>();
    if (number == 0 || number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer() && value.get<std::int64_t>() > 0) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::string> decodedStringMember(const Json& object, std::string_view key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return base64Decode(found->get_ref<const std::string&>());
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const SemanticKey& key) {
  return out << "SemanticKey(version " << key.version << ")";
}

SemanticKey newSemanticKey(std::int64_t version) {
  if (version < 1) throw ArgumentError("A semantic key version starts at 1");
  return SemanticKey{seal_crypto::randomKey(), version};
}

std::string encodeSemanticKeyJson(const SemanticKey& key) {
  Json object = Json::object();
  object["v"] = key.version;
  object["key"] = base64Encode(seal_crypto::asBytes(key.key));
  return toJsonText(object);
}

std::optional<SemanticKey> parseSemanticKeyJson(const Json& serialisedOrDecoded) {
  Json parsed;
  // Points at the argument or at the parsed text, so an already decoded object is not copied.
  const Json* object = &serialisedOrDecoded;
  if (serialisedOrDecoded.is_string()) {
    try {
      parsed = parseJson(serialisedOrDecoded.get_ref<const std::string&>());
    } catch (const FormatError&) {
      return std::nullopt;
    }
    object = &parsed;
  }
  if (!object->is_object()) return std::nullopt;
  auto version = object->find("v");
  if (version == object->end()) return std::nullopt;
  auto number = positiveInteger(*version);
  auto bytes = decodedStringMember(*object, "key");
  if (!number || !bytes) return std::nullopt;
  auto key = seal_crypto::toKey32(*bytes);
  // Wiped before the length result is looked at, so decoded bytes of the wrong size are cleared as
  // well.
  seal_crypto::wipe(*bytes);
  if (!key) return std::nullopt;
  return SemanticKey{*key, *number};
}

std::string sealJson(const Json& object, const SemanticKeyBytes& key) {
  if (!object.is_object()) throw ArgumentError("Sealed content must be a JSON object");
  auto sealed = seal_crypto::secretBoxSeal(toJsonText(object), key);
  Json text = Json::object();
  text["n"] = base64Encode(sealed.nonce);
  text["c"] = base64Encode(sealed.box);
  return toJsonText(text);
}

std::optional<Json> unsealJson(const Json& sealed, const SemanticKeyBytes& key) {
  if (!sealed.is_object()) return std::nullopt;
  auto nonce = decodedStringMember(sealed, "n");
  auto box = decodedStringMember(sealed, "c");
  if (!nonce || !box) return std::nullopt;
  auto plaintext = seal_crypto::secretBoxOpen(*nonce, *box, key);
  if (!plaintext) return std::nullopt;
  try {
    Json object = parseJson(*plaintext);
    // Mirrors the check in sealJson: an opened array or number is refused although it is valid
    // JSON.
    if (!object.is_object()) return std::nullopt;
    return object;
  } catch (const FormatError&) {
    // Authenticated bytes that are not JSON text: sealed by a faulty writer.
    return std::nullopt;
  }
}

std::string semanticKeyStoreId(std::string_view machineId) {
  return "semantic-key-" + std::string(machineId);
}

}  // namespace vessa
