/*
 * Finds the semantic key for a machine: this computer's comes from its key file, another machine's
 * from a secret-store entry holding serialised JSON. readKey parses what read returns, and
 * adoptFetchedKey goes through readKey before it writes, so a fetched key never takes the place of
 * a readable one it found at the same or a higher version.
 */
#include "services/devices/semantic_key_cache.h"

#include <utility>

#include "core/base/log.h"

namespace vessa {

SemanticKeyCache::SemanticKeyCache(ReadSecret readSecret, WriteSecret writeSecret)
    : readSecret_(std::move(readSecret)), writeSecret_(std::move(writeSecret)) {}

Task<std::optional<std::string>> SemanticKeyCache::read(std::string machineId) const {
  return callKeepingAlive(readSecret_, semanticKeyStoreId(machineId));
}

Task<void> SemanticKeyCache::write(std::string machineId, std::string text) const {
  return callKeepingAlive(writeSecret_, semanticKeyStoreId(machineId), std::move(text));
}

Task<std::optional<SemanticKey>> SemanticKeyCache::readKey(std::string machineId) const {
  auto text = co_await read(std::move(machineId));
  if (!text) co_return std::nullopt;
  co_return parseSemanticKeyJson(Json(std::move(*text)));
}

Task<bool> SemanticKeyCache::adoptFetchedKey(std::string machineId, SemanticKey fetched) const {
  // Passed as a copy, because the write below still needs the id.
  auto cached = co_await readKey(machineId);
  // An unreadable entry counts as absent and is overwritten. With version 3 cached, a fetched 3 or
  // 2 is dropped and a fetched 4 is stored.
  if (cached && cached->version >= fetched.version) co_return false;
  co_await write(std::move(machineId), encodeSemanticKeyJson(fetched));
  co_return true;
}

Task<std::optional<SemanticKey>> semanticKeyForMachine(std::string machineId, std::string ownInstallationId,
                                                       SemanticKeyFile ownKeyFile, SemanticKeyCache cache) {
  // Store failures on this branch reach the caller, unlike the key-file failures caught below.
  if (machineId != "local" && machineId != ownInstallationId) co_return co_await cache.readKey(std::move(machineId));
  std::optional<SemanticKey> key;
  try {
    key = co_await ownKeyFile.ensure();
  } catch (const std::exception& error) {
    // Without an own key this machine's content stays sealed; callers treat
    // that as no key, as on a device without a home directory.
    logFailure("semanticKey", "own key unavailable", error.what());
  }
  co_return key;
}

}  // namespace vessa
